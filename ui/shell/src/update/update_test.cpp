// The update check: what an answer says (caps, the pinned address, a non-object answer a
// failure), the process's state and its dialogs over a recording core on a fake clock, and
// offscreen over the stand-in core a forced update that comes back after Cancel.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QSet>

#include "core_standin/standin.hpp"
#include "recording_core.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/widgets.hpp"
#include "ui_home/update_progress.hpp"
#include "ui_shell/shell_module.hpp"
#include "ui_shell/update.hpp"
#include "window_fixture.hpp"

namespace ui_shell {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// The table compares five fields one by one, so a failure names both the row and the field. Notes
// are left out of the rows and checked at the end, where their cap needs long input.
TEST(UpdateAnswer, WhatAnAnswerSays) {
  const QString long_version(70, '9');
  // Longer than the 64 characters a version keeps, so the expected value is the first 64 nines.
  const QString notes_70k(70 * 1024, 'n');
  // 3-byte characters: the cut falls inside one and must not keep half of it.
  const QString wide_notes(30000, QChar(0x4e2d));
  struct Case {
    const char* name;
    QString text;
    UpdateAnswer want;
  };
  // Builds the expectation for an answer that parsed: failed keeps its default, and an omitted
  // version, url or force must come out empty or false.
  auto ok = [](bool available, QString version = {}, QString url = {}, bool force = false) {
    UpdateAnswer a;
    a.available = available;
    a.version = version;
    a.url = url;
    a.force = force;
    return a;
  };
  // The other fields stay at their defaults, so these rows also require that a failed answer
  // passes nothing on: the error row says available is true, yet it must come out false.
  UpdateAnswer failed;
  failed.failed = true;
  const QString url = QStringLiteral("https://quillon.app/releases/2.19.0");
  // The rows fix the type rules. An error of false fails like a text one, while a null error does
  // not. The text "true" and the number 1 do not count as true. A numeric version 3 becomes the
  // text "3". An address outside the pinned form is emptied while available stays true. The \n in
  // the line break row is a JSON escape inside a raw string, so the decoded address ends in a real
  // newline, which a pattern ending in $ could let through.
  const Case cases[] = {
      {"empty", "", failed},
      {"not JSON", "up to date", failed},
      {"an array", R"([{"available": true}])", failed},
      {"a text", R"("{}")", failed},
      {"null", "null", failed},
      {"an error", R"({"error": "offline", "available": true})", failed},
      {"an error of false", R"({"error": false})", failed},
      {"a null error", R"({"error": null, "available": true, "version": "2.19.0"})", ok(true, "2.19.0")},
      {"nothing", "{}", ok(false)},
      {"available as text", R"({"available": "true", "force": 1})", ok(false)},
      {"forced", R"({"available": true, "force": true, "version": "2.19.0", "url": "https://quillon.app/releases/2.19.0"})",
       ok(true, "2.19.0", url, true)},
      {"a number version", R"({"available": true, "version": 3})", ok(true, "3")},
      {"a long version", QString(R"({"available": true, "version": "%1"})").arg(long_version),
       ok(true, long_version.left(64))},
      {"another address", R"({"available": true, "url": "https://example.com/releases/2.19.0"})", ok(true)},
      {"a line break after the version", R"({"available": true, "url": "https://quillon.app/releases/2.19.0\n"})",
       ok(true)},
      {"a path after the version", R"({"available": true, "url": "https://quillon.app/releases/2.19.0/../x"})", ok(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateAnswer got = parse_update_answer(c.text);
    EXPECT_EQ(got.failed, c.want.failed);
    EXPECT_EQ(got.available, c.want.available);
    EXPECT_EQ(got.force, c.want.force);
    EXPECT_EQ(got.version, c.want.version);
    EXPECT_EQ(got.url, c.want.url);
  }
  // 70 * 1024 is 71,680 one-byte characters, cut to 65,536.
  const UpdateAnswer long_notes = parse_update_answer(QString(R"({"notes": "%1"})").arg(notes_70k));
  EXPECT_EQ(long_notes.notes, notes_70k.left(64 * 1024));
  // 30,000 characters of 3 bytes make 90,000 bytes. The cap of 65,536 divided by 3 gives 21,845
  // characters, or 65,535 bytes; the one byte left cannot hold the next character.
  const UpdateAnswer wide = parse_update_answer(QString(R"({"notes": "%1"})").arg(wide_notes));
  EXPECT_EQ(wide.notes, wide_notes.left(64 * 1024 / 3)) << "whole characters only";
}

// A window on a fake clock over a recording core. The core and the clock are declared before the
// window so that they outlive it. VqkUpdate is one instance for the process, so it is reset on the
// way in and on the way out, or one test's state would reach the next.
struct UpdateFixture {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  QStringList toasts;
  // The handler walks the whole list at each change; this set keeps a toast that is still listed
  // from being recorded twice.
  QSet<QObject*> seen;
  UpdateFixture() {
    VqkUpdate::resetForTests();
    register_shell_module();
    // No update by default, so a test that sets no answer of its own gets no dialog.
    answer(R"({"available": false})");
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    EXPECT_TRUE(t->show());
    QObject::connect(&t->w->toasts(), &ui_core::Toasts::entriesChanged, [this] {
      for (QObject* e : t->w->toasts().entries())
        if (!seen.contains(e)) {
          seen.insert(e);
          toasts << e->property("text").toString();
        }
    });
  }
  ~UpdateFixture() {
    // A closing dialog keeps its tag for a while, so events are processed until no tag is left.
    t->w->dialogs().dismissAll();
    process_until([&] { return t->w->dialogs().tags().isEmpty(); });
    // start() was given the window by reference, so the update state is dropped while that window
    // still exists.
    VqkUpdate::resetForTests();
    // Done by hand because toasts and seen are declared after t and would be destroyed before it,
    // while the connected handler could still write to them.
    t.reset();
  }
  // The key is the method name and its first argument. The answer stays until it is replaced, so
  // later checks get the same one.
  void answer(const char* text) { core.answers["mainGetCommon:vqk-update-check"] = Value{std::string(text)}; }
  // Counts mainGetCommon calls whatever their argument, so it equals the number of checks as long
  // as nothing else asks through it.
  std::size_t asked() const { return core.calls_of("mainGetCommon").size(); }
  // Runs a check and waits for its answer.
  void check(bool manual) {
    // The wait relies on checking() being true once check() returns; otherwise it would end before
    // the answer came.
    VqkUpdate::instance().check(manual);
    EXPECT_TRUE(process_until([] { return !VqkUpdate::instance().checking(); }));
  }
  // Null without a dialog and also while it is closing, since a closing dialog can still be found
  // by its tag. Waiting for tags() to be empty is the stricter test.
  UpdateDialogModel* dialog() {
    auto* d = t->w->dialogs().find(VqkUpdate::kDialogTag);
    return d && !d->closing() ? qobject_cast<UpdateDialogModel*>(d->content()) : nullptr;
  }
  QStringList labels() {
    QStringList out;
    if (auto* m = dialog())
      for (QObject* b : m->buttons()) out << qobject_cast<ui_core::DialogButtonModel*>(b)->label();
    return out;
  }
  // Needs an open dialog. It returns right after the press, which may close the dialog, so the
  // buttons are not walked any further. An unknown label fails the test without stopping it.
  void press(const QString& label) {
    for (QObject* b : dialog()->buttons())
      if (auto* button = qobject_cast<ui_core::DialogButtonModel*>(b); button->label() == label) return button->press();
    ADD_FAILURE() << "no button " << label.toStdString();
  }
};

TEST(VqkUpdate, StartChecksAndMakesOneHourlyTimer) {
  UpdateFixture f;
  // Set before start() so that the version put off earlier is there to be read back.
  f.core.answers["mainGetLocalOption:vqk-update-dismissed"] = Value{std::string("2.19.0")};
  VqkUpdate& u = VqkUpdate::instance();
  u.start(*f.t->w);
  ASSERT_TRUE(process_until([&] { return !u.checking(); }));
  EXPECT_EQ(u.dismissed(), "2.19.0");
  u.start(*f.t->w);
  ASSERT_TRUE(process_until([&] { return !u.checking(); }));
  // Each start asks at once, which makes two; the step of kCheckMs below adds the third.
  EXPECT_EQ(f.asked(), 2u);
  f.clock.advance(VqkUpdate::kCheckMs);
  ASSERT_TRUE(process_until([&] { return !u.checking(); }));
  EXPECT_EQ(f.asked(), 3u) << "one timer for both starts";
  EXPECT_TRUE(f.toasts.isEmpty()) << "background checks say nothing";
}

TEST(VqkUpdate, ManualChecksSayWhatTheyFound) {
  UpdateFixture f;
  VqkUpdate& u = VqkUpdate::instance();
  u.start(*f.t->w);
  ASSERT_TRUE(process_until([&] { return !u.checking(); }));
  // The check made by start() was a background one, so the list holds just the toast of this
  // manual check.
  f.check(true);
  EXPECT_EQ(f.toasts, QStringList{"You are up to date (2.18.2)"});

  f.answer(R"({"available": true, "version": "2.19.0", "notes": "Faster."})");
  f.check(false);
  EXPECT_TRUE(u.available());
  EXPECT_TRUE(u.dotVisible());
  EXPECT_FALSE(f.dialog()) << "a background check shows no dialog";
  EXPECT_EQ(u.badgeText(), "Update 2.19.0");

  // Not an object: a failure, which keeps what the last check found.
  for (const char* bad : {"<html>oops</html>", "[]", R"({"error": "offline"})"}) {
    SCOPED_TRACE(bad);
    // Cleared so that each pass compares its own toast alone; seen is kept, so an older toast
    // still on show is not recorded again.
    f.toasts.clear();
    f.answer(bad);
    f.check(true);
    EXPECT_EQ(f.toasts, QStringList{"Update check failed"});
    EXPECT_TRUE(u.available());
    EXPECT_FALSE(f.dialog());
  }

  // The core still holds the last bad answer, so the good one has to be set again.
  f.answer(R"({"available": true, "version": "2.19.0", "notes": "Faster."})");
  f.check(true);
  ASSERT_TRUE(f.dialog());
  EXPECT_EQ(f.dialog()->title(), "New version 2.19.0");
  EXPECT_EQ(f.dialog()->notes(), "Faster.");
  EXPECT_EQ(f.labels(), (QStringList{"Later", "Download"}));
  f.press("Later");
  EXPECT_EQ(u.dismissed(), "2.19.0");
  // Putting a version off hides the dot, while the badge and the row's button go on offering it.
  EXPECT_FALSE(u.dotVisible());
  EXPECT_EQ(u.badgeText(), "Update 2.19.0") << "the badge still names it";
  EXPECT_EQ(u.rowButton(), "Download");
  const auto stored = f.core.calls_of("mainSetLocalOption");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].text(0), "vqk-update-dismissed");
  EXPECT_EQ(stored[0].text(1), "2.19.0");
  ASSERT_TRUE(process_until([&] { return !f.dialog(); }));

  // The version put off is 2.19.0; 2.20.0 differs from it, so the dismissal no longer applies.
  f.answer(R"({"available": true, "version": "2.20.0"})");
  f.check(false);
  EXPECT_TRUE(u.dotVisible()) << "a newer version shows the dot again";
}

TEST(VqkUpdate, ACheckWhileOneRunsIsDropped) {
  UpdateFixture f;
  VqkUpdate& u = VqkUpdate::instance();
  u.start(*f.t->w);
  // Holds because no events have been processed since start(), so the answer cannot have been
  // delivered yet.
  ASSERT_TRUE(u.checking());
  u.check(true);
  ASSERT_TRUE(process_until([&] { return !u.checking(); }));
  EXPECT_EQ(f.asked(), 1u);
  // The dropped check was manual, yet no toast appears: the running background check does not take
  // over its manual flag.
  EXPECT_TRUE(f.toasts.isEmpty());
}

TEST(VqkUpdate, AForcedUpdateCannotBePutOff) {
  UpdateFixture f;
  // The address fails the pinned form and is emptied, but available and force still hold, so the
  // dialog opens from a background check.
  f.answer(R"({"available": true, "force": true, "version": "3.0.0", "url": "https://example.com/x"})");
  VqkUpdate& u = VqkUpdate::instance();
  u.start(*f.t->w);
  ASSERT_TRUE(process_until([&] { return f.dialog() != nullptr; }));
  EXPECT_EQ(f.dialog()->title(), "This version is no longer supported, please update to 3.0.0");
  // The answer has no notes, so the line names the running version instead.
  EXPECT_EQ(f.dialog()->notes(), "Current 2.18.2.");
  EXPECT_EQ(f.labels(), QStringList{"Download"});
  ui_core::Dialog* d = f.t->w->dialogs().find(VqkUpdate::kDialogTag);
  d->key(Qt::Key_Escape, true);
  d->maskReleased(false);
  // Gives a close driven by a timer the time to happen before the dialog is looked for.
  f.clock.advance(1000);
  EXPECT_TRUE(f.dialog()) << "neither Escape nor a click outside closes it";
  // The address is not of the pinned form: Download closes the dialog and does nothing.
  f.press("Download");
  // Waits for full removal, so the dialog found after the next check is a new one.
  ASSERT_TRUE(process_until([&] { return f.t->w->dialogs().tags().isEmpty(); }));
  f.clock.advance(VqkUpdate::kCheckMs);
  EXPECT_TRUE(process_until([&] { return f.dialog() != nullptr; })) << "back at the next check";
}

// Each progress entry is itself JSON kept as text, hence the escaped quotes, which the raw string
// passes on unchanged. The single entry reports 10 of 100, short of the end.
constexpr const char* kForcedUpdateScenario = R"({"flags": {
  "update_check": {"available": true, "force": true, "version": "9.9.9", "notes": "Security fixes.",
                   "url": "https://quillon.app/releases/9.9.9"},
  "update": {"file": "quillon-9.9.9.dmg", "progress": ["{\"total_size\":100,\"downloaded_size\":10}"]}}})";

// Over the stand-in core: the forced dialog at start, Download opens the download dialog
// with its progress, and its Cancel brings the forced dialog back.
TEST(VqkUpdateView, AForcedUpdateComesBackAfterCancel) {
  quillon_testing::TempDir home;
  // Declared after the directory, so HOME is restored before the directory is removed.
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  ui_core::testing::gui_app();
  quillon_testing::reset_process_state_for_tests();
  auto scenario = core_standin::parse_scenario(kForcedUpdateScenario);
  ASSERT_TRUE(scenario);
  core_standin::StandinCore core(std::move(*scenario));
  core.install();
  VqkUpdate::resetForTests();
  register_shell_module();
  {
    // Lives in an inner block so that the window is gone before the core it uses.
    ui_core::testing::TestWindow t;
    ASSERT_TRUE(t.show());
    QFuture<void> global = t.w->initGlobalFFI();
    ASSERT_TRUE(process_until([&] { return global.isFinished() && t.w->globalFFI() != nullptr; }));
    VqkUpdate::instance().start(*t.w);
    auto* forced = ui_core::testing::open_dialog_content<UpdateDialogModel>(t.w->dialogs());
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->title(), "This version is no longer supported, please update to 9.9.9");
    EXPECT_EQ(forced->notes(), "Security fixes.");
    ASSERT_EQ(forced->buttons().size(), 1);
    qobject_cast<ui_core::DialogButtonModel*>(forced->buttons()[0])->press();
    auto* progress = ui_core::testing::open_dialog_content<ui_home::UpdateProgress>(t.w->dialogs());
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->releasePageUrl(), "https://quillon.app/releases/9.9.9");
    // Cancel has to hit a download that has started, and the id shows that it has.
    ASSERT_TRUE(process_until([&] { return !progress->downloaderId().isEmpty(); }));
    progress->cancel();
    // This window gets no fake clock, so the dialog's return takes real time and has a longer
    // limit.
    auto* again = ui_core::testing::open_dialog_content<UpdateDialogModel>(t.w->dialogs(), std::chrono::seconds(10));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->buttons().size(), 1) << "still without Later";
    t.w->dialogs().dismissAll();
    process_until([&] { return t.w->dialogs().tags().isEmpty(); });
  }
  VqkUpdate::resetForTests();
}

}  // namespace
}  // namespace ui_shell
