/*
 * Turns typed or pasted text into what is sent to the terminal, recognises the paste and copy
 * shortcuts, and settles whether a clipboard write may go ahead. Pasted text is stripped of escape
 * characters and optionally bracketed, while other text may take Ctrl first and then Alt. The
 * functions are free and keep no state, so the caller passes in the current modes and modifiers.
 */
#include "ui_terminal/terminal_input.hpp"

#include <QTextBoundaryFinder>

namespace ui_terminal {

TerminalClipboardWritePermission terminalClipboardWritePermission(const QString& option, bool canAsk,
                                                                  bool clipboardPermitted) {
  // Checked first, so a withheld clipboard permission outranks a stored "Y".
  if (!clipboardPermitted) return TerminalClipboardWritePermission::denied;
  if (option == QLatin1String("Y")) return TerminalClipboardWritePermission::allowed;
  if (option.isEmpty() && canAsk) return TerminalClipboardWritePermission::unconfigured;
  return TerminalClipboardWritePermission::denied;
}

namespace {

bool oneGrapheme(const QString& text) {
  if (text.isEmpty()) return false;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // An "e" followed by U+0301 has size 2 and its next boundary at 2, so it counts as one; "ab"
  // stops at 1 and does not.
  return finder.toNextBoundary() == text.size();
}

}  // namespace

bool shouldApplyTerminalInputModifiers(const QString& text) {
  if (!oneGrapheme(text)) return false;
  const char16_t first = text.at(0).unicode();
  return first > 31 && first != 127;
}

QString applyTerminalCtrlModifier(const QString& text) {
  if (!oneGrapheme(text)) return text;
  const QList<uint> points = text.toUcs4();
  // One grapheme can still be several code points, and those have no control code.
  if (points.size() != 1) return text;
  const uint c = points.front();
  int code = -1;
  // Both cases give the same code: 'c' and 'C' become 3.
  if (c >= 'a' && c <= 'z') code = static_cast<int>(c - 'a') + 1;
  else if (c >= 'A' && c <= 'Z') code = static_cast<int>(c - 'A') + 1;
  else if (c == ' ') code = 0;
  else if (c == '/' || c == '_') code = 31;
  else if (c == '[') code = 27;
  else if (c == '\\') code = 28;
  else if (c == ']') code = 29;
  else if (c == '^') code = 30;
  if (code < 0) return text;
  // Going through QChar keeps code 0, from Ctrl+Space, as a one-character string.
  return QString(QChar(static_cast<char16_t>(code)));
}

QString applyTerminalInputModifiers(const QString& text, bool alt, bool ctrl) {
  // Ctrl must come first: with ESC in front the text would no longer be one grapheme, and Ctrl
  // would leave it unchanged.
  QString out = ctrl ? applyTerminalCtrlModifier(text) : text;
  if (alt) out.prepend(QChar(u'\x1b'));
  return out;
}

QString terminalPastePayload(const QString& text, bool bracketedPasteMode) {
  QString clean;
  clean.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // Besides ESC this drops U+0080 to U+009F, where U+009B alone can open a control sequence.
    // Tabs and line breaks stay.
    if (u == 0x1b || (u >= 0x80 && u <= 0x9f)) continue;
    clean.append(c);
  }
  if (!bracketedPasteMode) return clean;
  return QStringLiteral("\x1b[200~") + clean + QStringLiteral("\x1b[201~");
}

QString prepareTerminalInputPayload(const QString& text, bool alt, bool bracketedPasteMode, bool ctrl,
                                    TerminalInputSource source) {
  if (source == TerminalInputSource::paste) return terminalPastePayload(text, bracketedPasteMode);
  if ((ctrl || alt) && shouldApplyTerminalInputModifiers(text)) return applyTerminalInputModifiers(text, alt, ctrl);
  return text;
}

bool shouldHandleTerminalPasteShortcut(const TerminalKeyEvent& event, bool shortcutEnabled) {
  return shortcutEnabled && (event.down || event.repeat) && event.key == Qt::Key_V && event.mods.ctrl && event.mods.shift &&
         !event.mods.alt;
}

bool isSelectionCopyShortcut(const TerminalKeyEvent& event) {
  return event.key == Qt::Key_C && event.mods.ctrl && event.mods.shift && !event.mods.alt;
}

}  // namespace ui_terminal
