// The link grammar and the reading of command-line arguments; links and command lines
// opening sessions after a confirmation; `connect` in the main window and through it.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QQuickItem>
#include <QSignalSpy>

#include "jvq_common/base/log.hpp"
#include "recording_core.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/multi_window.hpp"
#include "ui_core/uni_links.hpp"
#include "window_fixture.hpp"
#include "windows/fake_windows.hpp"

namespace ui_core {
namespace {

TEST(UniLinks, LinksBecomeTheirCommandLines) {
  struct Case {
    const char* link;
    std::optional<QStringList> want;
  } cases[] = {
      {"quillon://123456789", QStringList{"--connect", "123456789"}},
      {"quillon://123456789/", QStringList{"--connect", "123456789"}},
      {"quillon://123456789/r", QStringList{"--connect", "123456789/r"}},
      {"quillon://123456789/r@relay.example.com", QStringList{"--connect", "123456789/r@relay.example.com"}},
      {"quillon://123456789/other", std::nullopt},
      {"quillon://connection/new/123456789", QStringList{"--connect", "123456789"}},
      {"quillon://file-transfer/123456789?password=x&relay=0",
       QStringList{"--file-transfer", "123456789", "--password", "x", "--relay"}},
      {"quillon://terminal-admin/123456789", QStringList{"--terminal-admin", "123456789"}},
      {"quillon://play/", std::nullopt},  // a command without an ID
      {"quillon://123456789?Password=x&key=abc",
       QStringList{"--connect", "123456789?key=abc", "--password", "x"}},
      {"quillon://123456789?switch_uuid=u-1", QStringList{"--connect", "123456789", "--switch_uuid", "u-1"}},
      {"quillon://", QStringList{}},
      {"quillon:///", QStringList{}},
      {"quillon:////", QStringList{}},
      {"quillon://12", std::nullopt},
      {"quillon://config/x", std::nullopt},
      {"quillon://password/x", std::nullopt},
      {"quillon://123456789?password=a%20b%26c", QStringList{"--connect", "123456789", "--password", "a b&c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(urlLinkToCmdArgs(c.link), c.want) << c.link;
  }
}

TEST(UniLinks, TextsThatAreNoLinkOfTheAppAreRefused) {
  const QString long_link = "quillon://123456789?password=" + QString(64 * 1024, 'x');
  for (const QString& bad : {QString("https://123456789"), QString("quillonx://123456789"),
                             QString("quillon://123\n456789"), QString("quillon://123456789\t"),
                             QString("quillon://123%"), long_link, QString()})
    EXPECT_FALSE(urlLinkToCmdArgs(bad)) << bad.left(60).toStdString();
  EXPECT_EQ(urlLinkToCmdArgs("QUILLON://123456789"), (QStringList{"--connect", "123456789"}));
  // The ID stays as written, even where a URL parser sees an address.
  EXPECT_EQ(urlLinkToCmdArgs("quillon://0x1f2/"), (QStringList{"--connect", "0x1f2"}));
}

TEST(UniLinks, ArgumentsBecomeOneRequest) {
  struct Case {
    QStringList args;
    std::optional<UriLinkType> type;
    const char* id = "";
    const char* password = "";
    const char* uuid = "";
    bool relay = false, admin = false;
  } cases[] = {
      {{"--connect", "1"}, UriLinkType::remoteDesktop, "1"},
      {{"--play", "1", "--relay"}, UriLinkType::remoteDesktop, "1", "", "", true},
      {{"--rdp", "1", "--password", "pw"}, UriLinkType::rdp, "1", "pw"},
      {{"--port-forward", "1"}, UriLinkType::portForward, "1"},
      {{"--view-camera", "1", "--switch_uuid", "u"}, UriLinkType::viewCamera, "1", "", "u"},
      {{"--terminal-admin", "1"}, UriLinkType::terminal, "1", "", "", false, true},
      // A later command replaces an earlier one, admin rights included.
      {{"--terminal-admin", "1", "--terminal", "2"}, UriLinkType::terminal, "2"},
      {{"--file-transfer", "1", "--connect", "2"}, UriLinkType::remoteDesktop, "2"},
      {{"--unknown", "--connect", "3"}, UriLinkType::remoteDesktop, "3"},
      // A value-taking argument in last place is dropped.
      {{"--connect", "1", "--password"}, UriLinkType::remoteDesktop, "1"},
      {{"--connect"}, std::nullopt},
      {{"--password", "pw"}, std::nullopt},
      {{"--connect", ""}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = uriArgsRequest(c.args);
    ASSERT_EQ(r.has_value(), c.type.has_value()) << c.args.join(' ').toStdString();
    if (!r) continue;
    EXPECT_EQ(r->type, *c.type) << c.args.join(' ').toStdString();
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(r->password, c.password);
    EXPECT_EQ(r->switchUuid, c.uuid);
    EXPECT_EQ(r->forceRelay, c.relay);
    EXPECT_EQ(r->terminalAdmin, c.admin);
  }
}

TEST(UniLinks, SecretsOfLinksAndCommandLinesNeverReachTheLog) {
  struct Case {
    QStringList args;
    const char* logged;
  } cases[] = {
      {{"--connect", "123", "--password", "pw-secret"}, "--connect 123 --password <redacted>"},
      {{"--switch_uuid", "u-1", "--relay"}, "--switch_uuid <redacted> --relay"},
      {{"--connect", "123?key=abc"}, "--connect 123?key=<redacted>"},
      {{"--connect", "1", "--password"}, "--connect 1 --password"},
      {{"quillon://123?password=pw&relay=1"}, "quillon://123?password=<redacted>&relay=<redacted>"},
      // A name spelt with escapes is no way around it.
      {{"QUILLON://123?pass%77ord=pw"}, "QUILLON://123?pass%77ord=<redacted>"},
      {{"quillon://123\npassword=pw"}, "quillon://123?password=<redacted>"},
      {{"quillon://connection/new/42"}, "quillon://connection/new/42"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(redact_args_for_log(c.args), QString::fromUtf8(c.logged)) << c.args.join(' ').toStdString();
  const QString long_link = "quillon://1?a=" + QString(2000, 'x');
  EXPECT_LE(redact_link_for_log(long_link).size(), 520);
}

// The main window over fake windows: its manager opens what a link or `connect` asks for.
struct LinkRig {
  testing::FakeWindowSystem windows;
  testing::MapFrameStore store;
  WindowFrames frames;
  CorvellaMultiWindowManager manager{windows, frames, 0};
  Connector links;
  std::vector<UriLinkRequest> asked;
  bool agree = true;
  int on_top = 0;
  LinkRig(WindowContext& w, TimerFactory& timers)
      : frames(windows, store, timers, 0, [] { return false; }, [](bool) {}), links(w, windows, &manager) {
    links.windowOnTop = [this] { ++on_top; };
    links.confirm = [this](const UriLinkRequest& r) {
      asked.push_back(r);
      return QtFuture::makeReadyFuture(agree);
    };
  }
  // The argument of the one window made, as an object.
  QJsonObject made() {
    if (!testing::process_until([&] { return !windows.created.isEmpty(); })) return {};
    return QJsonDocument::fromJson(windows.created.front().toUtf8()).object();
  }
};

struct Links : ::testing::Test {
  testing::RecordingCore core;
  FakeTimerFactory timers;
  testing::TestWindow t{"main", 0, &timers};
  std::unique_ptr<LinkRig> rig = fresh();
  std::unique_ptr<LinkRig> fresh() { return std::make_unique<LinkRig>(*t.w, timers); }
  void TearDown() override { rig.reset(); }
};

TEST_F(Links, ALinkOrCommandLineOpensItsSessionOnceConfirmed) {
  struct Case {
    QStringList args;
    const char* uri;
    const char* want;  // members the new window's argument holds; "" for no window
  } cases[] = {
      {{}, "quillon://123456789?password=pw", R"({"type":1,"id":"123456789","password":"pw","forceRelay":false})"},
      {{"quillon://connection/new/42?switch_uuid=u-1&relay"}, nullptr,
       R"({"type":1,"id":"42","switch_uuid":"u-1","forceRelay":true})"},
      {{"--file-transfer", "7", "--relay"}, nullptr, R"({"type":2,"id":"7","forceRelay":true})"},
      {{"--view-camera", "7", "--password", "p"}, nullptr, R"({"type":3,"id":"7","password":"p"})"},
      {{"--port-forward", "7"}, nullptr, R"({"type":4,"id":"7","isRDP":false})"},
      {{"--rdp", "7"}, nullptr, R"({"type":4,"id":"7","isRDP":true})"},
      {{"--terminal-admin", "7"}, nullptr, R"({"type":5,"id":"7","isTerminalAdmin":true})"},
      {{"--terminal", "7"}, nullptr, R"({"type":5,"id":"7"})"},
  };
  for (const Case& c : cases) {
    rig = fresh();
    const std::optional<QString> uri = c.uri ? std::optional<QString>(c.uri) : std::nullopt;
    ASSERT_TRUE(rig->links.handleUriLink(c.args, uri)) << c.args.join(' ').toStdString();
    EXPECT_TRUE(rig->asked.empty()) << "a turn later";
    EXPECT_EQ(rig->links.pendingConfirmations(), 1);
    timers.advance(0);
    ASSERT_EQ(rig->asked.size(), 1u);
    EXPECT_EQ(rig->links.pendingConfirmations(), 0);
    const QJsonObject want = QJsonDocument::fromJson(c.want).object();
    const QJsonObject got = rig->made();
    for (auto it = want.begin(); it != want.end(); ++it)
      EXPECT_EQ(got.value(it.key()), it.value()) << c.want << " " << it.key().toStdString();
    if (!want.contains("isTerminalAdmin")) {
      EXPECT_FALSE(got.contains("isTerminalAdmin")) << c.want;
    }
  }
  // Nothing of them set the core's environment for every later terminal.
  EXPECT_TRUE(core.calls_of("mainSetEnv").empty());
}

TEST_F(Links, WhatIsNotHandledAndWhatOnlyBringsTheWindowForward) {
  struct Case {
    QStringList args;
    const char* uri;
    bool handled;
  } cases[] = {
      {{}, "quillon://", true},  // brings the main window forward
      {{}, "quillon://12", false},
      {{}, "quillon://config/x", false},
      {{}, "https://123456789", false},
      {{"--password", "x"}, nullptr, false},
      {{"--connect"}, nullptr, false},
      {{"quillon://config/x", "--connect", "1"}, nullptr, false},
      {{}, nullptr, false},
  };
  for (const Case& c : cases) {
    const std::optional<QString> uri = c.uri ? std::optional<QString>(c.uri) : std::nullopt;
    EXPECT_EQ(rig->links.handleUriLink(c.args, uri), c.handled) << c.args.join(' ').toStdString() << " " << (c.uri ? c.uri : "");
  }
  EXPECT_EQ(rig->links.pendingConfirmations(), 0) << "nothing to confirm";
  timers.advance(0);
  EXPECT_EQ(rig->on_top, 1);
  EXPECT_TRUE(rig->asked.empty());
  EXPECT_TRUE(rig->windows.created.isEmpty());
}

TEST_F(Links, CancelOpensNothing) {
  rig->agree = false;
  QSignalSpy answered(&rig->links, &Connector::linkAnswered);
  ASSERT_TRUE(rig->links.handleUriLink(QStringList{"--connect", "123456789"}));
  timers.advance(0);
  ASSERT_EQ(answered.size(), 1);
  EXPECT_FALSE(answered[0][0].toBool());
  // The manager is rig->asked right after the answer, or never.
  EXPECT_TRUE(rig->windows.created.isEmpty());
}

TEST_F(Links, TheInitialAndLaterLinksComeFromTheArgumentsAndTheirLogsHoldNoPassword) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  ArgumentLinks boot({"--x", "quillon://123456789?password=pw-secret-41"});
  EXPECT_TRUE(rig->links.initUniLinks(boot));
  rig->links.listenUniLinks(boot);
  EXPECT_FALSE(boot.forwarded({"--connect", "5"})) << "no link among them";
  EXPECT_TRUE(boot.forwarded({"quillon://file-transfer/555?password=pw-secret-42"}));
  timers.advance(0);
  ASSERT_EQ(rig->asked.size(), 2u);
  EXPECT_EQ(rig->asked[0].password, "pw-secret-41");
  EXPECT_EQ(rig->asked[1].type, UriLinkType::fileTransfer);
  ArgumentLinks none({"--connect", "5"});
  EXPECT_FALSE(rig->links.initUniLinks(none));
  jvq_common::log::install_sink(nullptr, true);
  bool initial = false, received = false;
  for (const auto& e : sink->entries()) {
    EXPECT_EQ(e.message.find("pw-secret"), std::string::npos) << e.message;
    initial = initial || e.message.starts_with("initialLink: quillon://123456789?password=<redacted>");
    received = received || e.message.starts_with("A uri was received: quillon://file-transfer/555");
  }
  EXPECT_TRUE(initial);
  EXPECT_TRUE(received);
}

TEST_F(Links, WithoutTheUiLaterLinksGoToTheCore) {
  ArgumentLinks boot({});
  rig->links.listenUniLinks(boot, false);
  boot.forwarded({"quillon://123456789"});
  timers.advance(0);
  EXPECT_TRUE(rig->asked.empty());
  ASSERT_EQ(core.calls_of("sendUrlScheme").size(), 1u);
  EXPECT_EQ(core.calls_of("sendUrlScheme")[0].text(0), "quillon://123456789");
}

TEST_F(Links, ConnectInTheMainWindowDropsBlanksAndARelaySuffixForcesTheRelay) {
  struct Case {
    ConnectArgs a;
    const char* relay_answer;
    const char* want;
  } cases[] = {
      {{.id = "123 456 789"}, "123456789", R"({"type":1,"id":"123456789","forceRelay":false})"},
      {{.id = "123456789"}, "123456789/r", R"({"type":1,"id":"123456789/r","forceRelay":true})"},
      {{.id = "9", .isFileTransfer = true, .connToken = "t"}, "9", R"({"type":2,"id":"9"})"},
      {{.id = "9", .isViewCamera = true, .password = "p"}, "9", R"({"type":3,"id":"9","password":"p"})"},
      {{.id = "9", .isTcpTunneling = true}, "9", R"({"type":4,"id":"9"})"},
      {{.id = "9", .isTerminal = true}, "9", R"({"type":5,"id":"9"})"},
      // A remote desktop takes no connection token; `connect` itself never asks for RDP.
      {{.id = "9", .isRDP = true, .connToken = "t"}, "9", R"({"type":1,"id":"9"})"},
  };
  for (const Case& c : cases) {
    rig = fresh();
    core.answers["mainHandleRelayId:" + QString(c.a.id).remove(' ').toStdString()] =
        ui_abi::Value{std::string(c.relay_answer)};
    QFuture<void> done = rig->links.connect(c.a);
    const QJsonObject got = rig->made();
    const QJsonObject want = QJsonDocument::fromJson(c.want).object();
    for (auto it = want.begin(); it != want.end(); ++it)
      EXPECT_EQ(got.value(it.key()), it.value()) << c.want << " " << it.key().toStdString();
    if (!want.contains("connToken")) {
      EXPECT_FALSE(got.value("connToken").isString()) << c.want;
    }
    EXPECT_FALSE(got.value("isRDP").toBool()) << c.want;
  }
  EXPECT_EQ(core.calls_of("mainHandleRelayId").at(0).text(0), "123456789");
  EXPECT_TRUE(rig->links.connect({.id = " "}).isFinished());
  EXPECT_EQ(core.calls_of("mainHandleRelayId").size(), std::size(cases)) << "an empty ID asks nothing";
}

TEST_F(Links, ConnectInASessionWindowGoesThroughTheMainWindow) {
  testing::TestWindow session("remote", 3, &timers);
  core.answers["mainHandleRelayId:77"] = ui_abi::Value{std::string("77/r")};
  struct Case {
    ConnectArgs a;
    int type;
  } cases[] = {
      {{.id = "77", .isFileTransfer = true, .password = "pw", .connToken = "t"}, 2},
      {{.id = "77", .isViewCamera = true, .password = "pw", .connToken = "t"}, 3},
      {{.id = "77", .isTcpTunneling = true, .password = "pw", .connToken = "t"}, 4},
      {{.id = "77", .isTerminal = true, .password = "pw", .connToken = "t"}, 5},
      {{.id = "77", .isTerminal = true, .isTerminalAdmin = true, .password = "pw", .connToken = "t"}, 5},
  };
  for (const Case& c : cases) {
    rig = fresh();
    MainWindowHandler handler(rig->manager, rig->windows);
    std::vector<QJsonObject> calls;
    handler.connect = [&](const QJsonObject& o) {
      calls.push_back(o);
      return rig->links.connectMainDesktop(Connector::connectArgsOf(o));
    };
    handler.install();
    Connector from_session(*session.w, rig->windows, nullptr);
    QFuture<void> done = from_session.connect(c.a);
    const QJsonObject got = rig->made();
    ASSERT_EQ(calls.size(), 1u) << c.type;
    EXPECT_EQ(calls[0].value("isRDP"), QJsonValue(false));
    EXPECT_EQ(calls[0].value("forceRelay"), QJsonValue(true));
    EXPECT_EQ(got.value("type").toInt(), c.type);
    EXPECT_EQ(got.value("id").toString(), "77/r");
    EXPECT_EQ(got.value("password").toString(), "pw");
    EXPECT_EQ(got.value("connToken").toString(), "t") << c.type << ": a session's token travels with its call";
    EXPECT_EQ(got.value("isTerminalAdmin").toBool(), c.a.isTerminalAdmin.value_or(false)) << "only its own session asks";
    EXPECT_TRUE(testing::process_until([&] { return done.isFinished(); }));
    rig->windows.bus().remove_handler(0);
  }
}

TEST(LinkViews, TheConfirmationNamesWhatTheLinkOpensAsWritten) {
  for (bool product : {false, true}) {
    testing::RecordingCore core;
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
    testing::TestWindow t;
    ASSERT_TRUE(t.show());
    testing::FakeWindowSystem windows;
    testing::MapFrameStore store;
    WindowFrames frames{windows, store, t.w->timers(), 0, [] { return false; }, [](bool) {}};
    CorvellaMultiWindowManager manager{windows, frames, 0};
    Connector links{*t.w, windows, &manager};
    QSignalSpy answered(&links, &Connector::linkAnswered);
    // The switch token only counts for a remote desktop.
    // The password is shown masked, its length hidden: the same dots for either.
    const QString password = product ? "Sup3rS3cretLink" : "<b>xy</b>";
    ASSERT_TRUE(links.handleUriLink(std::nullopt, product ? "quillon://123456789?switch_uuid=u&relay&password=Sup3rS3cretLink"
                                                          : "quillon://terminal-admin/123456789?password=%3Cb%3Exy%3C%2Fb%3E&switch_uuid=u"));
    LinkConfirmModel* m = nullptr;
    QQuickItem* view = nullptr;
    ASSERT_TRUE(testing::process_until([&] {
      for (QQuickItem* i : testing::all_items(t.view->contentItem()))
        if (auto* found = qvariant_cast<LinkConfirmModel*>(i->property("model"))) {
          m = found;
          view = i;
        }
      return m != nullptr && view->width() > 0;
    }));
    const QStringList want = product ? QStringList{"ID: 123456789", "Kind: Remote desktop", "Password: ••••••••",
                                                   "This link switches sides with the peer.", "Through a relay"}
                                     : QStringList{"ID: 123456789", "Kind: Terminal as administrator", "Password: ••••••••"};
    EXPECT_EQ(m->lines, want);
    QStringList shown;
    for (QQuickItem* i : testing::all_items(view))
      if (i->objectName() == "linkLine") {
        EXPECT_EQ(i->property("textFormat").toInt(), Qt::PlainText);
        shown << i->property("text").toString();
      }
    EXPECT_EQ(shown, m->lines);
    for (QQuickItem* i : testing::all_items(t.view->contentItem()))
      EXPECT_FALSE(i->property("text").toString().contains(password)) << i->property("text").toString().toStdString();
    const QByteArray dir = qgetenv("QUILLON_UI_SCREENSHOTS");
    if (!dir.isEmpty()) {
      // Once the entry animation has played.
      EXPECT_TRUE(testing::process_until([&] {
        for (QQuickItem* i = view; i; i = i->parentItem())
          if (i->opacity() < 1 || i->scale() != 1) return false;
        return true;
      }));
      t.view->grabWindow().save(QString::fromLocal8Bit(dir) + (product ? "/link-confirm-product.png" : "/link-confirm.png"));
    }
    qobject_cast<DialogButtonModel*>(m->buttons().at(0))->press();  // Cancel
    ASSERT_TRUE(testing::process_until([&] { return answered.size() == 1; }));
    EXPECT_FALSE(answered[0][0].toBool());
    EXPECT_TRUE(windows.created.isEmpty());
  }
}

}  // namespace
}  // namespace ui_core
