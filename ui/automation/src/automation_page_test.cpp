// The automation page shown offscreen over the recording core: the spinner until the
// first answer, the empty page, a full state drawn, the error section, Copy MCP
// configuration, Check setup and both choices from their buttons, and each saved for a
// person in the light and the dark look, in Chinese and in English.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_tools.hpp"
#include "recording_core.hpp"
#include "ui_automation/automation_settings.hpp"
#include "ui_automation/automation_module.hpp"
#include "view_testing.hpp"

// fontconfig keeps the configuration it parsed for the first text until the process ends,
// which LeakSanitizer reports as a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_automation {
namespace {

using nlohmann::json;
using ui_abi::Value;
using ui_core::testing::process_until;
using ui_core::testing::shown_item;

// DialogHost shares the window with the page and has it as backdrop, so dialogs opened by the
// model are drawn in the same view and can be clicked and photographed.
constexpr const char* kPageWindow = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
import Quillon.Automation
Window {
  width: 960; height: 3000; visible: true
  AutomationPage { id: page; objectName: "automationPage"; anchors.fill: parent }
  DialogHost { objectName: "host"; backdrop: page }
}
)";

// One job for each of seven statuses and an eighth without a label, to show a row with that field
// missing. Names and labels carry markup on purpose, to prove that it is not interpreted.
json full_state() {
  json jobs = json::array();
  for (const char* s :
       {"running", "queued", "succeeded", "failed", "cancelled", "paused", "interrupted"})
    jobs.push_back({{"id", std::string("job-") + s},
                    {"status", s},
                    {"label", std::string("rsync <b>") + s + "</b>"}});
  jobs.push_back({{"id", "job-x"}, {"status", "succeeded"}});
  // nlohmann turns a braced list into an object only when each element is a pair that starts with
  // a string; the extra braces round the single pairing keep `pending` an array.
  return {{"enabled", true},
          {"pending",
           {{{"id", "K7Q2-9XPA"},
             {"name", "Ada's <i>laptop</i>"},
             {"account", "ada@example.com"},
             {"controller", "claude-desktop"},
             {"scopes", {"files_read", "files_write", "exec", "screenshot", "input"}}}}},
          {"grants",
           {{{"id", "g1"},
             {"name", "Build server"},
             {"controller", "cursor"},
             {"scopes", {"files_read", "exec"}}},
            {{"id", "g2"},
             {"name", "Phone"},
             {"controller", "codex"},
             {"scopes", {"screenshot", "custom_scope"}}}}},
          {"jobs", jobs},
          {"terminals",
           {{{"id", "term-1"}, {"shell", "/bin/zsh"}, {"status", "running"}},
            {{"id", "term-2"}, {"shell", "/bin/bash"}, {"status", "exited"}}}},
          {"job_retention_days", 30},
          {"client_roots_configured", true},
          {"client_roots", {"/home/ada/Projects", "/home/ada/Downloads"}},
          {"desktop", "/home/ada/Desktop"}};
}

// The recording core, whose device side answers only when the test says, while `hold`.
struct HoldingCore : ui_core::testing::RecordingCore {
  // Only mainAutomationControl is held back. Theme and language are still answered, so the window
  // can come up while the page waits.
  bool hold = false;
  std::vector<std::int64_t> held;
  void on_async(std::int64_t port, core_abi::Call call) override {
    if (hold && call.spec().method == std::string_view("mainAutomationControl")) {
      // The port is all that is needed to answer later: the test passes it to post_ok().
      held.push_back(port);
      return;
    }
    RecordingCore::on_async(port, std::move(call));
  }
};

// The core and the clock are declared before the window that uses them, so they outlive it.
struct PageShots {
  HoldingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  // "<theme>-<zh|en>", the screenshots' suffix.
  std::string look;
  AutomationSettingsModel* m = nullptr;

  PageShots(const std::string& theme, const std::string& lang, bool hold = false)
      : look(theme + "-" + (lang.starts_with("zh") ? "zh" : "en")) {
    // Set before the window exists, so that the very first request is already caught.
    core.hold = hold;
    core.answers["mainGetLocalOption:theme"] = Value{theme};
    core.answers["mainGetLocalOption:lang"] = Value{lang};
    core.answers["mainAutomationControl"] = Value{full_state().dump()};
    register_automation_module();
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
  }
  // Open dialogs are dismissed while the window and its context are still there.
  ~PageShots() {
    t->w->dialogs().dismissAll();
    t.reset();
  }
  // Shown; with the device side answering, once its first answer is in.
  bool show() {
    if (!t->show(kPageWindow)) return false;
    QQuickItem* page = shown_item(t->view.get(), "automationPage");
    m = page ? qvariant_cast<AutomationSettingsModel*>(page->property("model")) : nullptr;
    // While answers are held no state can arrive, so waiting for one would only run into the
    // timeout.
    return m && (core.hold || process_until([&] { return m->hasState() && !m->busy(); }));
  }
  QQuickItem* item(const char* name) { return shown_item(t->view.get(), QString::fromUtf8(name)); }
  void shoot(const std::string& name) {
    // Open dialogs have finished coming in.
    process_until([&] {
      // Dialog frames fade and grow as they open; one below full opacity or off scale 1 is still
      // moving. The result of the wait is ignored, so a frame that never settles delays the
      // picture but does not prevent it.
      for (QQuickItem* i : ui_core::testing::all_items(t->view->contentItem()))
        if (i->objectName() == "frame" && (i->opacity() < 1 || i->scale() != 1)) return false;
      return true;
    });
    ui_core::testing::save_screenshot(t->view.get(),
                                      QString::fromStdString("automation/" + name + "-" + look));
  }
  void click(const char* name) {
    QQuickItem* i = nullptr;
    ASSERT_TRUE(process_until([&] { return (i = item(name)); })) << name;
    ui_core::testing::click_item(t->view.get(), i);
  }
};

// The first answer stays open for as long as the spinner is examined, then the test itself posts
// it.
TEST(AutomationPageView, TheSpinnerUntilTheFirstAnswerThenTheEmptyPage) {
  for (const char* theme : {"light", "dark"})
    for (const char* lang : {"en", "zh-CN"}) {
      PageShots s(theme, lang, true);
      SCOPED_TRACE(s.look);
      ASSERT_TRUE(s.show());
      ASSERT_TRUE(process_until([&] { return s.core.held.size() == 1; }));
      // It is seen: its square holds ink that stands out from the card around it.
      QQuickItem* spinner = s.item("loadingSpinner");
      ASSERT_NE(spinner, nullptr);
      // Scene coordinates serve directly as pixel positions in the grabbed image, which holds at a
      // device pixel ratio of 1.
      const QRect square =
          spinner->mapRectToScene(QRectF(0, 0, spinner->width(), spinner->height())).toRect();
      EXPECT_GE(square.width(), 20);
      const QImage drawn = s.t->view->grabWindow();
      // The background is sampled 4 pixels left of the spinner at half its height, so the same
      // measure works in both looks.
      const QColor card = drawn.pixelColor(square.left() - 4, square.center().y());
      int ink = 0;
      for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x) {
          const QColor c = drawn.pixelColor(x, y);
          // Adds 1 for each pixel whose three channels differ from the card by more than 60 in
          // sum. On a white card (230, 235, 230) differs by 70 and counts, (240, 240, 240) by 45
          // and does not.
          ink += std::abs(c.red() - card.red()) + std::abs(c.green() - card.green()) +
                     std::abs(c.blue() - card.blue()) >
                 60;
        }
      EXPECT_GE(ink, 20) << "pixels of ink";
      EXPECT_EQ(s.item("enableSwitch"), nullptr);
      s.shoot("spinner");
      // An answer with no lists at all must still give a usable page.
      ASSERT_TRUE(core_abi::post_ok(s.core.held[0], Value{std::string(R"({"enabled":false})")}));
      ASSERT_TRUE(process_until([&] { return s.m->hasState() && !s.m->busy(); }));
      ASSERT_TRUE(process_until([&] { return s.item("enableSwitch") != nullptr; }));
      EXPECT_EQ(s.item("loadingSpinner"), nullptr);
      EXPECT_TRUE(s.item("enableSwitch")->isEnabled());
      EXPECT_FALSE(s.item("enableSwitch")->property("checked").toBool());
      s.shoot("empty");
    }
}

// One page goes through every step, so the order matters: each dialog has to be gone before the
// next click, and the error comes last because it replaces the answer for later requests.
TEST(AutomationPageView, TheFullPageItsErrorAndItsDialogs) {
  for (const char* theme : {"light", "dark"})
    for (const char* lang : {"en", "zh-CN"}) {
      PageShots s(theme, lang);
      SCOPED_TRACE(s.look);
      ASSERT_TRUE(s.show());
      // Device texts are drawn as they are, never as markup.
      ASSERT_TRUE(
          process_until([&] { return s.item("pairing-K7Q2-9XPA") && s.item("job-job-failed"); }));
      // Stays false when no item carries the name, so a name that is not drawn fails as well.
      bool plain = false;
      for (QQuickItem* i : ui_core::testing::all_items(s.t->view->contentItem()))
        if (i->property("text").toString() == "Ada's <i>laptop</i>")
          plain = i->property("textFormat").toInt() == Qt::PlainText;
      EXPECT_TRUE(plain);
      QQuickItem* code = s.item("pairingCode");
      ASSERT_NE(code, nullptr);
      EXPECT_EQ(code->property("text").toString(), "K7Q2-9XPA");
      // At 96 dpi a pixel is 0.75 points, so the 15 pixels expected here are stored as 11.25
      // points.
      EXPECT_DOUBLE_EQ(qvariant_cast<QFont>(code->property("font")).pointSizeF() / 0.75, 15);
      // term-2 has exited, so its row offers nothing to revoke.
      EXPECT_EQ(s.item("terminal-term-2")->findChild<QObject*>("revoke"), nullptr);
      s.shoot("page");

      // A chip untapped, then Approve sends exactly the rest.
      s.click("scope-input");
      ASSERT_TRUE(process_until([&] {
        return !s.m->selectedScopes().value("K7Q2-9XPA").toStringList().contains("input");
      }));
      s.click("approve");
      ASSERT_TRUE(process_until([&] { return !s.m->busy(); }));
      auto calls = s.core.calls_of("mainAutomationControl");
      // The whole text is compared: keys in alphabetical order, scopes in the order the pairing
      // listed them, the state's desktop as the only root and 24 hours as the duration nobody
      // changed.
      EXPECT_EQ(
          calls.back().text(0),
          R"({"action":"approve","duration_hours":24,"file_roots":["/home/ada/Desktop"],"id":"K7Q2-9XPA","scopes":["files_read","files_write","exec","screenshot"]})");

      // The duration choice: 1 hour chosen, nothing sent.
      const std::size_t sent = s.core.calls_of("mainAutomationControl").size();
      s.click("durationChoice");
      ASSERT_TRUE(process_until([&] { return s.item("choice-720") != nullptr; }));
      s.shoot("duration-choice");
      s.click("choice-1");
      ASSERT_TRUE(process_until([&] { return s.m->durationHours() == 1; }));
      EXPECT_EQ(s.core.calls_of("mainAutomationControl").size(), sent);
      // The closing dialog must be gone, or the next click could land on it and not on the page.
      ASSERT_TRUE(process_until([&] { return s.item("choice-720") == nullptr; }));

      // Copy: the clipboard holds the document.
      s.m->set_tools(nullptr, "/opt/quillon/quillon-cli");
      s.click("copyConfig");
      ASSERT_EQ(s.t->services.clipboard.texts.size(), 1u);
      EXPECT_EQ(s.t->services.clipboard.texts[0],
                mcp_config("/opt/quillon/quillon-cli", "default"));

      // The setup check's dialog.
      testing::FakeTools tools;
      // Answers are looked up by the exact argument list, so a changed command line finds none of
      // them.
      tools.answers[{"--version"}] = testing::ok("quillon-cli 1.4.2\n");
      tools.answers[{"devices", "list", "--json"}] = testing::ok(R"({"data":[{}]})");
      s.m->set_tools(&tools, "/opt/quillon/quillon-cli");
      // The longer key answers the self test alone; other requests still get the full state. One
      // permission is false, so the lines show a missing one too.
      s.core.answers
          [std::string("mainAutomationControl:") + R"({"action":"self_test"})"] = Value{std::string(
          R"({"version":"1.4.2","execution_user":"ada","permissions":{"screen_recording":true,"accessibility":true,"input_monitoring":false}})")};
      s.click("checkSetup");
      ASSERT_TRUE(process_until([&] { return s.item("checkLines") != nullptr; }));
      EXPECT_TRUE(s.m->testing());
      s.clock.advance(5000);  // the copy's toast gone
      // In the tall window the dialog would be a small part of the picture; the wait below lets it
      // move into the visible 720 pixels first.
      s.t->view->resize(960, 720);
      ASSERT_TRUE(process_until([&] {
        QQuickItem* l = s.item("checkLines");
        return l && l->mapToScene(QPointF(0, 0)).y() < 720;
      }));
      s.shoot("setup-check");
      s.t->view->resize(960, 3000);
      s.click("checkDone");
      ASSERT_TRUE(process_until([&] { return !s.m->testing(); }));

      // The retention choice dialog, then the error section over the kept lists.
      s.click("retentionChoice");
      ASSERT_TRUE(process_until([&] { return s.item("choice-365") != nullptr; }));
      s.shoot("retention-choice");
      s.click("choice-365");
      ASSERT_TRUE(process_until([&] {
        auto c = s.core.calls_of("mainAutomationControl");
        return c.back().text(0) == R"({"action":"job_retention","days":365})";
      }));
      // A refresh while the choice's request is in flight would be skipped.
      ASSERT_TRUE(process_until([&] { return !s.m->busy(); }));
      // The new answer has an error and no lists, so the grant found below can only be the one
      // kept from the state before.
      s.core.answers["mainAutomationControl"] =
          Value{std::string(R"({"error":"the directory /nope does not exist"})")};
      s.m->refresh();
      ASSERT_TRUE(process_until([&] { return s.item("errorSection") != nullptr && !s.m->busy(); }));
      EXPECT_TRUE(s.item("grant-g1") != nullptr);
      s.shoot("error");
    }
}

}  // namespace
}  // namespace ui_automation
