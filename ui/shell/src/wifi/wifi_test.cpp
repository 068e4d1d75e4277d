// The Wi-Fi low-latency card: the status answers, the status line's table, the poll that
// never overlaps, the switch (enabled only with the service or to turn the guard off), and
// offscreen over the stand-in core an "up" that is not a bool.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>

#include "core_standin/standin.hpp"
#include "recording_core.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_shell/shell_module.hpp"
#include "ui_shell/wifi.hpp"
#include "window_fixture.hpp"

namespace ui_shell {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// Two kinds of none are kept apart: WifiStatus{true, std::nullopt} is a good answer whose AWDL
// state is unknown, a bare std::nullopt is an answer thrown away as a whole.
TEST(WifiStatus, Answers) {
  struct Case {
    const char* text;
    std::optional<WifiStatus> want;
  } const cases[] = {
      {R"({"installed": true, "up": true})", WifiStatus{true, true}},
      {R"({"installed": true, "up": false})", WifiStatus{true, false}},
      {R"({"installed": true, "up": null})", WifiStatus{true, std::nullopt}},
      {R"({"installed": true})", WifiStatus{true, std::nullopt}},
      {R"({"installed": "true", "up": true})", WifiStatus{false, true}},
      {R"({"installed": 1})", WifiStatus{false, std::nullopt}},
      {R"({"installed": true, "up": "true"})", std::nullopt},
      {R"({"installed": true, "up": 1})", std::nullopt},
      {R"({"installed": true, "up": {}})", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
      {"installed", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_wifi_status(c.text), c.want) << c.text;
}

// The clock is declared before the window, so it outlives the timers made from it. The window is
// not shown here; a test that looks at items calls show() itself.
struct WifiFixture {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  WifiFixture() { t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock); }
  // Reaches a card with its next read, so a test has to advance the clock or refresh after it.
  void status(const char* text) { core.answers["mainGetCommon:vqk-wifi-status"] = Value{std::string(text)}; }
  // Takes effect at once, because on() asks the core for the option at each call.
  void guard(bool on) { core.answers["mainGetOptionSync:vqk-wifi-low-latency"] = Value{std::string(on ? "Y" : "")}; }
  std::size_t reads() const { return core.calls_of("mainGetCommon").size(); }
};

// Calls the function directly, without a card or a poll. The first two rows show that a missing
// service wins over a known and an unknown state; the last two that paused reads the same with the
// switch on or off.
TEST(WifiLatency, TheStatusLine) {
  WifiFixture f;
  ui_core::WindowContext& w = *f.t->w;
  struct Case {
    bool installed;
    std::optional<bool> up;
    bool on;
    const char* text;
  } const cases[] = {
      {false, true, true, "Background service authorization required"},
      {false, std::nullopt, false, "Background service authorization required"},
      {true, std::nullopt, true, "AWDL status unavailable"},
      {true, true, true, "AWDL is on; idle or waiting for service"},
      {true, true, false, "AWDL is on"},
      {true, false, true, "AWDL is paused"},
      {true, false, false, "AWDL is paused"},
  };
  for (const Case& c : cases) EXPECT_EQ(wifi_status_text(w, c.installed, c.up, c.on), c.text) << c.text;
}

TEST(WifiLatency, PollsEveryTwoSecondsWithoutOverlapAndAFailureIsUnavailable) {
  WifiFixture f;
  f.status(R"({"installed": true, "up": true})");
  WifiLatency card(*f.t->w);
  // Zero milliseconds are enough for the first poll, which does not wait for a full period.
  f.clock.advance(0);
  // The answer is delivered through the event loop, which has not run yet, so the read is still
  // open.
  EXPECT_TRUE(card.busy());
  card.refresh();  // overlaps the running read: skipped
  ASSERT_TRUE(process_until([&] { return !card.busy(); }));
  EXPECT_EQ(f.reads(), 1u);
  // The guard option was not set to "Y", hence the plain text and not the one about waiting for
  // the service.
  EXPECT_EQ(card.status(), "AWDL is on");
  // A text for up makes the parser reject the answer, including its installed field.
  f.status(R"({"installed": true, "up": "yes"})");
  f.clock.advance(WifiLatency::kPollMs);
  ASSERT_TRUE(process_until([&] { return !card.busy(); }));
  EXPECT_EQ(f.reads(), 2u);
  EXPECT_TRUE(card.installed()) << "kept from the last good answer";
  EXPECT_EQ(card.status(), "AWDL status unavailable");
  // The failure takes precedence over the answer set on the next line, so the paused state stays
  // unseen until failures is cleared.
  f.core.failures["mainGetCommon"] = "no core";
  f.status(R"({"installed": true, "up": false})");
  f.clock.advance(WifiLatency::kPollMs);
  ASSERT_TRUE(process_until([&] { return !card.busy(); }));
  EXPECT_EQ(card.status(), "AWDL status unavailable");
  f.core.failures.clear();
  f.clock.advance(WifiLatency::kPollMs);
  // Waits for a value as well as for the end of the read, since up() was empty after the two bad
  // polls.
  ASSERT_TRUE(process_until([&] { return !card.busy() && card.up().has_value(); }));
  EXPECT_EQ(card.status(), "AWDL is paused");
}

TEST(WifiLatency, TheSwitchTurnsOnOnlyWithTheService) {
  WifiFixture f;
  f.status(R"({"installed": false, "up": null})");
  f.guard(false);
  WifiLatency card(*f.t->w);
  f.clock.advance(0);
  ASSERT_TRUE(process_until([&] { return !card.busy(); }));
  EXPECT_FALSE(card.switchEnabled());
  card.setOn(true);
  // Checked without waiting: setOn(true) returns before it calls the core when the switch is
  // disabled.
  EXPECT_TRUE(f.core.calls_of("mainSetOption").empty());
  // The service is still missing, so it is the stored "Y" alone that enables the switch.
  f.guard(true);
  EXPECT_TRUE(card.switchEnabled()) << "the guard can always be turned off";
  // Turning off stores first and starts a read when that is done. The card is idle in between, so
  // waiting for !busy() alone would succeed too early; the count shows that the new read took
  // place.
  const std::size_t before = f.reads();
  card.setOn(false);
  ASSERT_TRUE(process_until([&] { return f.reads() > before && !card.busy(); }));
  const auto stored = f.core.calls_of("mainSetOption");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].text(0), "vqk-wifi-low-latency");
  // Off is an empty text, not "N".
  EXPECT_EQ(stored[0].text(1), "");
  card.authorize();
  const auto asked = f.core.calls_of("mainIsInstalledDaemon");
  ASSERT_EQ(asked.size(), 1u);
  // std::get throws if the argument is not a bool, which fails the test too.
  EXPECT_EQ(std::get<bool>(asked[0].args.at(0)), true);
}

// The import resolves only after register_shell_module(), so tests call that before they build the
// view.
constexpr const char* kWifiCardQml = R"(
import QtQuick
import Quillon.Shell
VqkWifiLatency { width: 560 }
)";

// Builds the card's QML around a given WifiLatency, which has to outlive the view. On an error
// view stays null and the QML errors are reported, so callers assert on view before using items.
struct WifiCardView {
  std::unique_ptr<QQuickItem> view;
  WifiCardView(ui_core::testing::TestWindow& t, WifiLatency& card) {
    QQmlComponent c(&t.w->engine());
    c.setData(kWifiCardQml, QUrl(QStringLiteral("qrc:/test/wifi.qml")));
    // The card is passed as an initial property, so it is set before the bindings are first
    // evaluated.
    view.reset(qobject_cast<QQuickItem*>(c.createWithInitialProperties({{"card", QVariant::fromValue<QObject*>(&card)}})));
    if (!view) {
      ADD_FAILURE() << c.errorString().toStdString();
      return;
    }
    // Places the item in the window's page for visibility and layout; ownership stays with view.
    view->setParentItem(t.view->property("page").value<QQuickItem*>());
  }
  // Null when no item has the name; status() turns that into an empty text, so it can be polled.
  QQuickItem* item(const char* name) const {
    for (QQuickItem* i : ui_core::testing::all_items(view.get()))
      if (i->objectName() == QLatin1String(name)) return i;
    return nullptr;
  }
  QString status() const { return item("wifiStatus") ? item("wifiStatus")->property("text").toString() : QString(); }
};

// Offscreen: the line follows the reads; an "up" that is not a bool makes it unavailable.
TEST(WifiLatencyView, AnUpThatIsNotABoolShowsUnavailable) {
  WifiFixture f;
  ASSERT_TRUE(f.t->show());
  register_shell_module();
  f.guard(true);
  f.status(R"({"installed": true, "up": true})");
  // Declared before the view, so the view and its bindings are destroyed first.
  WifiLatency card(*f.t->w);
  WifiCardView v(*f.t, card);
  ASSERT_TRUE(v.view);
  f.clock.advance(0);
  EXPECT_TRUE(process_until([&] { return v.status() == "AWDL is on; idle or waiting for service"; }));
  EXPECT_FALSE(v.item("wifiAuthorize")->isVisible());
  EXPECT_TRUE(v.item("wifiSwitch")->isEnabled());
  f.status(R"({"installed": true, "up": "paused"})");
  // One period of fake time triggers the second read, which carries the text "paused" for up.
  f.clock.advance(WifiLatency::kPollMs);
  EXPECT_TRUE(process_until([&] { return v.status() == "AWDL status unavailable"; }));
}

// Over the stand-in core: its "wifi_status" flag is the answer the card reads; without the
// service the switch is off and disabled and the installation is offered.
TEST(WifiLatencyView, TheStandInsAnswerReachesTheCard) {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  ui_core::testing::gui_app();
  quillon_testing::reset_process_state_for_tests();
  register_shell_module();
  for (const char* flag : {R"({"installed": true, "up": false})", R"({"installed": false, "up": null})"}) {
    SCOPED_TRACE(flag);
    // Splices the flag into the scenario; the two closing braces end "flags" and the outer object.
    auto scenario = core_standin::parse_scenario(std::string(R"({"flags": {"wifi_status": )") + flag + "}}");
    ASSERT_TRUE(scenario);
    core_standin::StandinCore core(std::move(*scenario));
    core.install();
    ui_core::testing::TestWindow t;
    ASSERT_TRUE(t.show());
    // No fake clock here, so the first poll comes from real timers and is waited for below.
    WifiLatency card(*t.w);
    WifiCardView v(t, card);
    ASSERT_TRUE(v.view);
    // Works because neither flag has "up": true; the word true appears just in the one with the
    // service installed.
    const bool installed = std::string(flag).find("true") != std::string::npos;
    EXPECT_TRUE(process_until([&] {
      return v.status() == (installed ? "AWDL is paused" : "Background service authorization required");
    }));
    // Read after the status text has arrived, as the button and the switch depend on the same
    // answer.
    EXPECT_EQ(v.item("wifiAuthorize")->isVisible(), !installed);
    EXPECT_EQ(v.item("wifiSwitch")->isEnabled(), installed);
  }
}

}  // namespace
}  // namespace ui_shell
