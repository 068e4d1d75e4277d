// The terminal page drawn as a person sees it: the 16 colours, the 256-colour cube and
// true colour, bold, italic, underline, strike and reverse text, CJK and emoji across two
// cells, a selection, the cursor, and a full-screen program on the alternate screen
// (build/ui-screenshots/terminal/ when QUILLON_UI_SCREENSHOTS is set).
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "recording_core.hpp"
#include "ui_terminal/terminal_module.hpp"
#include "ui_terminal/terminal_view.hpp"
#include "view_testing.hpp"

// fontconfig keeps the configuration it parsed for the first text until the process ends,
// which LeakSanitizer reports as a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_terminal {
namespace {

using ui_core::testing::process_until;

constexpr const char* kRootQml = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
import Quillon.Terminal
Window {
  width: 820; height: 470; visible: true
  color: UiCore.theme.background
  TerminalPageView { objectName: "terminalPage"; anchors.fill: parent }
}
)";

// The page in a window of either look, light or dark (the terminal keeps its own colours;
// the scroll bar follows the look).
struct Page {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  CorvellaTerminal terminal;
  TerminalSelection selection;
  TerminalView* view = nullptr;
  QString look;
  int frames = 0;

  ::testing::AssertionResult open(bool product, bool dark) {
    look = QString("%1-%2").arg(product ? "vqk" : "classic", dark ? "dark" : "light");
    core.answers["mainGetLocalOption:vqk-classic-ui"] =
        ui_abi::Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    register_terminal_module();
    t = std::make_unique<ui_core::testing::TestWindow>("terminal", 3);
    if (!t->show(kRootQml)) return ::testing::AssertionFailure() << "no window";
    view = qobject_cast<TerminalView*>(ui_core::testing::shown_item(t->view.get(), "terminalView"));
    if (!view) return ::testing::AssertionFailure() << "no view";
    view->onFrame = [this] { ++frames; };
    view->setServices(t->w->timers(), t->services.clipboard);
    view->attach(&terminal, &selection);
    view->forceActiveFocus();
    if (!process_until([&] { return frames > 0; }))
      return ::testing::AssertionFailure() << "no frame";
    return ::testing::AssertionSuccess();
  }
  ~Page() {
    if (view) view->attach(nullptr, nullptr);
    t.reset();
  }
  void shot(const QString& name) {
    const int before = frames;
    view->update();
    process_until([&] { return frames > before; }, std::chrono::seconds(5));
    ui_core::testing::save_settled_screenshot(t->view.get(), "terminal/" + name + "-" + look);
  }
};

// Every look, light and dark.
template <class F>
void inEachLook(F&& f) {
  for (const bool product : {true, false})
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(product ? (dark ? "vqk dark" : "vqk light")
                           : (dark ? "classic dark" : "classic light"));
      Page p;
      ASSERT_TRUE(p.open(product, dark));
      f(p);
    }
}

std::string colours() {
  std::string s = "\x1b[0m16 colours:\r\n";
  for (int i = 30; i <= 37; ++i) s += "\x1b[" + std::to_string(i) + "m fg" + std::to_string(i);
  s += "\x1b[0m\r\n";
  for (int i = 90; i <= 97; ++i) s += "\x1b[" + std::to_string(i) + "m fg" + std::to_string(i);
  s += "\x1b[0m\r\n";
  for (int i = 40; i <= 47; ++i)
    s += "\x1b[" + std::to_string(i) + "m bg" + std::to_string(i) + " ";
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
    s +=
        "\x1b[48;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) + "m ";
  }
  s += "\x1b[0m\r\n\x1b[38;2;255;160;60morange truecolour text\x1b[0m  \x1b[38;5;141mcolour "
       "141\x1b[0m\r\n";
  s += "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munderline\x1b[0m \x1b[9mstrike\x1b[0m "
       "\x1b[7mreverse\x1b[0m \x1b[1;3;4;31mbold italic underlined red\x1b[0m "
       "\x1b[2mdim\x1b[0m\r\n$ ";
  return s;
}

TEST(TerminalViewShots, ColoursAndAttributes) {
  inEachLook([](Page& p) {
    p.terminal.write(colours());
    p.shot("colours-and-attributes");
    // With scrollback, the scroll bar; scrolled up, the oldest lines.
    for (int i = 0; i < 30; ++i) p.terminal.write("more output " + std::to_string(i) + "\r\n");
    ASSERT_TRUE(process_until(
        [&] { return ui_core::testing::shown_item(p.t->view.get(), "terminalScrollBar"); }));
    EXPECT_EQ(p.view->scrollTop(), p.view->scrollExtent()) << "output shows its newest lines";
    EXPECT_TRUE(p.view->scrollTo(2));
    // The pointer over the scroll bar shows its thumb.
    QQuickItem* bar = ui_core::testing::shown_item(p.t->view.get(), "terminalScrollBar");
    QTest::mouseMove(p.t->view.get(), QPoint(100, 100));
    QTest::mouseMove(p.t->view.get(), bar->mapToScene(QPointF(bar->width() / 2, 40)).toPoint());
    process_until([&] { return bar->property("active").toBool(); }, std::chrono::seconds(2));
    QTest::qWait(250);  // the thumb's fade-in
    p.shot("scrolled-up");
  });
}

TEST(TerminalViewShots, WideCharactersEmojiAndASelection) {
  inEachLook([](Page& p) {
    p.terminal.write(
        "$ cat greetings.txt\r\n"
        "中文字符: 你好，世界！  日本語: こんにちは  한국어: 안녕하세요\r\n"
        "emoji: \xF0\x9F\x98\x80 \xF0\x9F\x9A\x80 \xF0\x9F\x91\x8D \xE2\x9C\x85 \xF0\x9F\x8E\x89 "
        "end\r\n"
        "box: \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90 arrows \xE2\x86\x90\xE2\x86\x92 "
        "accents: caf\xC3\xA9 na\xC3\xAFve\r\n"
        "an ordinary line of text with some words to select\r\n"
        "$ ");
    const int first = p.terminal.lineCount() - p.terminal.viewHeight();
    p.selection.select({3, first + 1}, {20, first + 4});
    p.shot("wide-emoji-selection");
    EXPECT_TRUE(p.terminal.selectedText(p.selection).contains("こんにちは"));
    p.view->setFocus(false);
    p.shot("wide-emoji-selection-unfocused");
  });
}

TEST(TerminalViewShots, AFullScreenProgramOnTheAlternateScreen) {
  inEachLook([](Page& p) {
    for (int i = 0; i < 40; ++i) p.terminal.write("scrollback line " + std::to_string(i) + "\r\n");
    const int cols = p.terminal.viewWidth(), rows = p.terminal.viewHeight();
    std::string s = "\x1b[?1049h\x1b[H\x1b[2J\x1b[?25l";
    s += "\x1b[1;1H\x1b[30;46m" + std::string(static_cast<std::size_t>(cols), ' ');
    s += "\x1b[1;2H top - 12:00:01 up 3 days,  load average: 0.12, 0.08, 0.05\x1b[0m";
    s += "\x1b[3;1H\x1b[1m  PID USER      %CPU  %MEM COMMAND\x1b[0m";
    const char* procs[] = {"  101 root       3.2   1.1 sshd", "  202 me        12.5   4.0 vim",
                           "  303 me         0.3   0.2 bash"};
    for (int i = 0; i < 3; ++i) s += "\x1b[" + std::to_string(4 + i) + ";1H" + procs[i];
    s += "\x1b[8;4H\xE2\x94\x8C" + [&] {
      std::string line;
      for (int i = 0; i < 30; ++i) line += "\xE2\x94\x80";
      return line;
    }() + "\xE2\x94\x90";
    s += "\x1b[9;4H\xE2\x94\x82\x1b[33m  a box drawn by the program  \x1b[0m\xE2\x94\x82";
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
    EXPECT_EQ(ui_core::testing::shown_item(p.t->view.get(), "terminalScrollBar"), nullptr);
    p.shot("alternate-screen");
  });
}

}  // namespace
}  // namespace ui_terminal
