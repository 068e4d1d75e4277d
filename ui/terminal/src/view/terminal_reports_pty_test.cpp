// What a program on a real pseudo-terminal reads when the user clicks, drags, turns the
// wheel and pastes in the terminal's view: the loopback peer's shell runs the raw-mode
// logger (testing/stdin_log.py) with the mouse and paste modes of each case, and the bytes
// it logged are compared with the reports of the mode and encoding, byte for byte (NUL for
// a column beyond the normal encoding, U+014C for column 300 in UTF-8, the urxvt wheel), and
// with a paste that holds ESC and C1 controls arriving bracketed without them.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyleHints>

#include <fstream>
#include <sstream>

#include "loopback_terminal.hpp"

namespace ui_terminal {
namespace reports_pty_test {

using testing::LoopbackTerminal;
using ui_core::testing::process_until;

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The logger's file: its lines joined.
std::string logged(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string all, line;
  while (std::getline(in, line)) all += line;
  return all;
}

// The view of a loopback terminal wide enough for column 300, and the user's hand on it.
struct Reports : LoopbackTerminal {
  Reports() {
    page->shown();
    show_view(QSize(800, 420));
    // 28 pixels of padding, then 310 cells.
    const QSize wide(static_cast<int>(std::ceil(28 + 310 * view->cellWidth())), 420);
    window()->resize(wide);
    view->setSize(wide);
    EXPECT_TRUE(process_until([&] { return view->terminal()->viewWidth() >= 300; }));
    EXPECT_TRUE(process_until([&] { return page->model().opened(); }, std::chrono::seconds(20)));
  }
  QQuickWindow* window() const { return t->view.get(); }
  // The centre of a cell of the screen, in the window.
  QPointF at(TerminalCellPos c) const {
    return view->mapToScene({view->padding().left() + (c.col + 0.5) * view->cellWidth(),
                             view->padding().top() + (c.row + 0.5) * view->cellHeight()});
  }
  void mouse(QEvent::Type type, TerminalCellPos c, Qt::MouseButton button, Qt::MouseButtons held,
             Qt::KeyboardModifiers mods = {}) {
    const QPointF p = at(c);
    QMouseEvent e(type, p, window()->mapToGlobal(p), button, held, mods);
    QCoreApplication::sendEvent(window(), &e);
  }
  // As a hand does: the pointer moves there first.
  void click(TerminalCellPos c, Qt::KeyboardModifiers mods = {}) {
    mouse(QEvent::MouseMove, c, Qt::NoButton, Qt::NoButton, mods);
    mouse(QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton, mods);
    mouse(QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton, mods);
  }
  void drag(TerminalCellPos from, TerminalCellPos to) {
    mouse(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  // One notch of the wheel (up: away from the user).
  void wheel(TerminalCellPos c, bool up) {
    const QPointF p = at(c);
    QWheelEvent e(p, window()->mapToGlobal(p), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window(), &e);
  }
  void pasteShortcut(const QString& text) {
    t->services.clipboard.set_text(text);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(type, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x16"));
      QCoreApplication::sendEvent(window(), &e);
    }
  }
  // Runs the logger with `modes`, lets `act` do its part once the modes are on, ends it
  // with Ctrl+D and answers what it read.
  std::optional<std::string> read_by_program(const std::string& name, const std::string& modes,
                                             const std::function<void()>& act) {
    const std::filesystem::path log = home.path() / (name + ".hex");
    type(std::string("python3 '") + quillon_testing::source_path("ui/terminal/testing/stdin_log.py") + "' --out '" +
         log.string() + "' --modes '" + modes + "'\r");
    const QString tag = QString::fromStdString(log.filename().string());
    if (!shows(QStringLiteral("STDIN-LOG-READY ") + tag)) return std::nullopt;
    act();
    // The logger reads the reports while the view's later events are handled.
    QElapsedTimer settling;
    settling.start();
    process_until([&] { return settling.elapsed() >= 300; });
    page->model().terminal().charInput(U'd', Modifiers{.ctrl = true});
    if (!shows(QStringLiteral("STDIN-LOG-DONE ") + tag)) return std::nullopt;
    return logged(log);
  }
};

const QString kScreen = QStringLiteral("screen:\n");

TEST(TerminalLoopback, ClicksDragsAndTheWheelReachTheProgramAsTheModeAndEncodingSay) {
  Reports r;
  const TerminalCellPos cell{9, 4}, right{12, 4}, far{299, 4};
  const int notch = QGuiApplication::styleHints()->wheelScrollLines();
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    const char* modes;
    std::function<void()> act;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Press only, without modifiers; code, x and y + 32.
      {"x10", "9", [&] { r.click(cell, Qt::ShiftModifier); }, std::string("\x1b[M\x20\x2a\x25", 6)},
      {"normal", "1000", [&] { r.click(cell); }, std::string("\x1b[M\x20\x2a\x25\x1b[M\x23\x2a\x25", 12)},
      // Beyond column 223 the normal encoding has no character: NUL.
      {"normal-far", "1000", [&] { r.click(far); }, std::string("\x1b[M\x20\x00\x25\x1b[M\x23\x00\x25", 12)},
      // Column 300 in UTF-8: the character 332, U+014C (C5 8C).
      {"utf8-far", "1000,1005", [&] { r.click(far); }, "\x1b[M\x20\xc5\x8c\x25\x1b[M\x23\xc5\x8c\x25"},
      {"sgr-shift", "1000,1006", [&] { r.click(cell, Qt::ShiftModifier); }, "\x1b[<4;10;5M\x1b[<4;10;5m"},
      {"urxvt", "1000,1015", [&] { r.click(cell); }, "\x1b[32;10;5M\x1b[35;10;5M"},
      // Button events: the press, a motion report at the new cell, the release there.
      {"sgr-drag", "1002,1006", [&] { r.drag(cell, right); }, "\x1b[<0;10;5M\x1b[<32;13;5M\x1b[<0;13;5m"},
      // Any events: the moves without a button too (code 35), but the cell a press, drag or
      // release named is not reported again when the window's hover follows at the same place.
      {"any-drag", "1003,1006", [&] { r.drag(cell, right); },
       "\x1b[<35;10;5M\x1b[<0;10;5M\x1b[<32;13;5M\x1b[<0;13;5m"},
      {"any-click", "1003,1006", [&] { r.click(cell); }, "\x1b[<35;10;5M\x1b[<0;10;5M\x1b[<0;10;5m"},
      {"any-hover", "1003,1006", [&] { r.mouse(QEvent::MouseMove, right, Qt::NoButton, Qt::NoButton); },
       "\x1b[<35;13;5M"},
      // The wheel on the alternate screen: one report per line a notch scrolls.
      {"urxvt-wheel", "1049,1000,1015", [&] { r.wheel(cell, true); }, times("\x1b[96;10;5M", notch)},
      {"sgr-wheel", "1049,1000,1006", [&] { r.wheel(cell, false); }, times("\x1b[<65;10;5M", notch)},
      {"normal-wheel", "1049,1000", [&] { r.wheel(far, true); }, times(std::string("\x1b[M\x60\x00\x25", 6), notch)},
      // No mouse mode: the arrow keys.
      {"arrows", "1049", [&] { r.wheel(cell, true); }, times("\x1b[A", notch)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = r.read_by_program(c.name, c.modes, c.act);
    ASSERT_TRUE(read) << kScreen.toStdString() << r.lines().join('\n').toStdString();
    EXPECT_EQ(*read, hex(c.expected));
  }
}

TEST(TerminalLoopback, APasteArrivesWithoutEscAndC1ControlsBracketedWhenTheProgramAsks) {
  Reports r;
  // ESC would end the bracket early ("\x1b[201~"); U+009B is CSI and U+0085 NEL, C1 controls.
  const QString text = QStringLiteral("a\x1b[201~b") + QChar(0x9b) + QStringLiteral("c") + QChar(0x85) +
                       QStringLiteral("d\u00e9\n");
  const std::string clean = "a[201~bcd\xc3\xa9\n";
  struct Case {
    const char* name;
    const char* modes;
    bool byModel;  // the page's paste (the model's), else the view's paste shortcut
    std::string expected;
  };
  for (const Case& c : {Case{"bracketed", "2004", false, "\x1b[200~" + clean + "\x1b[201~"},
                        Case{"bracketed-model", "2004", true, "\x1b[200~" + clean + "\x1b[201~"},
                        Case{"plain", "", false, clean}}) {
    SCOPED_TRACE(c.name);
    const auto read = r.read_by_program(c.name, c.modes, [&] {
      if (c.byModel)
        (void)r.page->model().pasteText(text);
      else
        r.pasteShortcut(text);
    });
    ASSERT_TRUE(read) << kScreen.toStdString() << r.lines().join('\n').toStdString();
    EXPECT_EQ(*read, hex(c.expected));
  }
}

}  // namespace reports_pty_test
}  // namespace ui_terminal
