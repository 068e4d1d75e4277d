// The OS password, restart, switch-sides, trackpad speed and custom image quality dialogs
// of a session over a recording core, in both looks: what reaches the core for each way
// through, the stored values read first, the tab that closes, secrets never logged; then
// each view drawn (light, dark).
#include "ui_core/session_dialogs.hpp"

#include <gtest/gtest.h>
#include <QDir>
#include <QQuickItem>
#include <QTest>

#include "jvq_common/base/log.hpp"
#include "ui_core/shared_state.hpp"
#include "recording_core.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

using testing::process_until;

const QUuid kDialogsSession = QUuid::fromString(QStringLiteral("5e1f0c2a-6d7e-4b3c-8a9f-0e1d2c3b4a59"));

// Answers the session options by name, as the core keeps them.
struct OptionsCore : testing::RecordingCore {
  std::map<std::string, std::optional<std::string>> options;
  void on_async(std::int64_t port, core_abi::Call call) override {
    if (std::string(call.spec().method) != "sessionGetOption")
      return RecordingCore::on_async(port, call);
    seen.push_back({call.window, "sessionGetOption", call.args});
    auto it = options.find(call.text("arg"));
    if (it == options.end() || !it->second)
      core_abi::post_ok(port, ui_abi::Value{});
    else
      core_abi::post_ok(port, ui_abi::Value{*it->second});
  }
};

struct SessionDialogs : ::testing::TestWithParam<bool> {  // the product look or the classic one
  OptionsCore core;
  FakeTimerFactory clock;
  std::unique_ptr<testing::TestWindow> t;
  int done = 0;

  void open(bool dark = false) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] =
        ui_abi::Value{std::string(GetParam() ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    t = std::make_unique<testing::TestWindow>(QStringLiteral("remote"), 1, &clock);
    ASSERT_TRUE(t->show());
    t->w->set_tabs(
        std::make_unique<DesktopTabController>(DesktopTabType::remoteScreen, t->w->timers()));
    for (const char* k : {"123456789", "987654321"})
      t->w->tabs()->add(TabInfo{k, k, {}, {}, true, {}, {}, {}});
  }
  WindowContext& w() { return *t->w; }
  OverlayDialogManager& m() { return t->w->dialogs(); }
  template <class T>
  T* content() {
    return ui_core::testing::open_dialog_content<T>(m());
  }
  Dialog* only() { return m().tags().size() == 1 ? m().find(m().tags().front()) : nullptr; }
  bool closed() {
    return process_until([&] { return m().tags().isEmpty(); }, std::chrono::seconds(5));
  }
  void key(int k) { testing::press_dialog_key(m(), k); }
  void press(QObject* content, const char* label) { testing::press_dialog_button(w(), content, label); }
  // "Enter" and "Escape" are keys, anything else a button's label.
  void answer(QObject* box, const char* how) {
    if (std::string(how) == "Enter")
      key(Qt::Key_Return);
    else if (std::string(how) == "Escape")
      key(Qt::Key_Escape);
    else
      press(box, how);
  }
  // Each call of `op` as its arguments after the session, joined by "=".
  std::vector<std::string> calls(const std::string& op) {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of(op)) {
      EXPECT_EQ(c.text(0), kDialogsSession.toRfc4122().toStdString()) << op;
      std::string line;
      for (std::size_t i = 1; i < c.args.size(); ++i) line += (i > 1 ? "=" : "") + c.text(i);
      out.push_back(line);
    }
    return out;
  }
  // Drawn once the product look's entry has played.
  void shoot(const QString& name) { testing::save_settled_screenshot(t->view.get(), name); }
};

TEST_P(SessionDialogs, TheOsPasswordIsStoredTrimmedAndTypedOnlyAtLogin) {
  using Opt = std::optional<std::string>;
  struct Case {
    const char* name;
    bool login;
    std::optional<QString> given;
    Opt stored, auto_login;  // the core's options
    const char* shown;       // in the field when it opens
    bool auto_shown;
    std::optional<QString> typed;  // replaces the field's text
    bool toggle, submit;
    std::vector<std::string> peer_options, typed_on_peer;
  } cases[] = {
      // clang-format off
      {"login, nothing stored", true, QString(), Opt{}, Opt{}, "", true, "  Pass 1  ", false, true,
       {"os-password=Pass 1", "auto-login=Y"}, {"Pass 1"}},
      {"edit, stored shown", false, std::nullopt, "stored 2", "", "stored 2", false, std::nullopt,
       false, true, {"os-password=stored 2", "auto-login="}, {}},
      {"blanks store empty, type nothing", true, QString(), Opt{}, "Y", "", true, "   ", false, true,
       {"os-password=", "auto-login=Y"}, {}},
      {"auto login off", false, std::nullopt, Opt{}, "Y", "", true, "x", true, true,
       {"os-password=x", "auto-login="}, {}},
      {"cancel sends nothing", true, QString(), Opt{}, Opt{}, "", true, "Pass 3", false, false, {}, {}},
      // clang-format on
  };

  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.seen.clear();
    core.options = {{"os-password", c.stored}, {"auto-login", c.auto_login}};
    done = 0;
    QFuture<void> f = showSetOSPassword(w(), kDialogsSession, c.login, m(), c.given, [this] { ++done; });
    auto* d = content<OsPasswordModel>();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(f.isFinished());
    EXPECT_EQ(d->passwordField().text, c.shown);
    EXPECT_EQ(d->autoLogin(), c.auto_shown);
    // The stored password is read only when none is given.
    EXPECT_EQ(core.calls_of("sessionGetOption").size(), c.given ? 1u : 2u);
    if (c.typed) d->passwordField().text = *c.typed;
    if (c.toggle) d->setAutoLogin(!d->autoLogin());
    if (c.submit)
      key(Qt::Key_Return);
    else
      key(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    EXPECT_EQ(done, 1);
    ASSERT_TRUE(
        process_until([&] { return calls("sessionPeerOption").size() == c.peer_options.size(); },
                      std::chrono::seconds(5)));
    EXPECT_EQ(calls("sessionPeerOption"), c.peer_options);
    EXPECT_EQ(calls("sessionInputOsPassword"), c.typed_on_peer);
  }
}

TEST_P(SessionDialogs, RestartAsksFirstAndOnlyOkOrEnterRestarts) {
  struct Case {
    const char* how;
    int restarts;
  } cases[] = {{"OK", 1}, {"Cancel", 0}, {"Enter", 1}, {"Escape", 0}};
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    core.seen.clear();
    QFuture<void> f = showRestartRemoteDevice(w(), SessionPeerInfo{"anna", "<b>office</b>"},
                                              "123456789", kDialogsSession, m());
    auto* box = content<MessageBoxModel>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title, w().translate("Restart remote device"));
    EXPECT_EQ(box->icon, "warning");
    // The peer's names on a line of their own, as they are.
    QString shown;
    for (const QVariant& p : box->pieces)
      shown += p.toMap().contains("breaks") ? QStringLiteral("|") : p.toMap()["text"].toString();
    EXPECT_TRUE(shown.endsWith(w().translate("restart") + "|anna@<b>office</b>(123456789) ?"))
        << shown.toStdString();
    EXPECT_FALSE(f.isFinished());
    answer(box, c.how);
    ASSERT_TRUE(closed());
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(5)));
    EXPECT_EQ(calls("sessionRestartRemoteDevice").size(), static_cast<std::size_t>(c.restarts));
  }
}

TEST_P(SessionDialogs, SwitchingSidesAsksThePeerThenClosesItsTab) {
  struct Case {
    const char* how;
    const char* fault;  // of sessionSwitchSides
    std::size_t switches, tabs_left;
  } cases[] = {
      {"Cancel", nullptr, 0, 2},
      {"Escape", nullptr, 0, 2},
      {"Enter", "peer gone", 1, 2},
      {"OK", nullptr, 1, 1},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    core.seen.clear();
    core.failures.clear();
    if (c.fault) core.failures["sessionSwitchSides"] = c.fault;
    (void)showConfirmSwitchSidesDialog(w(), kDialogsSession, "987654321", m());
    auto* box = content<MessageBoxModel>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title, w().translate("Switch Sides"));
    answer(box, c.how);
    ASSERT_TRUE(closed());
    EXPECT_EQ(calls("sessionSwitchSides").size(), c.switches);
    ASSERT_TRUE(process_until([&] { return t->w->tabs()->tabs().size() == c.tabs_left; },
                              std::chrono::seconds(5)));
  }
  EXPECT_EQ(t->w->tabs()->tabs().front().key, "123456789");
}

TEST_P(SessionDialogs, TheOsPasswordNeverReachesTheLog) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  auto previous = jvq_common::log::current_sink();
  jvq_common::log::install_sink(sink, true);
  core.failures["sessionPeerOption"] = "peer gone";
  core.failures["sessionInputOsPassword"] = "peer gone";
  open();
  (void)showSetOSPassword(w(), kDialogsSession, true, m(), QString(), {});
  auto* d = content<OsPasswordModel>();
  ASSERT_NE(d, nullptr);
  d->passwordField().text = "os-Secret-9";
  d->submit();
  EXPECT_TRUE(process_until([&] { return sink->contains("sessionInputOsPassword failed"); },
                            std::chrono::seconds(5)));
  for (const auto& e : sink->entries())
    EXPECT_EQ(e.message.find("os-Secret-9"), std::string::npos) << e.message;
  jvq_common::log::install_sink(previous, true);
}

TEST_P(SessionDialogs, TheViewsDrawnInBothThemes) {
  const QString look = GetParam() ? "product" : "classic";
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    open(dark);
    const QString theme = dark ? "-dark" : "-light";
    core.options = {{"os-password", "stored"}, {"auto-login", "Y"}};
    (void)showSetOSPassword(w(), kDialogsSession, false, m(), std::nullopt, {});
    auto* d = content<OsPasswordModel>();
    ASSERT_NE(d, nullptr);
    QQuickItem* check = nullptr;
    ASSERT_TRUE(process_until([&] {
      for (QQuickItem* i : testing::all_items(t->view->contentItem()))
        if (i->objectName() == "autoLogin" && i->isVisible()) check = i;
      return check != nullptr;
    }));
    // The box follows the model, and a click on it changes the model.
    EXPECT_TRUE(check->property("checked").toBool());
    QTest::mouseClick(
        t->view.get(), Qt::LeftButton, {},
        check->mapToScene(QPointF(check->width() / 2, check->height() / 2)).toPoint());
    ASSERT_TRUE(process_until([&] { return !d->autoLogin(); }));
    shoot("session-os-password-" + look + theme);
    d->cancel();
    ASSERT_TRUE(closed());
    (void)showRestartRemoteDevice(w(), SessionPeerInfo{"anna", "office-pc"}, "123456789", kDialogsSession,
                                  m());
    ASSERT_NE(content<MessageBoxModel>(), nullptr);
    shoot("session-restart-" + look + theme);
    key(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    (void)showConfirmSwitchSidesDialog(w(), kDialogsSession, "123456789", m());
    ASSERT_NE(content<MessageBoxModel>(), nullptr);
    shoot("session-switch-sides-" + look + theme);
    key(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    t.reset();
  }
}

// The toasts shown now, by text.
std::vector<QString> toastTexts(WindowContext& w) {
  std::vector<QString> out;
  for (QObject* t : w.toasts().entries()) out.push_back(t->property("text").toString());
  return out;
}

TEST_P(SessionDialogs, TrackpadSpeedIsCheckedAndSentOnlyWhenItChanged) {
  struct Case {
    const char* text;  // typed, then OK; none: OK alone
    bool refused;
    std::vector<std::string> sent;
    int reloads;
  } cases[] = {
      {"9", true, {}, 0},           {"1001", true, {}, 0},       {"abc", true, {}, 0},
      {"10", false, {"10"}, 1},     {"1000", false, {"1000"}, 1}, {"100", false, {}, 0},
      {nullptr, false, {}, 0},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "untouched");
    core.seen.clear();
    int reloads = 0;
    trackpadSpeedDialog(w(), kDialogsSession, m(), 100, [&reloads] {
      ++reloads;
      return QtFuture::makeReadyFuture();
    });
    auto* d = content<TrackpadSpeedDialogModel>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->speed().text(), "100");
    if (c.text) d->speed().updateTextValue(c.text);
    press(d, "OK");
    if (c.refused) {
      EXPECT_EQ(toastTexts(w()).back(), w().translate("Invalid format") + ": 10-1000");
      EXPECT_EQ(m().tags().size(), 1u);
      EXPECT_FALSE(d->saving());
      key(Qt::Key_Escape);
    }
    ASSERT_TRUE(closed());
    std::vector<std::string> sent;
    for (const auto& call : core.calls_of("sessionSetTrackpadSpeed"))
      sent.push_back(std::to_string(std::get<std::int64_t>(call.args.at(1))));
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(reloads, c.reloads);
  }
}

TEST_P(SessionDialogs, AFailedTrackpadSaveKeepsTheDialogWithItsButtons) {
  core.failures["sessionSetTrackpadSpeed"] = "peer gone";
  open();
  trackpadSpeedDialog(w(), kDialogsSession, m(), 100, {});
  auto* d = content<TrackpadSpeedDialogModel>();
  ASSERT_NE(d, nullptr);
  d->speed().moveSlider(250);
  d->submitText("250");
  EXPECT_TRUE(d->saving());
  key(Qt::Key_Escape);  // ignored while saving
  ASSERT_TRUE(process_until([&] { return !d->saving(); }, std::chrono::seconds(5)));
  EXPECT_EQ(toastTexts(w()).back(), w().translate("Failed"));
  EXPECT_EQ(m().tags().size(), 1u);
  for (QObject* b : d->buttons()) EXPECT_TRUE(b->property("enabled").toBool());
  key(Qt::Key_Escape);
  EXPECT_TRUE(closed());
}

TEST_P(SessionDialogs, CustomImageQualityOpensInItsRangeAndSendsTheOpeningOnceOnClose) {
  struct Case {
    const char* name;
    bool publicServer, direct;
    const char* version;
    std::int32_t stored;
    double opened;
    bool more_offered;
  } cases[] = {
      {"public relay", true, false, "1.2.7", 500, 50, false},
      {"public direct", true, true, "1.2.2", 500, 500, true},
      {"own server, old peer", false, false, "1.2.1", 500, 50, false},
      {"own server relay", false, false, "1.3.0", 500, 500, true},
      {"stored 5", false, true, "1.3.0", 5, 50, true},
  };
  // As the core numbers versions: each part a digit of its own.
  for (const char* v : {"1.2.1", "1.2.2", "1.2.7", "1.3.0"})
    core.answers[std::string("versionToNumber:") + v] =
        ui_abi::Value{std::int64_t{(v[0] - '0') * 100 + (v[2] - '0') * 10 + (v[4] - '0')}};
  open();
  auto type = ConnectionTypeState::init(w().registry(), "123456789");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.seen.clear();
    type->setDirect(c.direct);
    const std::int32_t stored[] = {c.stored};
    core.answers["mainIsUsingPublicServer"] = ui_abi::Value{c.publicServer};
    core.answers["sessionGetCustomImageQuality"] = ui_abi::Value{ui_abi::TypedData::copy_of(
        UiTypedData_kInt32, std::span(reinterpret_cast<const std::uint8_t*>(stored), sizeof stored))};
    QFuture<void> f = customImageQualityDialog(w(), kDialogsSession, "123456789", m(), c.version);
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(5)));
    auto* d = content<CustomImageQualityModel>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->quality().quality(), c.opened);
    EXPECT_EQ(d->quality().show_more, c.more_offered);
    EXPECT_FALSE(d->quality().show_fps);
    press(d, "Close");
    ASSERT_TRUE(closed());
    const auto sent = core.calls_of("sessionSetCustomImageQuality");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(sent[0].args.at(1)), static_cast<std::int64_t>(c.opened));
  }
}

TEST_P(SessionDialogs, AMovedQualityIsSentASecondLaterAndCloseSendsNoMore) {
  open();
  core.answers["mainIsUsingPublicServer"] = ui_abi::Value{false};
  QFuture<void> f = customImageQualityDialog(w(), kDialogsSession, "123456789", m(), "1.3.0");
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(5)));
  auto* d = content<CustomImageQualityModel>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->quality().quality(), 50);  // nothing stored
  d->quality().setQuality(70);
  d->quality().setQuality(85.6);
  clock.advance(999);
  EXPECT_TRUE(core.calls_of("sessionSetCustomImageQuality").empty());
  clock.advance(1);
  ASSERT_TRUE(process_until([&] { return !core.calls_of("sessionSetCustomImageQuality").empty(); },
                            std::chrono::seconds(5)));
  key(Qt::Key_Escape);
  ASSERT_TRUE(closed());
  const auto sent = core.calls_of("sessionSetCustomImageQuality");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(sent[0].args.at(1)), 85);
}

TEST_P(SessionDialogs, TheSliderDialogsDrawnInBothThemes) {
  const QString look = GetParam() ? "product" : "classic";
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    open(dark);
    const QString theme = dark ? "-dark" : "-light";
    trackpadSpeedDialog(w(), kDialogsSession, m(), 250, {});
    ASSERT_NE(content<TrackpadSpeedDialogModel>(), nullptr);
    shoot("menus/trackpad-speed-" + look + theme);
    key(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    core.answers["mainIsUsingPublicServer"] = ui_abi::Value{false};
    QFuture<void> f = customImageQualityDialog(w(), kDialogsSession, "123456789", m(), "1.3.0");
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(5)));
    ASSERT_NE(content<CustomImageQualityModel>(), nullptr);
    shoot("menus/custom-quality-" + look + theme);
    key(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    t.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, SessionDialogs, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Product" : "Classic"; });

}  // namespace
}  // namespace ui_core
