// The terminal page drawn as a person sees it: the 16 colours, the 256-colour cube and
// true colour, bold, italic, underline, strike and reverse text, CJK and emoji across two
// cells, a selection, the cursor, and a full-screen program on the alternate screen
// (build/ui-screenshots/terminal/ when QUILLON_UI_SCREENSHOTS is set).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "ui_core/services.hpp"
#include "ui_core/timers.hpp"
#include "ui_core_testing.hpp"
#include "view_testing.hpp"
#include "ui_terminal/terminal_module.hpp"
#include "ui_terminal/terminal_view.hpp"

// fontconfig keeps the configuration it parsed for the first text until the process ends,
// which LeakSanitizer reports as a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_terminal {
namespace {

using ui_core::testing::process_until;

constexpr const char* kRootQml = R"(
import QtQuick
import QtQuick.Window
import Quillon.Terminal
Window {
  width: 820; height: 470; visible: true
  property alias page: page
  TerminalPageView { id: page; anchors.fill: parent }
}
)";

struct Page {
  struct App {
    App() { ui_core::testing::gui_app(); }
  } app;  // before the engine
  CorvellaTerminal terminal;
  TerminalSelection selection;
  ui_core::QtTimerFactory timers;
  ui_core::RecordingClipboard clipboard;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  TerminalView* view = nullptr;
  int frames = 0;

  ::testing::AssertionResult open() {
    register_terminal_module();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(kRootQml, QUrl("qrc:/test/terminal.qml"));
    window.reset(qobject_cast<QQuickWindow*>(c.create()));
    if (!window) return ::testing::AssertionFailure() << c.errorString().toStdString();
    view = window->property("page").value<QQuickItem*>()->findChild<TerminalView*>("terminalView");
    if (!view) return ::testing::AssertionFailure() << "no view";
    view->onFrame = [this] { ++frames; };
    view->setServices(timers, clipboard);
    view->attach(&terminal, &selection);
    view->forceActiveFocus();
    if (!process_until([&] { return window->isExposed() && frames > 0; }))
      return ::testing::AssertionFailure() << "no frame";
    return ::testing::AssertionSuccess();
  }
  ~Page() {
    if (view) view->attach(nullptr, nullptr);
    window.reset();
  }
  void shot(const QString& name) {
    const int before = frames;
    view->update();
    process_until([&] { return frames > before; }, std::chrono::seconds(5));
    ui_core::testing::save_screenshot(window.get(), "terminal/" + name);
  }
};

std::string colours() {
  std::string s = "\x1b[0m16 colours:\r\n";
  for (int i = 30; i <= 37; ++i) s += "\x1b[" + std::to_string(i) + "m fg" + std::to_string(i);
  s += "\x1b[0m\r\n";
  for (int i = 90; i <= 97; ++i) s += "\x1b[" + std::to_string(i) + "m fg" + std::to_string(i);
  s += "\x1b[0m\r\n";
  for (int i = 40; i <= 47; ++i) s += "\x1b[" + std::to_string(i) + "m bg" + std::to_string(i) + " ";
  s += "\x1b[0m\r\n";
  for (int i = 100; i <= 107; ++i) s += "\x1b[30;" + std::to_string(i) + "m bg" + std::to_string(i);
  s += "\x1b[0m\r\n256 colours:\r\n";
  for (int row = 0; row < 6; ++row) {
    for (int i = 0; i < 36; ++i) s += "\x1b[48;5;" + std::to_string(16 + row * 36 + i) + "m  ";
    s += "\x1b[0m\r\n";
  }
  for (int i = 232; i <= 255; ++i) s += "\x1b[48;5;" + std::to_string(i) + "m   ";
  s += "\x1b[0m\r\ntrue colour:\r\n";
  for (int i = 0; i < 72; ++i) {
    const int r = 255 - i * 255 / 71, g = i * 255 / 71, b = i < 36 ? i * 7 : (71 - i) * 7;
    s += "\x1b[48;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) + "m ";
  }
  s += "\x1b[0m\r\n\x1b[38;2;255;160;60morange truecolour text\x1b[0m  \x1b[38;5;141mcolour 141\x1b[0m\r\n";
  s += "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munderline\x1b[0m \x1b[9mstrike\x1b[0m "
       "\x1b[7mreverse\x1b[0m \x1b[1;3;4;31mbold italic underlined red\x1b[0m \x1b[2mdim\x1b[0m\r\n$ ";
  return s;
}

TEST(TerminalViewShots, ColoursAndAttributes) {
  Page p;
  ASSERT_TRUE(p.open());
  p.terminal.write(colours());
  p.shot("colours-and-attributes");
  EXPECT_EQ(p.view->scrollTop(), p.view->scrollExtent()) << "output shows its newest lines";
}

TEST(TerminalViewShots, WideCharactersEmojiAndASelection) {
  Page p;
  ASSERT_TRUE(p.open());
  p.terminal.write(
      "$ cat greetings.txt\r\n"
      "中文字符: 你好，世界！  日本語: こんにちは  한국어: 안녕하세요\r\n"
      "emoji: \xF0\x9F\x98\x80 \xF0\x9F\x9A\x80 \xF0\x9F\x91\x8D \xE2\x9C\x85 \xF0\x9F\x8E\x89 end\r\n"
      "box: \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90 arrows \xE2\x86\x90\xE2\x86\x92 "
      "accents: caf\xC3\xA9 na\xC3\xAFve\r\n"
      "an ordinary line of text with some words to select\r\n"
      "$ ");
  const int first = p.terminal.lineCount() - p.terminal.viewHeight();
  p.selection.select({3, first + 1}, {20, first + 4});
  p.shot("wide-emoji-selection");
  EXPECT_TRUE(p.terminal.selectedText(p.selection).contains("こんにちは"));
  p.window->contentItem()->forceActiveFocus();
  p.shot("wide-emoji-selection-unfocused");
}

TEST(TerminalViewShots, AFullScreenProgramOnTheAlternateScreen) {
  Page p;
  ASSERT_TRUE(p.open());
  for (int i = 0; i < 40; ++i) p.terminal.write("scrollback line " + std::to_string(i) + "\r\n");
  const int cols = p.terminal.viewWidth(), rows = p.terminal.viewHeight();
  std::string s = "\x1b[?1049h\x1b[H\x1b[2J\x1b[?25l";
  s += "\x1b[1;1H\x1b[30;46m" + std::string(static_cast<std::size_t>(cols), ' ');
  s += "\x1b[1;2H top - 12:00:01 up 3 days,  load average: 0.12, 0.08, 0.05\x1b[0m";
  s += "\x1b[3;1H\x1b[1m  PID USER      %CPU  %MEM COMMAND\x1b[0m";
  const char* procs[] = {"  101 root       3.2   1.1 sshd", "  202 me        12.5   4.0 vim", "  303 me         0.3   0.2 bash"};
  for (int i = 0; i < 3; ++i) s += "\x1b[" + std::to_string(4 + i) + ";1H" + procs[i];
  s += "\x1b[8;4H\xE2\x94\x8C" + [&] {
    std::string line;
    for (int i = 0; i < 30; ++i) line += "\xE2\x94\x80";
    return line;
  }() + "\xE2\x94\x90";
  s += "\x1b[9;4H\xE2\x94\x82\x1b[33m  a box drawn by the program \x1b[0m\xE2\x94\x82";
  s += "\x1b[10;4H\xE2\x94\x94" + [&] {
    std::string line;
    for (int i = 0; i < 30; ++i) line += "\xE2\x94\x80";
    return line;
  }() + "\xE2\x94\x98";
  s += "\x1b[" + std::to_string(rows) + ";1H\x1b[7m q quit  h help \x1b[0m";
  p.terminal.write(s);
  ASSERT_TRUE(p.terminal.isUsingAltBuffer());
  EXPECT_EQ(p.view->scrollExtent(), 0);
  EXPECT_FALSE(p.view->scrollTo(0));
  p.shot("alternate-screen");
}

}  // namespace
}  // namespace ui_terminal
