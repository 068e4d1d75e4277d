// The terminal model against the recording core and the real emulator, on a fake clock:
// the event's fields, what is held before the terminal opens and before the view has a
// size, replayed output, time-outs, and the clipboard writes of remote programs.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "model_fixture.hpp"

namespace ui_terminal {
namespace model_test {

using testing::ModelFixture;
using testing::settle;

TEST(TerminalEventFields, FallBackAsTheEventTableSays) {
  struct Case {
    const char* event;
    int terminal, exit;
    bool success;
  };
  const Case cases[] = {
      {R"({"terminal_id":3,"exit_code":5,"success":true})", 3, 5, true},
      {R"({"terminal_id":"7","exit_code":"2","success":"TRUE"})", 7, 2, true},
      {R"({"terminal_id":"x","exit_code":"abc","success":1})", 0, 0, false},
      {R"({"terminal_id":2.5,"success":"yes"})", 0, 0, false},
      {R"({})", 0, 0, false},
      {R"({"terminal_id":null,"exit_code":[1],"success":"True"})", 0, 0, true},
  };
  for (const Case& c : cases) {
    const QJsonObject e = testing::json(QString::fromUtf8(c.event));
    EXPECT_EQ(TerminalModel::getTerminalIdFromEvt(e), c.terminal) << c.event;
    EXPECT_EQ(TerminalModel::getExitCodeFromEvt(e), c.exit) << c.event;
    EXPECT_EQ(TerminalModel::getSuccessFromEvt(e), c.success) << c.event;
  }
}

// Opens only with an answer the model takes as success; the open call carries the
// emulator's size.
TEST(TerminalOpen, OpenedFollowsTheSuccessFormsAndTheOpenCarriesTheSize) {
  struct Case {
    const char* success;
    bool opened;
  };
  const Case cases[] = {{"true", true}, {R"("TRUE")", true}, {"1", false}, {R"("no")", false}, {"null", false}};
  for (const Case& c : cases) {
    ModelFixture f;
    f.model->terminal().resize(100, 30, 8, 16);
    (void)f.model->openTerminal();
    settle();
    const auto opens = f.core.calls_of("sessionOpenTerminal");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(testing::integer(opens[0], 2), 30);  // rows
    EXPECT_EQ(testing::integer(opens[0], 3), 100);  // cols
    int told = 0;
    QObject::connect(f.model.get(), &TerminalModel::openedChanged, [&] { ++told; });
    f.event(QStringLiteral(R"({"type":"opened","terminal_id":1,"success":%1,"message":"m"})").arg(c.success));
    f.model->viewFrame();
    settle();
    EXPECT_EQ(f.model->opened(), c.opened) << c.success;
    EXPECT_EQ(told, c.opened ? 1 : 0) << c.success;
    EXPECT_EQ(f.screen().contains("Failed to open terminal: m"), !c.opened) << c.success;
    // Opened, a second open asks nothing more unless forced.
    (void)f.model->openTerminal();
    settle();
    EXPECT_EQ(f.core.calls_of("sessionOpenTerminal").size(), c.opened ? 1u : 2u) << c.success;
  }
}

TEST(TerminalOpen, ATimedOutOpenSaysSoAndALateTimeOutAfterDisposeDoesNothing) {
  ModelFixture f;
  f.core.held = {"sessionOpenTerminal"};
  QFuture<void> open = f.model->openTerminal();
  f.model->terminal().resize(80, 24, 8, 16);
  f.model->viewFrame();
  f.clock.advance(4999);
  settle();
  EXPECT_FALSE(open.isFinished());
  f.clock.advance(1);
  ASSERT_TRUE(testing::process_until([&] { return open.isFinished(); }));
  EXPECT_TRUE(f.screen().contains("Failed to open terminal: Connection timeout")) << f.screen().toStdString();
  EXPECT_FALSE(f.model->opened());

  ModelFixture g;
  g.core.held = {"sessionOpenTerminal"};
  QFuture<void> late = g.model->openTerminal();
  g.model->dispose();
  g.clock.advance(5000);
  ASSERT_TRUE(testing::process_until([&] { return late.isFinished(); }));
  EXPECT_EQ(g.screen(), "");
}

// Keys typed before the open arrive in order right after it; mouse reports are not held,
// and what is held stops at 1 MiB.
TEST(TerminalInput, HeldUntilOpenInOrderWithoutMouseReportsAndBounded) {
  ModelFixture f;
  CorvellaTerminal& t = f.model->terminal();
  t.charInput(U'l');
  t.charInput(U's');
  t.textInput("\x1b[<0;3;4M");
  t.keyInput(TerminalKey::enter);
  const std::string big(700 * 1024, 'x');
  t.textInput(big);
  t.textInput(big);  // past the bound: dropped
  t.charInput(U'z');  // still room for it
  EXPECT_TRUE(f.sent().empty());
  f.openShown();
  t.charInput(U'q');
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"l", "s", "\r", big, "z", "q"}));
  // Open, a mouse report goes at once.
  t.textInput("\x1b[<0;3;4M");
  EXPECT_EQ(f.sent().back(), "\x1b[<0;3;4M");
}

TEST(TerminalInput, SoftModifiersApplyToOneCharacterAndPasteIsBracketedWhenAsked) {
  ModelFixture f;
  f.openShown();
  int ctrlApplied = 0, altApplied = 0;
  bool ctrl = true, alt = false;
  f.model->isCtrlModifierActive = [&] { return ctrl; };
  f.model->isAltModifierActive = [&] { return alt; };
  f.model->onCtrlModifierApplied = [&] { ++ctrlApplied; };
  f.model->onAltModifierApplied = [&] { ++altApplied; };
  f.model->terminal().charInput(U'c');
  f.model->terminal().charInput(U'\u00e9');
  alt = true;
  f.model->terminal().charInput(U'a');
  f.model->terminal().keyInput(TerminalKey::up);
  ctrl = alt = false;
  (void)f.model->pasteText(QStringLiteral("ls"));
  f.event(QStringLiteral(R"({"type":"data","terminal_id":1,"data":"%1"})")
              .arg(QString::fromLatin1(QByteArray("\x1b[?2004h").toBase64())));
  (void)f.model->pasteText(QStringLiteral("ls\x1b[201~x"));
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"\x03", "\xc3\xa9", "\x1b\x01", "\x1b[A", "ls",
                                                "\x1b[200~ls[201~x\x1b[201~"}));
  EXPECT_EQ(ctrlApplied, 3);  // c, é and a: each one printable character
  EXPECT_EQ(altApplied, 1);
}

TEST(TerminalOutput, DataFormsAreShownOrDroppedAsTheyCome) {
  struct Case {
    const char* data;
    const char* shown;
  };
  const Case cases[] = {
      {R"("aGVsbG8=")", "hello"},
      {R"("not base64!")", "not base64!"},
      {R"("aGVsbG8")", "aGVsbG8"},
      {"[104,105]", "hi"},
      {"[104,256]", ""},
      {"[104,-1]", ""},
      {"[104,1.5]", ""},
      {"42", ""},
      {R"({"a":1})", ""},
  };
  for (const Case& c : cases) {
    ModelFixture f;
    f.openShown();
    f.event(QStringLiteral(R"({"type":"data","terminal_id":1,"data":%1})").arg(QString::fromUtf8(c.data)));
    EXPECT_EQ(f.screen(), QString::fromUtf8(c.shown)) << c.data;
  }
}

TEST(TerminalOutput, EventsOfOtherTerminalsOrTypesChangeNothing) {
  ModelFixture f(2);
  f.openShown();
  for (const char* e : {R"({"type":"data","terminal_id":3,"data":"aGk="})", R"({"type":"data","data":"aGk="})",
                        R"({"type":"other","terminal_id":2,"data":"aGk="})", R"({"type":7,"terminal_id":2})",
                        R"({"type":"closed","terminal_id":"3"})"})
    f.event(QString::fromUtf8(e));
  EXPECT_EQ(f.screen(), "");
  EXPECT_TRUE(f.model->opened());
}

TEST(TerminalOutput, ClosedAndErrorEventsWriteTheirLines) {
  ModelFixture f;
  f.openShown();
  int closed = 0;
  f.model->onTerminalClosed = [&] { ++closed; };
  f.event(R"({"type":"error","terminal_id":1})");
  f.event(R"({"type":"error","terminal_id":1,"message":"boom"})");
  f.event(R"({"type":"closed","terminal_id":1,"exit_code":"abc"})");
  EXPECT_EQ(f.screen(), "\nTerminal error: Unknown error\n\nTerminal error: boom\n\nTerminal closed with exit code: 0");
  EXPECT_FALSE(f.model->opened());
  EXPECT_EQ(closed, 1);
}

// Before the view has a size at most the last 8192 bytes are held, whole chunks dropped
// oldest first, and shown in order once it has.
TEST(TerminalOutput, OutputBeforeTheFirstFrameKeepsItsLastBytes) {
  struct Case {
    const char* name;
    std::vector<int> chunks;  // lines of 8 bytes each
    int first, last;
  };
  const Case cases[] = {
      {"one chunk of 20,000 bytes", {2500}, 1476, 2499},
      {"three chunks of 4,000", {500, 500, 500}, 500, 1499},
      {"small chunks", {10, 10}, 0, 19},
  };
  for (const Case& c : cases) {
    ModelFixture f;
    f.event(R"({"type":"opened","terminal_id":1,"success":true})");
    int n = 0;
    for (int lines : c.chunks) {
      QByteArray chunk;
      for (int i = 0; i < lines; ++i) chunk += QByteArray::number(n++).rightJustified(6, '0') + "\r\n";
      f.event(QStringLiteral(R"({"type":"data","terminal_id":1,"data":"%1"})").arg(QString::fromLatin1(chunk.toBase64())));
    }
    EXPECT_EQ(f.screen(), "") << c.name;
    f.model->viewFrame();
    const QStringList shown = f.screen().split(u'\n');
    EXPECT_EQ(shown.front(), QString::number(c.first).rightJustified(6, u'0')) << c.name;
    EXPECT_EQ(shown.back(), QString::number(c.last).rightJustified(6, u'0')) << c.name;
    EXPECT_EQ(shown.size(), c.last - c.first + 1) << c.name;
  }
}

// Replayed output's answers (to a cursor position query in it) are not sent; the next
// data event's are.
TEST(TerminalOutput, RepliesToReplayedOutputAreDropped) {
  const char* const opens[] = {R"(,"replay_terminal_output":true)",
                               R"(,"message":"Reconnected to existing terminal with pending output")"};
  const QString query = QString::fromLatin1(QByteArray("\x1b[6n").toBase64());
  for (const char* extra : opens) {
    ModelFixture f;
    f.openShown(QString::fromUtf8(extra));
    f.event(QStringLiteral(R"({"type":"data","terminal_id":1,"data":"%1"})").arg(query));
    EXPECT_TRUE(f.sent().empty()) << extra;
    f.event(QStringLiteral(R"({"type":"data","terminal_id":1,"data":"%1"})").arg(query));
    EXPECT_EQ(f.sent(), std::vector<std::string>{"\x1b[1;1R"}) << extra;
  }
}

TEST(TerminalResize, SentOnlyOnceOpenAndInvalidSizesIgnored) {
  ModelFixture f;
  std::vector<int> told;
  f.model->onTerminalResize = [&](int c, int r, int, int) { told = {c, r}; };
  f.model->terminal().resize(90, 20, 8, 16);
  settle();
  EXPECT_TRUE(f.core.calls_of("sessionResizeTerminal").empty());
  EXPECT_EQ(told, (std::vector<int>{90, 20}));
  f.openShown();
  f.model->terminal().resize(100, 30, 8, 16);
  f.model->terminal().resize(100, 30, 0, 16);
  settle();
  const auto resizes = f.core.calls_of("sessionResizeTerminal");
  ASSERT_EQ(resizes.size(), 1u);
  EXPECT_EQ(testing::integer(resizes[0], 2), 30);
  EXPECT_EQ(testing::integer(resizes[0], 3), 100);
}

TEST(TerminalClose, BoundedByThreeSecondsAndNothingWhenNotOpen) {
  ModelFixture f;
  (void)f.model->closeTerminal();
  settle();
  EXPECT_TRUE(f.core.calls_of("sessionCloseTerminal").empty());
  f.openShown();
  f.core.held = {"sessionCloseTerminal"};
  QFuture<void> close = f.model->closeTerminal();
  f.clock.advance(2999);
  settle();
  EXPECT_FALSE(close.isFinished());
  EXPECT_TRUE(f.model->opened());
  f.clock.advance(1);
  ASSERT_TRUE(testing::process_until([&] { return close.isFinished(); }));
  EXPECT_FALSE(f.model->opened());
  EXPECT_EQ(f.core.calls_of("sessionCloseTerminal").size(), 1u);
}

// The terminals the peer kept are asked of this same window, without the open ones,
// duplicates and ids out of range.
TEST(TerminalRestore, KeptTerminalsAreAskedOfThisWindow) {
  struct Case {
    const char* kept;
    const char* asked;
  };
  const Case cases[] = {
      {R"([3,1,2,2,0,-4,2147483648,"4",1.5])", R"({"peer_id":"peer","persistent_sessions":[3,2]})"},
      {"[1]", nullptr},
      {R"("3")", nullptr},
      {"[2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]",
       R"({"peer_id":"peer","persistent_sessions":[2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]})"},
  };
  for (const Case& c : cases) {
    ModelFixture f;
    std::vector<QString> asked;
    f.bus.set_handler(3, [&](std::int64_t caller, const QString& method, const QJsonValue& arg) {
      EXPECT_EQ(caller, 3);
      if (method == QLatin1String("restore_terminal_sessions")) asked.push_back(arg.toString());
      return QtFuture::makeReadyFuture(QJsonValue());
    });
    f.openShown(QStringLiteral(R"(,"persistent_sessions":%1)").arg(QString::fromUtf8(c.kept)));
    settle();
    EXPECT_EQ(asked, c.asked ? std::vector<QString>{QString::fromUtf8(c.asked)} : std::vector<QString>{}) << c.kept;
  }
}

// OSC 52 writes follow the option and the session's clipboard permission; a write counts
// only when the clipboard reads it back.
TEST(TerminalClipboardWrites, FollowTheOptionThePermissionAndTheClipboard) {
  struct Case {
    const char* name;
    const char* option;
    bool canAsk, permitted, refused;
    std::vector<QString> blocked, succeeded;
    QString clipboard;
  };
  const QString hello = QStringLiteral("hello");
  const Case cases[] = {
      {"allowed", "Y", true, true, false, {}, {hello}, hello},
      {"allowed, no one to ask", "Y", false, true, false, {}, {hello}, hello},
      {"unset, asked", "", true, true, false, {hello}, {}, {}},
      {"unset, no one to ask", "", false, true, false, {}, {}, {}},
      {"refused", "N", true, true, false, {}, {}, {}},
      {"the session forbids it", "Y", true, false, false, {}, {}, {}},
      {"the clipboard did not take it", "Y", true, true, true, {hello}, {}, QStringLiteral("other")},
  };
  for (const Case& c : cases) {
    ModelFixture f;
    f.core.answers["mainGetLocalOption:allow-terminal-clipboard-write"] = ui_abi::Value{std::string(c.option)};
    if (!c.permitted) f.ffi->ffiModel()->permissions.insert(QStringLiteral("clipboard"), false);
    if (c.refused) f.t->services.clipboard.taken = QStringLiteral("other");
    std::vector<QString> blocked, succeeded;
    if (c.canAsk) f.model->onClipboardWriteBlocked = [&](const QString& s) { blocked.push_back(s); };
    f.model->onClipboardWriteSucceeded = [&](const QString& s) { succeeded.push_back(s); };
    f.openShown();
    f.event(QStringLiteral(R"({"type":"data","terminal_id":1,"data":"%1"})")
                .arg(QString::fromLatin1(QByteArray("\x1b]52;c;aGVsbG8=\x07").toBase64())));
    EXPECT_EQ(blocked, c.blocked) << c.name;
    EXPECT_EQ(succeeded, c.succeeded) << c.name;
    EXPECT_EQ(f.t->services.clipboard.text(), c.clipboard) << c.name;
  }
}

TEST(TerminalDispose, LateEventsAndInputDoNothing) {
  ModelFixture f;
  f.openShown();
  int told = 0;
  QObject::connect(f.model.get(), &TerminalModel::openedChanged, [&] { ++told; });
  f.model->dispose();
  f.model->dispose();
  f.event(R"({"type":"data","terminal_id":1,"data":"aGk="})");
  f.event(R"({"type":"closed","terminal_id":1})");
  f.model->terminal().charInput(U'x');
  (void)f.model->pasteText(QStringLiteral("y"));
  EXPECT_TRUE(f.sent().empty());
  EXPECT_EQ(f.screen(), "");
  EXPECT_EQ(told, 0);
}

}  // namespace model_test
}  // namespace ui_terminal
