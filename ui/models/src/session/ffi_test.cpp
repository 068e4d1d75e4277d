// The session container and its dispatcher against the recording core, on a fake clock:
// how a session starts, what becomes of each stream item (every lent frame given back),
// the close, and the rules of the events.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "jvq_common/base/log.hpp"
#include "session/session_testing.hpp"

namespace ui_models {
namespace {

using ui_abi::Value;
using namespace session_testing;

TEST(SessionStart, AddsAttachesOrOnlyListensByTheWindowItIsIn) {
  struct Case {
    const char* name;
    StartArgs args;
    const char* attach_answer;
    std::vector<std::string> ops;
    int current_display;
  };
  const QList<std::int32_t> one{1};
  const Case cases[] = {
      {"a window of its own", {.id = "peer"}, "", {"sessionAddSync", "sessionStart"}, 0},
      {"a tab with a display but no list",
       {.id = "peer", .tabWindowId = 2, .display = 1},
       "",
       {},
       0},
      {"a tab for displays",
       {.id = "peer", .tabWindowId = 2, .display = 1, .displays = one},
       "",
       {"sessionAddExistedSync", "sessionStartWithDisplays"},
       1},
      {"an attach refused",
       {.id = "peer", .tabWindowId = 2, .display = 1, .displays = one},
       "no session",
       {"sessionAddExistedSync"},
       0},
      {"a moved tab", {.id = "peer", .tabWindowId = 2}, "", {"sessionStart"}, 0},
  };
  for (const Case& c : cases) {
    Session s;
    s.core.answers["sessionAddExistedSync"] = Value{std::string(c.attach_answer)};
    s.start(c.args);
    EXPECT_EQ(s.ops_of({"sessionAddSync", "sessionAddExistedSync", "sessionStart",
                        "sessionStartWithDisplays"}),
              c.ops)
        << c.name;
    EXPECT_EQ(s.ffi->ffiModel()->pi.currentDisplay, c.current_display) << c.name;
    EXPECT_EQ(s.ffi->id,
              c.ops.size() > 1 || c.ops == std::vector<std::string>{"sessionStart"} ? "peer" : "")
        << c.name;
  }
}

TEST(SessionStart, KindFlagsAreTestedInOrder) {
  Session s;
  s.start({.id = "peer", .isFileTransfer = true, .isViewCamera = true});
  EXPECT_EQ(s.ffi->connType, ConnType::fileTransfer);
  EXPECT_EQ(FFI::tag(ConnType::fileTransfer, "peer"), "ft_peer");
  EXPECT_EQ(FFI::tag(ConnType::viewCamera, "peer"), "peer");
  EXPECT_EQ(FFI::tag(ConnType::terminal, "peer"), "terminal_peer");
  EXPECT_EQ(s.ffi->canvasModel()->id, "") << "only a desktop session names the canvas";
}

// Every rgba item ends with the frame given back, drawn or not.
TEST(SessionFrames, EachRgbaItemIsGivenBackOnce) {
  struct Case {
    const char* name;
    bool peer_info;
    std::vector<Value> before;
    std::int64_t display;
    std::uint64_t size;
    std::vector<std::string> ops;
    std::uint64_t drawn;
  };
  const std::vector<std::string> asked{"sessionGetRgbaSize", "sessionNextRgba"},
      given{"sessionNextRgba"};
  const Case cases[] = {
      {"a whole frame", true, {}, 0, 32, asked, 1},
      {"no frame", true, {}, 0, 0, asked, 0},
      {"a short frame", true, {}, 1, 16, asked, 0},
      {"index 7 of 2 displays", true, {}, 7, 32, given, 0},
      {"display 16 before peer_info", false, {}, 16, 32, given, 0},
      {"display 15 before peer_info", false, {}, 15, 32, asked, 0},
      {"after close", true, {event("close")}, 0, 32, given, 0},
      {"a negative display", true, {}, -1, 32, {}, 0},
  };
  for (const Case& c : cases) {
    Session s;
    s.core.pixels.assign(32, 0x7F);
    s.core.answers["sessionGetRgbaSize"] = Value{static_cast<std::int64_t>(c.size)};
    s.start();
    if (c.peer_info) s.push(kTwoDisplays);
    for (const Value& v : c.before) s.push(v);
    s.push(rgba(c.display));
    EXPECT_EQ(s.ops_of({"sessionGetRgbaSize", "sessionNextRgba"}), c.ops) << c.name;
    if (c.display >= 0 && c.display < kMaxDisplays) {
      EXPECT_EQ(s.ffi->imageModel()->source().frames(static_cast<int>(c.display)), c.drawn)
          << c.name;
    }
    EXPECT_EQ(s.ffi->imageModel()->hasImage(), c.drawn > 0) << c.name;
  }
}

TEST(SessionFrames, TheFirstFrameClosesTheWaitingDialogOnce) {
  Session s;
  ASSERT_TRUE(s.t->show());
  s.core.pixels.assign(32, 0x7F);
  s.start();
  s.push(kTwoDisplays);
  s.push(
      R"({"name":"msgbox","type":"success","title":"Successful","text":"Connected, waiting for image...","link":""})");
  ui_core::OverlayDialogManager& dialogs = s.ffi->dialogs();
  const QString tag = s.ffi->session().toString(QUuid::WithoutBraces) + "-waiting-for-image";
  ASSERT_TRUE(process_until([&] { return dialogs.find(tag) != nullptr; }));
  EXPECT_EQ(s.count("sessionOnWaitingForImageDialogShow"), 1u);
  // A short frame draws nothing: the dialog stays.
  s.core.answers["sessionGetRgbaSize"] = Value{std::int64_t{16}};
  s.push(rgba(0));
  EXPECT_TRUE(dialogs.find(tag) && !dialogs.find(tag)->closing());
  EXPECT_TRUE(s.ffi->ffiModel()->waitForFirstImage);
  s.core.answers["sessionGetRgbaSize"] = Value{std::int64_t{32}};
  s.push(rgba(0));
  EXPECT_TRUE(process_until([&] { return !dialogs.find(tag) || dialogs.find(tag)->closing(); }));
  EXPECT_FALSE(s.ffi->ffiModel()->waitForFirstImage);
  EXPECT_FALSE(s.ffi->ffiModel()->waitForImageDialogShown);
  // The empty OS password of the dialog's timer is not typed once a frame came.
  s.clock.advance(2000);
  EXPECT_EQ(s.count("sessionInputOsPassword"), 0u);
}

TEST(SessionFrames, TheWaitingDialogTypesTheEmptyPasswordWhenNoFrameCame) {
  Session s;
  ASSERT_TRUE(s.t->show());
  s.start();
  s.push(
      R"({"name":"msgbox","type":"success","title":"Successful","text":"Connected, waiting for image...","link":""})");
  s.clock.advance(1499);
  EXPECT_EQ(s.count("sessionInputOsPassword"), 0u);
  s.clock.advance(1);
  EXPECT_EQ(s.count("sessionInputOsPassword"), 1u);
}

TEST(SessionClose, ClearsTheModelsAndClosesTheNativeSessionOnlyWhenAsked) {
  for (bool close_session : {false, true}) {
    Session s;
    s.start();
    s.push(kTwoDisplays);
    s.push(R"({"name":"permission","keyboard":"true"})");
    QFuture<void> closed = s.ffi->close(close_session);
    ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
    EXPECT_TRUE(s.ffi->closed);
    EXPECT_EQ(s.ffi->id, "");
    EXPECT_TRUE(s.ffi->ffiModel()->pi.displays.empty());
    EXPECT_TRUE(s.ffi->ffiModel()->permissions.isEmpty());
    EXPECT_EQ(s.count("sessionClose"), close_session ? 1u : 0u);
    // Items after the close: frames still given back, events ignored.
    s.push(rgba(0));
    s.push(kTwoDisplays);
    EXPECT_EQ(s.ops_of({"sessionGetRgbaSize", "sessionNextRgba"}),
              std::vector<std::string>{"sessionNextRgba"});
    EXPECT_TRUE(s.ffi->ffiModel()->pi.displays.empty());
  }
}

// What the later models get, by model, method and event name.
TEST(SessionDispatch, OneHandlerForEachNameOfTheTable) {
  Session s;
  const QStringList names{"msgbox",
                          "toast",
                          "set_multiple_windows_session",
                          "peer_info",
                          "sync_peer_info",
                          "sync_platform_additions",
                          "connection_ready",
                          "switch_display",
                          "cursor_id",
                          "cursor_position",
                          "clipboard",
                          "permission",
                          "chat_client_mode",
                          "chat_server_mode",
                          "terminal_response",
                          "file_dir",
                          "empty_dirs",
                          "job_progress",
                          "job_done",
                          "job_error",
                          "override_file_confirm",
                          "load_last_job",
                          "update_folder_files",
                          "add_connection",
                          "on_client_remove",
                          "update_quality_status",
                          "update_block_input_state",
                          "update_privacy_mode",
                          "show_elevation",
                          "cancel_msgbox",
                          "switch_back",
                          "portable_service_running",
                          "on_url_scheme_received",
                          "on_voice_call_waiting",
                          "on_voice_call_started",
                          "on_voice_call_closed",
                          "on_voice_call_incoming",
                          "update_voice_call_state",
                          "fingerprint",
                          "sync_peer_hash_password_to_personal_ab",
                          "cm_file_transfer_log",
                          "sync_peer_option",
                          "follow_current_display",
                          "use_texture_render",
                          "selected_files",
                          "send_emptry_dirs",
                          "record_status",
                          "printer_request",
                          "screenshot",
                          "exit_relative_mouse_mode"};
  const QHash<QString, FfiModel::Handler>& handlers = s.ffi->ffiModel()->handlers();
  EXPECT_EQ(handlers.size(), names.size());
  for (const QString& n : names) EXPECT_TRUE(handlers.contains(n)) << n.toStdString();
}

TEST(SessionDispatch, FlagsPermissionsAndTheClipboardFollowTheirRules) {
  Session s;
  s.start();
  s.push(R"({"name":"connection_ready","secure":"yes","direct":"true"})");
  FfiModel& m = *s.ffi->ffiModel();
  EXPECT_EQ(m.secure, std::optional<bool>(false));
  EXPECT_EQ(m.direct, std::optional<bool>(true));
  EXPECT_EQ(m.cachedPeerData.streamType, "");
  s.push(R"({"name":"permission","keyboard":"false","clipboard":"yes","audio":"true","":"true"})");
  EXPECT_FALSE(m.keyboard());
  EXPECT_EQ(m.permissions.value("clipboard", true), false);
  EXPECT_EQ(m.permissions.value("audio"), true);
  EXPECT_FALSE(m.permissions.contains(""));
  EXPECT_EQ(m.cachedPeerData.permissions, m.permissions);

  auto clip = [](const QString& content) {
    return event(
        QString::fromUtf8(QJsonDocument(QJsonObject{{"name", "clipboard"}, {"content", content}})
                              .toJson(QJsonDocument::Compact)));
  };
  const QString limit(kMaxClipboardBytes, u'a');
  s.push(clip(limit));
  s.push(clip(limit + u'a'));
  // The limit counts the UTF-8 bytes: an "é" is two.
  s.push(clip(QString(kMaxClipboardBytes / 2, QChar(0xE9)) + u'a'));
  s.push(R"({"name":"clipboard","content":7})");
  auto& texts = s.t->services.clipboard.texts;
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].size(), kMaxClipboardBytes);
}

TEST(SessionDispatch, LaterModelsGetTheirEventsInTheProcessesThatTakeThem) {
  struct Case {
    const char* app_type;
    const char* event;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"remote", R"({"name":"sync_peer_hash_password_to_personal_ab","id":"a","hash":"h"})", {}},
      {"main",
       R"({"name":"sync_peer_hash_password_to_personal_ab","id":"a","hash":"h"})",
       {"AbModel.changePersonalHashPassword:sync_peer_hash_password_to_personal_ab"}},
      {"main", R"({"name":"sync_peer_hash_password_to_personal_ab","id":"a"})", {}},
  };
  for (const Case& c : cases) {
    Session s(c.app_type);
    std::vector<std::string> seen;
    s.ffi->setSideModels(std::make_unique<RecordingSide>(&seen));
    s.start();
    s.push(c.event);
    EXPECT_EQ(seen, c.seen) << c.app_type << " " << c.event;
  }
}

TEST(SessionDispatch, BadEventsAreLoggedShortAndRedactedAndSecretsNever) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  {
    Session s;
    s.start();
    s.push(R"({"name":"peer_info","password":"hunter2")");
    s.push("[1,2]");
    s.push(QString(R"({"name":"x","v":")") + QString(1000, u'z') + "\"");
    s.push(R"({"name":"send_emptry_dirs"})");
    s.push(R"({"name":"send_empty_dirs"})");
    s.push(R"({"name":"clipboard","content":"the user's own words"})");
    s.ffi->login("root", "os-secret-1", "peer-secret-2", true);
    s.ffi->send2FA("246810", false);
    EXPECT_TRUE(sink->contains("json.decode fail1(): "));
    EXPECT_TRUE(sink->contains("not a JSON object, [1,2]"));
    EXPECT_TRUE(sink->contains("Event is not handled in the fixed branch: send_empty_dirs"));
    EXPECT_FALSE(sink->contains("send_emptry_dirs"));
    for (const char* secret :
         {"hunter2", "the user's own words", "os-secret-1", "peer-secret-2", "246810"})
      EXPECT_FALSE(sink->contains(secret)) << secret;
    for (const auto& e : sink->entries())
      if (e.message.find("zzz") != std::string::npos) {
        EXPECT_LT(e.message.size(), 256u + 80u) << e.message;
      }
    EXPECT_EQ(s.ffi->ffiModel()->pi.displays.size(), 0u);
  }
  jvq_common::log::install_sink(nullptr, true);
}

TEST(SessionDispatch, ACachedTakeoverReplaysThePeerAndItsCursor) {
  Session s;
  CachedPeerData data;
  data.peerInfo = QJsonDocument::fromJson(kTwoDisplays).object();
  data.permissions = {{"keyboard", false}};
  data.secure = true;
  data.streamType = "tcp";
  data.lastCursorId = QJsonObject{{"id", "42"}};
  const std::optional<CachedPeerData> back = CachedPeerData::fromString(data.toString());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toString(), data.toString());
  for (const char* bad : {"", "[]", R"({"permissions":{"keyboard":"no"}})", R"({"secure":"true"})",
                          R"({"peerInfo":1})"})
    EXPECT_FALSE(CachedPeerData::fromString(bad)) << bad;

  s.start({.id = "peer", .tabWindowId = 9, .display = 0, .displays = QList<std::int32_t>{0}});
  std::vector<QJsonObject> asked;
  s.ffi->askCachedData = [&](std::int64_t window, const QJsonObject& arg) {
    EXPECT_EQ(window, 9);
    asked.push_back(arg);
    return QtFuture::makeReadyFuture(std::optional<QString>(data.toString()));
  };
  s.push(R"({"name":"noop"})");
  ASSERT_TRUE(process_until([&] { return s.ffi->cursorModel()->id == "42"; }));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (QJsonObject{{"id", "peer"}, {"close", false}}));
  EXPECT_EQ(s.ffi->ffiModel()->pi.displays.size(), 2u);
  EXPECT_FALSE(s.ffi->ffiModel()->keyboard());
  EXPECT_EQ(s.ffi->ffiModel()->cachedPeerData.streamType, "tcp");
  EXPECT_TRUE(process_until([&] { return s.count("sessionRequestNewDisplayInitMsgs") == 1; }));
  s.push(R"({"name":"noop"})");
  EXPECT_EQ(asked.size(), 1u) << "asked once a stream";
}

}  // namespace
}  // namespace ui_models

namespace ui_models {
namespace {

struct RecordingTerminal : TerminalModel {
  int responses = 0, disposed = 0;
  bool open = false;
  std::vector<bool> opens;
  void handleTerminalResponse(const QJsonObject&) override { ++responses; }
  QFuture<void> openTerminal(bool force) override {
    opens.push_back(force);
    return QtFuture::makeReadyFuture();
  }
  bool opened() const override { return open; }
  void dispose() override { ++disposed; }
};

// The peer's information opens every registered terminal, again by force where the
// terminal was open (a reconnection).
TEST(SessionTerminals, PeerInfoOpensEachRegisteredTerminalForcedWhereOpen) {
  Session s;
  s.start({.id = "peer", .isTerminal = true});
  RecordingTerminal one, two;
  two.open = true;
  s.ffi->registerTerminalModel(1, &one);
  s.ffi->registerTerminalModel(2, &two);
  s.push(R"({"name":"peer_info","version":"1.3.0","platform":"Linux","displays":"[]"})");
  EXPECT_EQ(one.opens, std::vector<bool>{false});
  EXPECT_EQ(two.opens, std::vector<bool>{true});
  EXPECT_EQ(s.ffi->terminalModel(2), &two);
  EXPECT_EQ(s.ffi->terminalModel(3), nullptr);
}

TEST(SessionTerminals, ResponsesReachOnlyARegisteredTerminalAndCloseDisposesThem) {
  Session s;
  s.start({.id = "peer", .isTerminal = true});
  RecordingTerminal three, four;
  s.ffi->registerTerminalModel(3, &three);
  s.ffi->registerTerminalModel(4, &four);
  s.ffi->unregisterTerminalModel(4);
  // The id is a whole number or a text holding one; 4 is gone, 5 never was.
  for (const char* id : {"3", "4", "5", "3.5", R"("3")", R"(" 3 ")", R"("3.0")", R"("x3")", R"("4")", "4294967299",
                         R"("4294967299")", "null", "[3]"})
    s.push(QStringLiteral(R"({"name":"terminal_response","terminal_id":%1})").arg(QLatin1String(id)));
  EXPECT_EQ(three.responses, 3);
  EXPECT_EQ(four.responses, 0);
  QFuture<void> closed = s.ffi->close();
  ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
  EXPECT_EQ(three.disposed, 1);
  EXPECT_EQ(four.disposed, 0);
}

// A display to reopen after a reconnection is forgotten at the first frame, and applied
// only when the peer has it.
TEST(SessionFrames, APendingDisplayOutsideTheListIsForgottenAtTheFirstFrame) {
  for (int pending : {3, 1, -1}) {
    Session s;
    s.core.pixels.assign(32, 0x7F);
    s.core.answers["sessionGetRgbaSize"] = Value{std::int64_t{32}};
    s.start();
    s.push(kTwoDisplays);
    s.ffi->ffiModel()->pendingMonitorRestore = pending;
    const std::size_t switches = s.count("sessionSwitchDisplay");
    s.push(rgba(0));
    EXPECT_FALSE(s.ffi->ffiModel()->pendingMonitorRestore) << pending;
    EXPECT_EQ(s.count("sessionSwitchDisplay"), switches + (pending == 3 ? 0 : 1)) << pending;
    if (pending != 3) {
      EXPECT_EQ(s.ffi->ffiModel()->pi.currentDisplay, pending);
    }
    EXPECT_FALSE(s.ffi->ffiModel()->selectedMonitor) << "a restore is not the user's choice";
  }
}

// A moved tab's container shows the pictures its first window left as soon as the cached
// data came, before a frame of its own and without the waiting box; they are taken once.
TEST(SessionFrames, ATakeoverShowsThePicturesTheFirstWindowLeft) {
  Session s;
  s.startPictured(kTwoDisplays);
  const QImage shown = s.ffi->imageModel()->source().image(0);
  ASSERT_FALSE(shown.isNull());
  s.ffi->leaveHeldFrames();

  CachedPeerData data;
  data.peerInfo = QJsonDocument::fromJson(kTwoDisplays).object();
  auto take = [&](std::size_t refreshes) {
    auto taker = std::make_shared<FFI>(*s.t->w, s.ffi->session());
    taker->askCachedData = [&](std::int64_t, const QJsonObject&) {
      return QtFuture::makeReadyFuture(std::optional<QString>(data.toString()));
    };
    taker->start({.id = "peer", .tabWindowId = 9});
    const auto starts = s.core.calls_of("sessionStart");
    EXPECT_TRUE(core_abi::post_ok(s.core.streams.at(starts.back().window), event(R"({"name":"noop"})")));
    EXPECT_TRUE(process_until([&] { return s.count("sessionRequestNewDisplayInitMsgs") == refreshes; }));
    return taker;
  };
  std::shared_ptr<FFI> taker = take(1);
  const bridge::FrameSource& source = taker->imageModel()->source();
  EXPECT_EQ(source.frames(0), 1u);
  EXPECT_EQ(source.image(0).cacheKey(), shown.cacheKey()) << "the first window's picture";
  EXPECT_TRUE(taker->imageModel()->hasImage());
  EXPECT_FALSE(taker->ffiModel()->waitForFirstImage) << "the first-image steps ran";
  EXPECT_EQ(s.count("sessionOnWaitingForImageDialogShow"), 0u) << "no waiting box for a picture at hand";
  taker.reset();
  // Taken once: a second takeover waits for its own frame, under the waiting box.
  taker = take(2);
  EXPECT_EQ(taker->imageModel()->source().frames(0), 0u);
  EXPECT_EQ(s.count("sessionOnWaitingForImageDialogShow"), 1u);
}

TEST(SessionDispatch, ACachedTakeoverWithoutACursorLeavesTheCursorAlone) {
  Session s;
  CachedPeerData data;
  data.peerInfo = QJsonDocument::fromJson(kTwoDisplays).object();
  s.start({.id = "peer", .tabWindowId = 9});
  bool asked = false;
  s.ffi->askCachedData = [&](std::int64_t, const QJsonObject& arg) {
    asked = true;
    EXPECT_EQ(arg.value("close"), QJsonValue(true)) << "a moved tab lets its first window go";
    return QtFuture::makeReadyFuture(std::optional<QString>(data.toString()));
  };
  s.ffi->cursorModel()->id = "7";
  s.push(R"({"name":"noop"})");
  ASSERT_TRUE(process_until([&] { return s.ffi->ffiModel()->pi.displays.size() == 2; }));
  EXPECT_TRUE(asked);
  EXPECT_EQ(s.ffi->cursorModel()->id, "7");
  EXPECT_TRUE(s.ffi->ffiModel()->cachedPeerData.lastCursorId.isEmpty());
}

}  // namespace
}  // namespace ui_models

namespace ui_models {
namespace {

TEST(SessionInput, MoveMouseSendsWholePixelsOnlyWithTheKeyboardOutsideACameraView) {
  struct Case {
    const char* name;
    bool camera;
    const char* permission;
    double x, y;
    std::vector<std::string> sent;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"granted", false, nullptr, 10.9, -3.2, {R"({"x":"10","y":"-3"})"}},
      {"keyboard refused", false, R"({"name":"permission","keyboard":"false"})", 1, 1, {}},
      {"a camera view", true, nullptr, 1, 1, {}},
      {"nan", false, nullptr, nan, 1, {}},
      {"beyond any screen", false, nullptr, 1e300, 1, {}},
  };
  for (const Case& c : cases) {
    Session s;
    s.start({.id = "peer", .isViewCamera = c.camera});
    if (c.permission) s.push(c.permission);
    QFuture<void> sent = s.ffi->inputModel()->moveMouse(c.x, c.y);
    EXPECT_TRUE(process_until([&] { return sent.isFinished(); })) << c.name;
    std::vector<std::string> msgs;
    for (const auto& call : s.core.calls_of("sessionSendMouse")) msgs.push_back(call.text(1));
    EXPECT_EQ(msgs, c.sent) << c.name;
  }
}

}  // namespace
}  // namespace ui_models
