// The window's common helpers against the recording core: option reads, versions, the
// app's name and printers, the service switch, video refresh, fingerprints and the input
// source.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

using testing::process_until;
using ui_abi::Value;

Value text(const char* s) { return Value{std::string(s)}; }

struct Helpers : ::testing::Test {
  testing::RecordingCore core;
  std::unique_ptr<testing::TestWindow> t;
  WindowContext& open() {
    t = std::make_unique<testing::TestWindow>("main", 0);
    core.seen.clear();
    return *t->w;
  }
  template <class T>
  T wait(QFuture<T> f) {
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
    if constexpr (!std::is_void_v<T>) return f.result();
  }
};

TEST_F(Helpers, OptionReadsVersionsHeadersAndTheAppsName) {
  core.answers["mainGetOption:enable-tcp"] = text("");
  core.answers["mainGetOption:allow-x"] = text("");
  core.answers["mainGetOption:direct-server"] = text("Y");
  core.answers["mainGetPeerOptionSync:p1"] = text("Y");
  core.answers["mainIsOptionFixed:approve-mode"] = Value{true};
  core.answers["versionToNumber:1.2.10"] = Value{std::int64_t{1002010}};
  core.answers["versionToNumber:1.2.9"] = Value{std::int64_t{1002009}};
  core.answers["mainGetLocalOption:access_token"] = text("t0k");
  WindowContext& w = open();
  EXPECT_TRUE(wait(w.mainGetBoolOption("enable-tcp")));
  EXPECT_FALSE(wait(w.mainGetBoolOption("allow-x")));
  EXPECT_TRUE(wait(w.mainGetBoolOption("direct-server")));
  EXPECT_TRUE(w.mainGetPeerBoolOptionSync("p1"));
  EXPECT_FALSE(w.mainGetPeerBoolOptionSync("p2"));  // unset: an "allow-" key is off
  auto peer = core.calls_of("mainGetPeerOptionSync");
  ASSERT_EQ(peer.size(), 2u);
  EXPECT_EQ(peer[0].text(1), "allow-wayland-keyboard");
  EXPECT_TRUE(w.isOptionFixed("approve-mode"));
  EXPECT_FALSE(w.isOptionFixed("theme"));
  EXPECT_GT(w.versionCmp("1.2.10", "1.2.9"), 0);
  EXPECT_LT(w.versionCmp("1.2.9", "1.2.10"), 0);
  EXPECT_EQ(w.versionCmp("1.2.9", "1.2.9"), 0);
  EXPECT_EQ(w.getHttpHeaders(), (QHash<QString, QString>{{"Authorization", "Bearer t0k"}}));

  // An empty name is asked for again; a name is asked for once.
  EXPECT_EQ(w.displayAppName(), "");
  EXPECT_EQ(w.appName(), "");
  EXPECT_EQ(core.calls_of("mainGetAppNameSync").size(), 2u);
  core.answers["mainGetAppNameSync"] = text("Corvella");
  EXPECT_EQ(w.displayAppName(), "Quillon");
  EXPECT_EQ(w.appName(), "Corvella");
  EXPECT_EQ(core.calls_of("mainGetAppNameSync").size(), 3u);
}

// The remote menus' 4K switches follow their options at every read, unset meaning allowed.
TEST_F(Helpers, TheFourKSwitchesAreReadAtEveryCall) {
  WindowContext& w = open();
  EXPECT_TRUE(w.vqkHidpiAllowed());
  EXPECT_TRUE(w.vqkUhdAllowed());
  core.answers["mainGetLocalOption:vqk-allow-hidpi"] = text("N");
  EXPECT_FALSE(w.vqkHidpiAllowed());
  EXPECT_TRUE(w.vqkUhdAllowed());
  core.answers["mainGetLocalOption:vqk-allow-uhd"] = text("N");
  core.answers["mainGetLocalOption:vqk-allow-hidpi"] = text("Y");
  EXPECT_TRUE(w.vqkHidpiAllowed());
  EXPECT_FALSE(w.vqkUhdAllowed());
}

TEST_F(Helpers, PrinterNamesLeaveOutOnlyTheAppsOwnPrinter) {
  core.answers["mainGetAppNameSync"] = text("Quillon");
  struct Case {
    const char* answer;
    QStringList names;
  };
  const Case cases[] = {
      {"", {}},
      {R"(["Office","Quillon Printer","Quillon Printer 2"])", {"Office", "Quillon Printer 2"}},
      {R"(["Quillon Printer"])", {}},
      {R"({"a":1})", {}},
      {R"(["Office",3])", {}},
      {"not json", {}},
  };
  WindowContext& w = open();
  for (const Case& c : cases) {
    core.answers["mainGetPrinterNames"] = text(c.answer);
    EXPECT_EQ(w.getPrinterNames(), c.names) << c.answer;
  }
}

TEST_F(Helpers, StartingTheServiceAsksForRightsOnlyWhenInstalled) {
  struct Case {
    bool custom, installed, granted, start;
    std::vector<std::string> stored;  // "stop-service" values written
  };
  const Case cases[] = {
      {false, false, false, false, {"Y"}}, {false, false, false, true, {""}},
      {true, false, false, true, {"N"}},   {false, true, false, true, {}},
      {false, true, true, true, {""}},     {false, true, true, false, {"Y"}},
  };
  for (const Case& c : cases) {
    core.answers["isCustomClient"] = Value{c.custom};
    core.answers["mainIsInstalled"] = Value{c.installed};
    core.answers["mainCheckSuperUserPermission"] = Value{c.granted};
    WindowContext& w = open();
    ASSERT_TRUE(t->show());
    t->view->hide();
    w.attachWindow(t->view.get());
    wait(w.start_service(c.start));
    std::vector<std::string> stored;
    for (const auto& s : core.calls_of("mainSetOption")) {
      EXPECT_EQ(s.text(0), "stop-service");
      stored.push_back(s.text(1));
    }
    EXPECT_EQ(stored, c.stored) << c.installed << c.granted << c.start;
    EXPECT_EQ(core.calls_of("mainCheckSuperUserPermission").size(), c.installed ? 1u : 0u);
    // After the system's prompt the window is shown again, whatever the answer.
    EXPECT_EQ(t->view->isVisible(), c.installed);
  }
}

TEST_F(Helpers, VideoOfEveryDisplayIsRefreshedOneAfterTheOther) {
  WindowContext& w = open();
  const QUuid session = QUuid::createUuid();
  const std::string id = session.toRfc4122().toStdString();  // the bridge passes the 16 bytes
  auto displays = [&] {
    std::vector<std::uint64_t> out;
    for (const auto& s : core.calls_of("sessionRefresh")) {
      EXPECT_EQ(s.text(0), id);
      out.push_back(std::get<std::uint64_t>(s.args.at(1)));
    }
    return out;
  };
  QFuture<void> all = w.sessionRefreshVideo(session, {-1, 3});
  EXPECT_EQ(displays().size(), 1u);  // the next display waits for this answer
  wait(all);
  EXPECT_EQ(displays(), (std::vector<std::uint64_t>{0, 1, 2}));
  core.seen.clear();
  wait(w.sessionRefreshVideo(session, {1, 3}));
  EXPECT_EQ(displays(), (std::vector<std::uint64_t>{1}));
  core.seen.clear();
  wait(w.sessionRefreshVideo(session, {-1, 0}));
  EXPECT_TRUE(displays().empty());

  // A display that fails ends the refresh with its error; the next is not asked.
  core.seen.clear();
  core.failures["sessionRefresh#2"] = "no such display";
  QFuture<void> failed = w.sessionRefreshVideo(session, {-1, 3});
  ASSERT_TRUE(process_until([&] { return failed.isFinished(); }));
  EXPECT_THROW(failed.waitForFinished(), std::exception);
  EXPECT_EQ(displays(), (std::vector<std::uint64_t>{0, 1}));
}

TEST_F(Helpers, AFailingPromptOrStoreIsTheCallersError) {
  core.answers["mainIsInstalled"] = Value{true};
  core.failures["mainCheckSuperUserPermission"] = "prompt refused to open";
  WindowContext& w = open();
  QFuture<void> f = w.start_service(true);
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  EXPECT_THROW(f.waitForFinished(), std::exception);
  EXPECT_TRUE(core.calls_of("mainSetOption").empty());

  core.failures = {{"mainSetOption", "store full"}};
  core.answers["mainCheckSuperUserPermission"] = Value{true};
  QFuture<void> g = w.start_service(false);
  ASSERT_TRUE(process_until([&] { return g.isFinished(); }));
  EXPECT_THROW(g.waitForFinished(), std::exception);
  EXPECT_EQ(core.calls_of("mainSetOption").size(), 1u);
}

TEST_F(Helpers, FingerprintsTheHomeTabAndTheInputSource) {
  core.answers["mainGetInputSource"] = text("Input source 1");
  core.answers["mainGetLocalOption:vqk-classic-ui"] = text("Y");  // classic toasts stack
  WindowContext& w = open();
  ASSERT_TRUE(t->show());
  w.onCopyFingerprint("");
  EXPECT_TRUE(t->services.clipboard.texts.empty());
  w.onCopyFingerprint("ab:cd");
  EXPECT_EQ(t->services.clipboard.texts, std::vector<QString>{"ab:cd"});
  QStringList toasts;
  for (QObject* o : w.toasts().entries()) toasts << o->property("text").toString();
  EXPECT_EQ(toasts, (QStringList{"no fingerprints", "ab:cd\nCopied"}));

  EXPECT_FALSE(w.isInHomePage());  // no tab controller
  w.set_tabs(std::make_unique<DesktopTabController>(DesktopTabType::main, w.timers()));
  EXPECT_FALSE(w.isInHomePage());  // no tab yet
  w.tabs()->add(TabInfo{"Home", "Home", {}, {}, false, {}, {}, {}});
  w.tabs()->add(TabInfo{"Settings", "Settings", {}, {}, true, {}, {}, {}});
  EXPECT_FALSE(w.isInHomePage());
  w.tabs()->jumpTo(0);
  EXPECT_TRUE(w.isInHomePage());

  EXPECT_EQ(w.getInputSource(), "Input source 1");
  EXPECT_FALSE(w.isInputSourceUi());
  EXPECT_EQ(core.calls_of("mainGetInputSource").size(), 1u);  // cached
  core.answers["mainGetInputSource"] = text("Input source 2");
  const QUuid session = QUuid::createUuid();
  wait(w.setInputSource(session, "Input source 2"));
  ASSERT_EQ(core.calls_of("mainSetInputSource").size(), 1u);
  EXPECT_EQ(core.calls_of("mainSetInputSource")[0].text(1), "Input source 2");
  EXPECT_TRUE(w.isInputSourceUi());
  EXPECT_EQ(core.calls_of("mainGetInputSource").size(), 2u);
}

}  // namespace
}  // namespace ui_core
