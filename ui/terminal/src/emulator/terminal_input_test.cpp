/*
 * Checks the input helpers with tables of cases, each row giving the arguments and the exact
 * result expected. Keyboard text goes through the same entry point that callers use, so the choice
 * between changing and passing text is covered along with the mapping itself. The paste table runs
 * every row twice, directly and through that entry point.
 */
#include "ui_terminal/terminal_input.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ui_terminal {
namespace {

TEST(TerminalInput, SoftModifiersApplyToOnePrintableCharacter) {
  struct Case {
    QString text;
    bool alt;
    bool ctrl;
    QString payload;
  };
  const QString esc(QChar(0x1b));
  // The "a" row with both modifiers fixes their order: Ctrl makes it 1, then ESC goes in front.
  // "é" and "1" have no control code and come back as they were, and Ctrl+Space must yield a
  // string holding one NUL, not an empty one.
  const std::vector<Case> cases = {
      {"c", false, true, QString(QChar(3))},
      {"C", false, true, QString(QChar(3))},
      {QString::fromUtf8("é"), false, true, QString::fromUtf8("é")},
      {"a", true, true, esc + QChar(1)},
      {"a", true, false, esc + "a"},
      {" ", false, true, QString(QChar(0))},
      {"/", false, true, QString(QChar(31))},
      {"_", false, true, QString(QChar(31))},
      {"[", false, true, QString(QChar(27))},
      {"\\", false, true, QString(QChar(28))},
      {"]", false, true, QString(QChar(29))},
      {"^", false, true, QString(QChar(30))},
      {"1", false, true, "1"},
      {"ab", true, true, "ab"},                   // two characters: unchanged
      {QString(QChar(13)), true, true, QString(QChar(13))},  // control character: unchanged
      {QString(QChar(127)), true, false, QString(QChar(127))},
      {QString::fromUtf8("e\xcc\x81"), true, false, esc + QString::fromUtf8("e\xcc\x81")},  // one grapheme
      {"x", false, false, "x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(prepareTerminalInputPayload(c.text, c.alt, false, c.ctrl, TerminalInputSource::keyboard), c.payload)
        << c.text.toStdString() << c.alt << c.ctrl;
}

TEST(TerminalInput, PastesCannotCloseTheBracket) {
  struct Case {
    QString text;
    bool bracketed;
    QString payload;
  };
  // In the third row the embedded ESC is removed, so "[201~" stays behind as plain text and the
  // only closing marker is the one appended at the end. The fourth row does the same for the
  // single-character form U+009B, and also loses U+0085.
  const std::vector<Case> cases = {
      {"ls", true, "\x1b[200~ls\x1b[201~"},
      {"ls", false, "ls"},
      {"a\x1b[201~rm -rf /\n", true, "\x1b[200~a[201~rm -rf /\n\x1b[201~"},
      {QString("x") + QChar(0x9b) + "201~y" + QChar(0x85), true, "\x1b[200~x201~y\x1b[201~"},
      {QString::fromUtf8("中文\ttab"), false, QString::fromUtf8("中文\ttab")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalPastePayload(c.text, c.bracketed), c.payload) << c.text.toStdString();
    // A paste never takes the soft modifiers.
    EXPECT_EQ(prepareTerminalInputPayload(c.text, true, c.bracketed, true, TerminalInputSource::paste), c.payload);
  }
}

TEST(TerminalInput, ClipboardPermission) {
  using P = TerminalClipboardWritePermission;
  struct Case {
    QString option;
    bool canAsk;
    bool permitted;
    P permission;
  };
  // The comparison is exact, so "y" is denied. An empty option gives unconfigured only while
  // asking is possible, and the last two rows show that a missing permission overrides both "Y"
  // and the chance to ask.
  const std::vector<Case> cases = {
      {"Y", true, true, P::allowed},   {"Y", false, true, P::allowed},  {"", true, true, P::unconfigured},
      {"", false, true, P::denied},    {"N", true, true, P::denied},    {"y", true, true, P::denied},
      {"Y", true, false, P::denied},   {"", true, false, P::denied},
  };
  for (const Case& c : cases)
    EXPECT_EQ(terminalClipboardWritePermission(c.option, c.canAsk, c.permitted), c.permission)
        << c.option.toStdString() << c.canAsk << c.permitted;
}

TEST(TerminalInput, Shortcuts) {
  const Modifiers ctrlShift{.shift = true, .ctrl = true};
  EXPECT_TRUE(shouldHandleTerminalPasteShortcut({Qt::Key_V, true, false, ctrlShift}, true));
  // A held key counts through its repeat flag, even with down false.
  EXPECT_TRUE(shouldHandleTerminalPasteShortcut({Qt::Key_V, false, true, ctrlShift}, true));
  EXPECT_FALSE(shouldHandleTerminalPasteShortcut({Qt::Key_V, false, false, ctrlShift}, true));  // key up
  EXPECT_FALSE(shouldHandleTerminalPasteShortcut({Qt::Key_V, true, false, ctrlShift}, false));
  EXPECT_FALSE(shouldHandleTerminalPasteShortcut({Qt::Key_V, true, false, {.ctrl = true}}, true));  // the shell's
  // Alt rules the shortcut out even when Ctrl and Shift are both held.
  EXPECT_FALSE(shouldHandleTerminalPasteShortcut({Qt::Key_V, true, false, {true, true, true}}, true));
  EXPECT_TRUE(isSelectionCopyShortcut({Qt::Key_C, true, false, ctrlShift}));
  EXPECT_FALSE(isSelectionCopyShortcut({Qt::Key_C, true, false, {.ctrl = true}}));  // interrupts the program
}

}  // namespace
}  // namespace ui_terminal
