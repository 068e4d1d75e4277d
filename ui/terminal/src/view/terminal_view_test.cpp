#include "ui_terminal/terminal_view.hpp"

#include <gtest/gtest.h>

#include <QPainter>
#include <QQuickWindow>
#include <QTest>

#include "ui_core/services.hpp"
#include "ui_core/timers.hpp"
#include "ui_core_testing.hpp"

namespace ui_terminal {
namespace {

using ui_core::testing::process_until;

// A terminal shown in a window of its own, its output recorded.
struct Shown {
  CorvellaTerminal terminal;
  TerminalSelection selection;
  ui_core::FakeTimerFactory timers;
  ui_core::RecordingClipboard clipboard;
  std::string out;
  std::vector<std::array<int, 4>> resizes;
  std::unique_ptr<QQuickWindow> window;
  TerminalView* view = nullptr;

  // `maxLines`: the scrollback and the screen together.
  explicit Shown(QSize size = {700, 400}, int maxLines = CorvellaTerminal::kDefaultMaxLines)
      : terminal(maxLines) {
    ui_core::testing::gui_app();
    terminal.onOutput = [this](std::string_view b) { out.append(b); };
    terminal.onResize = [this](int c, int r, int w, int h) { resizes.push_back({c, r, w, h}); };
    window = std::make_unique<QQuickWindow>();
    window->resize(size);
    view = new TerminalView(window->contentItem());
    view->setSize(size);
    view->setServices(timers, clipboard);
    view->attach(&terminal, &selection);
    window->show();
    window->requestActivate();
    process_until([&] { return window->isExposed(); });
    view->forceActiveFocus();
  }
  // Just inside a cell's left edge: where a selection starts or ends before the cell.
  QPointF edge(int col, int row) const {
    return at(col, row) - QPointF(0.4 * view->cellWidth(), 0);
  }
  // The centre of a cell of the screen.
  QPointF at(int col, int row) const {
    return {view->padding().left() + (col + 0.5) * view->cellWidth(),
            view->padding().top() + (row + 0.5) * view->cellHeight()};
  }
  void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held,
             Qt::KeyboardModifiers mods = {}) {
    QMouseEvent e(type, p, window->mapToGlobal(p), button, held, mods);
    QCoreApplication::sendEvent(window.get(), &e);
  }
  void wheel(QPointF p, int angle) {
    QWheelEvent e(p, window->mapToGlobal(p), QPoint(), QPoint(0, angle), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window.get(), &e);
  }
  void lines(int n) {
    for (int i = 0; i < n; ++i) terminal.write("line " + std::to_string(i) + "\r\n");
  }
};

TEST(TerminalView, TheGridFollowsTheViewsSizeAndTheWholeRowsSitCentred) {
  struct Case {
    QSize size;
  };
  for (const QSize size : {QSize(700, 400), QSize(300, 120), QSize(1280, 771)}) {
    SCOPED_TRACE(size.width());
    Shown s(size);
    const int cols = static_cast<int>((size.width() - 28) / s.view->cellWidth());
    const int rows = static_cast<int>((size.height() - 20) / s.view->cellHeight());
    EXPECT_EQ(s.terminal.viewWidth(), cols);
    EXPECT_EQ(s.terminal.viewHeight(), rows);
    ASSERT_FALSE(s.resizes.empty());
    EXPECT_EQ(s.resizes.back()[0], cols);
    EXPECT_EQ(s.resizes.back()[1], rows);
    const QMarginsF pad = s.view->padding();
    EXPECT_DOUBLE_EQ(pad.top(), pad.bottom());
    EXPECT_NEAR(pad.top() * 2 + rows * s.view->cellHeight(), size.height(), 1e-9);
    // A taller view: more rows, once.
    const std::size_t before = s.resizes.size();
    s.view->setHeight(size.height() + 3 * s.view->cellHeight());
    EXPECT_EQ(s.terminal.viewHeight(), rows + 3);
    EXPECT_EQ(s.resizes.size(), before + 1);
  }
}

TEST(TerminalView, PaddingKeepsTheBaseUntilACellHeightFitsThenCentresTheRows) {
  struct Case {
    double height;
    std::optional<double> cell;
    QMarginsF want;
  } cases[] = {
      {510, 16, {14, 15, 14, 15}},
      {0, 16, {14, 10, 14, 10}},
      {510, std::nullopt, {14, 10, 14, 10}},
      {std::numeric_limits<double>::quiet_NaN(), 16, {14, 10, 14, 10}},
      {40, 16, {14, 12, 14, 12}},
      {30, 16, {14, 10, 14, 10}},  // 10 for the rows: none fits
      {19, 16, {14, 10, 14, 10}},  // not one whole row
      {510, 0, {14, 10, 14, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalPadding(c.height, c.cell), c.want) << c.height;
}

TEST(TerminalView, ASelectionDraggedPastTheBottomGrowsALineEvery50msUntilTheEnd) {
  Shown s;
  s.lines(60);
  ASSERT_TRUE(s.view->scrollTo(0));
  const int rows = s.terminal.viewHeight();
  const int extent = s.view->scrollExtent();
  ASSERT_GT(extent, 10);
  s.mouse(QEvent::MouseButtonPress, s.edge(0, 2), Qt::LeftButton, Qt::LeftButton);
  s.mouse(QEvent::MouseMove, s.edge(3, 5), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(s.view->scrollTop(), 0);
  EXPECT_EQ(s.terminal.selectedText(s.selection), "line 2\nline 3\nline 4\nlin");
  // Below the bottom edge: one line at once, then one per tick.
  s.mouse(QEvent::MouseMove, QPointF(s.at(2, 0).x(), s.view->height() + 4), Qt::NoButton,
          Qt::LeftButton);
  EXPECT_EQ(s.view->scrollTop(), 1);
  s.timers.advance(49);
  EXPECT_EQ(s.view->scrollTop(), 1);
  s.timers.advance(1);
  EXPECT_EQ(s.view->scrollTop(), 2);
  for (int i = 0; i < 200 && s.timers.pending() > 0; ++i) s.timers.advance(50);
  EXPECT_EQ(s.timers.pending(), 0u) << "stops at the end of the scrollback";
  EXPECT_EQ(s.view->scrollTop(), extent);
  // The selection runs to the last line shown (the empty one under the cursor).
  ASSERT_TRUE(s.selection.extent());
  EXPECT_EQ(s.selection.extent()->line, s.terminal.lineCount() - 1);
  EXPECT_TRUE(s.terminal.selectedText(s.selection).startsWith("line 2\nline 3\n"));
  EXPECT_TRUE(s.terminal.selectedText(s.selection).contains("line 59"));
  // Back inside, then above the top edge: it scrolls up until let go.
  s.mouse(QEvent::MouseMove, s.at(2, rows / 2), Qt::NoButton, Qt::LeftButton);
  s.mouse(QEvent::MouseMove, QPointF(s.at(2, 0).x(), -3), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(s.view->scrollTop(), extent - 1);
  s.timers.advance(100);
  EXPECT_EQ(s.view->scrollTop(), extent - 3);
  s.mouse(QEvent::MouseButtonRelease, QPointF(s.at(2, 0).x(), -3), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(s.timers.pending(), 0u);
  s.timers.advance(500);
  EXPECT_EQ(s.view->scrollTop(), extent - 3);
  EXPECT_FALSE(s.selection.empty());
  EXPECT_TRUE(s.terminal.selectedText(s.selection).startsWith("line 2\n"));
  EXPECT_TRUE(s.out.empty()) << "a selection sends nothing";
}

TEST(TerminalView, ADragWhileTheProgramTracksButtonsIsReportedAndSelectsNothing) {
  Shown s;
  s.terminal.write("\x1b[?1002h\x1b[?1006h");
  s.mouse(QEvent::MouseButtonPress, s.at(9, 4), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(s.out, "\x1b[<0;10;5M");
  s.mouse(QEvent::MouseMove, s.at(11, 4), Qt::NoButton, Qt::LeftButton);
  s.mouse(QEvent::MouseButtonRelease, s.at(11, 4), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(s.out, "\x1b[<0;10;5M\x1b[<32;12;5M\x1b[<0;12;5m");
  process_until([&] { return !s.selection.pointerInputSuspended(); }, std::chrono::seconds(2));
  EXPECT_FALSE(s.selection.pointerInputSuspended());
  EXPECT_TRUE(s.selection.empty());
  // Press and release alone in mode 1000 go through the terminal's own reports.
  s.out.clear();
  s.terminal.write("\x1b[?1002l\x1b[?1000h");
  s.mouse(QEvent::MouseButtonPress, s.at(0, 0), Qt::RightButton, Qt::RightButton);
  s.mouse(QEvent::MouseButtonRelease, s.at(0, 0), Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(s.out, "\x1b[<2;1;1M\x1b[<2;1;1m");
  EXPECT_TRUE(s.clipboard.texts.empty()) << "a tracked right click is the program's";
  // Press-and-release tracking hears no moves; button events a middle drag's, once per cell;
  // any events also hovering.
  s.out.clear();
  s.mouse(QEvent::MouseMove, s.at(2, 2), Qt::NoButton, Qt::NoButton);
  s.terminal.write("\x1b[?1000l\x1b[?1002h");
  s.mouse(QEvent::MouseMove, s.at(3, 2), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(s.out, "");
  s.mouse(QEvent::MouseButtonPress, s.at(3, 2), Qt::MiddleButton, Qt::MiddleButton);
  s.mouse(QEvent::MouseMove, s.at(4, 2), Qt::NoButton, Qt::MiddleButton);
  s.mouse(QEvent::MouseMove, s.at(4, 2) + QPointF(1, 0), Qt::NoButton, Qt::MiddleButton);
  s.mouse(QEvent::MouseButtonRelease, s.at(4, 2), Qt::MiddleButton, Qt::NoButton);
  EXPECT_EQ(s.out, "\x1b[<1;4;3M\x1b[<33;5;3M\x1b[<1;5;3m");
  s.out.clear();
  s.terminal.write("\x1b[?1002l\x1b[?1003h");
  s.mouse(QEvent::MouseMove, s.at(6, 3), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(s.out, "\x1b[<35;7;4M");
  // The cell a drag ended in is not reported again by the hover that follows there.
  s.out.clear();
  s.mouse(QEvent::MouseButtonPress, s.at(6, 3), Qt::LeftButton, Qt::LeftButton);
  s.mouse(QEvent::MouseMove, s.at(8, 3), Qt::NoButton, Qt::LeftButton);
  s.mouse(QEvent::MouseButtonRelease, s.at(8, 3), Qt::LeftButton, Qt::NoButton);
  process_until([&] { return !s.selection.pointerInputSuspended(); }, std::chrono::seconds(2));
  s.mouse(QEvent::MouseMove, s.at(8, 3) + QPointF(1, 0), Qt::NoButton, Qt::NoButton);
  s.mouse(QEvent::MouseMove, s.at(9, 3), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(s.out, "\x1b[<0;7;4M\x1b[<32;9;4M\x1b[<0;9;4m\x1b[<35;10;4M");
}

TEST(TerminalView, TheWheelOnTheAlternateScreenReportsPerModeOrTypesArrows) {
  struct Case {
    const char* name;
    const char* modes;
    int angle;
    std::string want;  // for one line; the wheel turns three
  } cases[] = {
      {"urxvt up", "\x1b[?1000h\x1b[?1015h", 120, "\x1b[96;10;5M"},
      {"sgr down", "\x1b[?1002h\x1b[?1006h", -120, "\x1b[<65;10;5M"},
      {"normal up", "\x1b[?1003h", 120,
       std::string("\x1b[M") + char(96) + char(32 + 10) + char(32 + 5)},
      {"press-only mode: arrows", "\x1b[?9h", 120, "\x1b[A"},
      {"no tracking: arrows", "", -120, "\x1b[B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s;
    s.terminal.write(std::string("\x1b[?1049h") + c.modes);
    ASSERT_TRUE(s.terminal.isUsingAltBuffer());
    s.wheel(s.at(9, 4), c.angle);
    EXPECT_EQ(s.out, c.want + c.want + c.want);
  }
}

TEST(TerminalView, TheAlternateScreenRefusesUserScrollsTheMainOneTakesThem) {
  Shown s;
  s.lines(60);
  const int extent = s.view->scrollExtent();
  ASSERT_GT(extent, 3);
  s.wheel(s.at(1, 1), 120);
  EXPECT_EQ(s.view->scrollTop(), extent - 3);
  s.terminal.write("\x1b[?1000h");  // tracking on the main screen: the wheel still scrolls
  s.wheel(s.at(1, 1), 120);
  EXPECT_EQ(s.view->scrollTop(), extent - 6);
  EXPECT_TRUE(s.out.empty());

  s.terminal.write("\x1b[?1000l\x1b[?1049h");
  EXPECT_EQ(s.view->scrollTop(), 0);
  EXPECT_FALSE(s.view->scrollTo(0));
  EXPECT_FALSE(s.view->scrollTo(5));
  EXPECT_EQ(s.view->scrollTop(), 0);
  s.terminal.write("\x1b[?1049l");
  EXPECT_EQ(s.view->scrollTop(), s.view->scrollExtent()) << "back at the bottom of the main screen";
  EXPECT_TRUE(s.view->scrollTo(4));
  EXPECT_EQ(s.view->scrollTop(), 4);
  // Typing brings the bottom back.
  QTest::keyClick(s.window.get(), Qt::Key_X);
  EXPECT_EQ(s.out, "x");
  EXPECT_EQ(s.view->scrollTop(), s.view->scrollExtent());
}

TEST(TerminalView, CopyAndPasteShortcutsAndTheRightClick) {
  struct Case {
    const char* name;
    bool select;
    const char* modes;
    std::optional<QString> clipboard;  // what another program left
    std::function<void(Shown&)> act;
    std::vector<QString> copied;
    std::string typed;
    bool selectionAfter;
  };
  const auto ctrlShift = [](Qt::Key k) {
    return [k](Shown& s) {
      QTest::keyClick(s.window.get(), k, Qt::ControlModifier | Qt::ShiftModifier);
    };
  };
  const auto rightClick = [](Shown& s) {
    s.mouse(QEvent::MouseButtonPress, s.at(1, 1), Qt::RightButton, Qt::RightButton);
    s.mouse(QEvent::MouseButtonRelease, s.at(1, 1), Qt::RightButton, Qt::NoButton);
  };
  const Case cases[] = {
      {"Ctrl+Shift+C copies", true, "", std::nullopt, ctrlShift(Qt::Key_C), {"hello"}, "", true},
      {"Ctrl+Shift+C without a selection does nothing",
       false,
       "",
       std::nullopt,
       ctrlShift(Qt::Key_C),
       {},
       "",
       false},
      {"Ctrl+C interrupts",
       true,
       "",
       std::nullopt,
       [](Shown& s) { QTest::keyClick(s.window.get(), Qt::Key_C, Qt::ControlModifier); },
       {},
       "\x03",
       true},
      {"Ctrl+Shift+V pastes bracketed",
       true,
       "\x1b[?2004h",
       QString("ls\x1b[201~"),
       ctrlShift(Qt::Key_V),
       {},
       "\x1b[200~ls[201~\x1b[201~",
       false},
      {"right click copies and clears",
       true,
       "",
       QString("other"),
       rightClick,
       {"hello"},
       "",
       false},
      {"right click pastes", false, "", QString("echo hi"), rightClick, {}, "echo hi", false},
      {"right click with an empty clipboard", false, "", QString(), rightClick, {}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s;
    s.terminal.write(std::string("hello world\r\n") + c.modes);
    if (c.select) s.selection.select({0, 0}, {5, 0});
    s.clipboard.taken = c.clipboard;
    c.act(s);
    EXPECT_EQ(s.clipboard.texts, c.copied);
    EXPECT_EQ(s.out, c.typed);
    EXPECT_EQ(!s.selection.empty(), c.selectionAfter);
  }
}

TEST(TerminalView, KeysReachTheTerminalAsItsOwnKeysOrText) {
  // As the window system gives them: the key, its modifiers and the text it typed.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;
    std::string want;
  } cases[] = {
      {Qt::Key_A, {}, "a", "a"},
      {Qt::Key_A, Qt::ShiftModifier, "A", "A"},
      {Qt::Key_Eacute, {}, "\u00e9", "\xc3\xa9"},
      {Qt::Key_Return, {}, "\r", "\r"},
      {Qt::Key_Backspace, {}, "\b", "\x7f"},
      {Qt::Key_Up, {}, "", "\x1b[A"},
      {Qt::Key_D, Qt::ControlModifier, "\x04", "\x04"},
      {Qt::Key_B, Qt::AltModifier, "b",
       "\x1b"
       "b"},
      {Qt::Key_W, Qt::ControlModifier, "\x17", "\x17"},
      {Qt::Key_F5, {}, "", "\x1b[15~"},
      {Qt::Key_Shift, Qt::ShiftModifier, "", ""},
  };
  for (const Case& c : cases) {
    Shown s;
    QKeyEvent down(QEvent::KeyPress, c.key, c.mods, c.text);
    QCoreApplication::sendEvent(s.window.get(), &down);
    QKeyEvent up(QEvent::KeyRelease, c.key, c.mods, c.text);
    QCoreApplication::sendEvent(s.window.get(), &up);
    EXPECT_EQ(s.out, c.want) << c.key;
  }
}

TEST(TerminalView, TheWheelHandlerIsTheViewsWhileAttachedAndTheOldOneAfter) {
  Shown s;
  const auto previous = std::make_shared<WheelButtonFixMouseHandler>();
  CorvellaTerminal other;
  other.setMouseHandler(previous);
  s.view->attach(&other, &s.selection);
  EXPECT_NE(other.mouseHandler(), previous);
  s.view->attach(&s.terminal, &s.selection);
  EXPECT_EQ(other.mouseHandler(), previous);
}

}  // namespace
}  // namespace ui_terminal

namespace ui_terminal {
namespace {

// The view painted into an image, and the colour at the middle of a cell of the screen.
QColor paintedAt(Shown& s, int col, int row) {
  QImage image(s.view->size().toSize(), QImage::Format_ARGB32);
  QPainter painter(&image);
  s.view->paint(&painter);
  painter.end();
  const QPointF p = s.at(col, row);
  return image.pixelColor(static_cast<int>(p.x()),
                          static_cast<int>(p.y() - 0.3 * s.view->cellHeight()));
}

TEST(TerminalView, TheSelectionColoursExactlyItsCellsAndFollowsTheScrollback) {
  Shown s;
  s.terminal.write("\xE4\xB8\xAD\xE6\x96\x87 wide and narrow\r\nsecond line\r\n");
  const QColor plain = paintedAt(s, 12, 0);
  s.selection.select({3, 0}, {9, 1});
  for (const auto& [col, row, in] : {std::tuple{0, 0, false},
                                     {2, 0, false},
                                     {4, 0, true},
                                     {12, 0, true},
                                     {8, 1, true},
                                     {9, 1, false},
                                     {3, 2, false}})
    EXPECT_EQ(paintedAt(s, col, row) != plain, in) << col << "," << row;
}

}  // namespace
}  // namespace ui_terminal

namespace ui_terminal {
namespace {

TEST(TerminalView, ADraggedSelectionEndsWhenItsBufferGoesOrItsLineDrops) {
  struct Case {
    const char* name;
    std::string output;  // written while the pointer is past the bottom edge
  } cases[] = {
      {"the program switches to the alternate screen", "\x1b[?1049h"},
      {"the anchor's line leaves the scrollback", std::string(60 * 7, '\n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s({700, 400}, 60);
    s.lines(50);
    ASSERT_TRUE(s.view->scrollTo(0));
    s.mouse(QEvent::MouseButtonPress, s.edge(0, 1), Qt::LeftButton, Qt::LeftButton);
    s.mouse(QEvent::MouseMove, QPointF(10, s.view->height() + 2), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(s.timers.pending(), 1u);
    s.terminal.write(c.output);
    s.timers.advance(50);
    EXPECT_EQ(s.timers.pending(), 0u) << "the drag and its auto-scroll end";
    const auto extent = s.selection.extent();
    s.mouse(QEvent::MouseMove, QPointF(10, s.view->height() / 2), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(s.selection.extent(), extent) << "later moves select nothing";
  }
}

TEST(TerminalView, AScrolledUpViewKeepsItsLinesWhileOlderOnesDrop) {
  Shown s({700, 400}, 60);
  s.lines(70);  // the scrollback is full
  ASSERT_TRUE(s.view->scrollTo(10));
  const QString shown = s.terminal.line(s.view->scrollTop()).text();
  s.lines(5);
  EXPECT_EQ(s.view->scrollTop(), 5);
  EXPECT_EQ(s.terminal.line(s.view->scrollTop()).text(), shown);
  s.lines(20);
  EXPECT_EQ(s.view->scrollTop(), 0) << "at the oldest line left";
}

}  // namespace
}  // namespace ui_terminal

namespace ui_terminal {
namespace {

TEST(TerminalView, ANewSelectionControllerIsTheOneCopiedAndDrawn) {
  Shown s;
  s.terminal.write("first second\r\n");
  s.selection.select({0, 0}, {5, 0});
  TerminalSelection other;
  other.select({6, 0}, {12, 0});
  s.view->attach(&s.terminal, &other);
  QTest::keyClick(s.window.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(s.clipboard.texts, std::vector<QString>{"second"});
  EXPECT_FALSE(s.selection.changed) << "the old one is let go";
  // The page's paste takes the shortcut's text.
  std::vector<QString> pasted;
  s.view->onPaste = [&](const QString& t) { pasted.push_back(t); };
  s.clipboard.taken = "pwd";
  QTest::keyClick(s.window.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(pasted, std::vector<QString>{"pwd"});
  EXPECT_EQ(s.out, "");
  EXPECT_TRUE(other.empty());
  s.clipboard.taken.reset();
  s.view->attach(&s.terminal, nullptr);
  QTest::keyClick(s.window.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(s.clipboard.texts.size(), 1u);
  s.view->attach(&s.terminal, &s.selection);
}

}  // namespace
}  // namespace ui_terminal
