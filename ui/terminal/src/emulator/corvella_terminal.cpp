/*
 * Feeds a program's output through a pre-scanner into libvterm and turns the resulting screen,
 * together with a ring of scrolled-off lines, into cells and text. write() drives it: the scanner
 * hands screen bytes, OSC 52 requests and scrollback erasure to Impl, whose static libvterm
 * callbacks update the owner's flags and the ring and mark damage. line() joins ring and screen
 * under one index, with the oldest line at 0, and selectedText() builds on it. Answers, keys,
 * mouse reports and pastes leave through onOutput. Clipboard requests pass a chain of checks
 * before writeClipboard().
 */
#include "ui_terminal/corvella_terminal.hpp"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

#include <vterm.h>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "terminal_pre_scanner.hpp"

namespace ui_terminal {

// Colours are 0xAARRGGBB: the selection's alpha 0x66 makes it translucent (102 of 255), the others
// are opaque. The ansi entries stand in palette index order, 0 to 7 normal and 8 to 15 bright, and
// the constructor loads them into libvterm by that index.
const TerminalPalette& terminalPalette() {
  static const TerminalPalette palette{
      .cursor = 0xFFC0CAF5,
      .selection = 0x6633467C,
      .foreground = 0xFFC0CAF5,
      .background = 0xFF1A1B26,
      .ansi = {0xFF15161E, 0xFFF7768E, 0xFF9ECE6A, 0xFFE0AF68, 0xFF7AA2F7, 0xFFBB9AF7, 0xFF7DCFFF, 0xFFA9B1D6,
               0xFF414868, 0xFFFF899D, 0xFFAFD67A, 0xFFF0C080, 0xFF8DB0FF, 0xFFC7A9FF, 0xFFA4DAFF, 0xFFC0CAF5},
      .searchHitBackground = 0xFFE0AF68,
      .searchHitBackgroundCurrent = 0xFF9ECE6A,
      .searchHitForeground = 0xFF15161E,
  };
  return palette;
}

// Skips the right half of wide characters, which would otherwise add a space after each, and drops
// trailing spaces, including any the program printed itself.
QString TerminalLine::text() const {
  QString out;
  for (const TerminalCell& cell : cells) {
    if (cell.width == 0) continue;
    out += cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
  }
  while (out.endsWith(QLatin1Char(' '))) out.chop(1);
  return out;
}

// Keeps the ends in the order given, so the anchor may lie after the extent; selectedText() sorts
// them. Selecting the same range again does not call changed.
void TerminalSelection::select(Position anchor, Position extent) {
  if (anchor_ == anchor && extent_ == extent) return;
  anchor_ = anchor;
  extent_ = extent;
  if (changed) changed();
}

void TerminalSelection::clear() {
  if (!anchor_ && !extent_) return;
  anchor_.reset();
  extent_.reset();
  if (changed) changed();
}

namespace {

// The right half of a wide character.
constexpr std::uint32_t kContinuation = 0xFFFFFFFFu;

VTermColor rgbColor(QRgb c) {
  VTermColor color;
  vterm_color_rgb(&color, static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)),
                  static_cast<uint8_t>(qBlue(c)));
  return color;
}

VTermModifier vtermModifiers(const Modifiers& mods) {
  int m = VTERM_MOD_NONE;
  if (mods.shift) m |= VTERM_MOD_SHIFT;
  if (mods.alt) m |= VTERM_MOD_ALT;
  if (mods.ctrl) m |= VTERM_MOD_CTRL;
  return static_cast<VTermModifier>(m);
}

// Relies on the order of TerminalKey: enter must have the value 0 and the keys up to pageDown must
// run as libvterm's do. f1 gives VTERM_KEY_FUNCTION(1), and kp0 + 3 gives VTERM_KEY_KP_0 + 3.
VTermKey vtermKey(TerminalKey key) {
  const int k = static_cast<int>(key);
  if (key >= TerminalKey::f1 && key <= TerminalKey::f12)
    return static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + k - static_cast<int>(TerminalKey::f1)));
  if (key >= TerminalKey::kp0)
    return static_cast<VTermKey>(VTERM_KEY_KP_0 + (k - static_cast<int>(TerminalKey::kp0)));
  // enter … pageDown follow the screen model's own order.
  return static_cast<VTermKey>(VTERM_KEY_ENTER + k);
}

// An empty cell with a coloured background or reverse video is still visible, so it does not count
// as blank and survives the trimming in onPushLine().
bool blankCell(const VTermScreenCell& cell) {
  return cell.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.reverse;
}

}  // namespace

struct CorvellaTerminal::Impl final : TerminalPreScanner::Sink {
  explicit Impl(CorvellaTerminal& t, int ringSize) : owner(t), ring(static_cast<std::size_t>(std::max(ringSize, 1))) {}

  // Any bytes for the screen may change it; the view repaints once per write. (The screen's
  // per-cell damage reports would cost more than the repaint they could spare.)
  void pass(std::string_view bytes) override {
    vterm_input_write(vt, bytes.data(), bytes.size());
    damaged = true;
  }
  void osc52(const Osc52Request& request) override { owner.handleOsc52(request); }
  void eraseScrollback() override { owner.eraseScrollbackOnly(); }

  // The scrollback: a ring of lines, the oldest at `start`, at most `cap` of them.
  std::size_t cap() const {
    // Screen rows count against maxLines_: with 100 lines and 5 rows the ring may hold 95. A
    // screen as tall as maxLines_ or taller leaves 0, and then no scrollback is kept.
    return static_cast<std::size_t>(std::max(0, std::min(owner.maxLines_ - owner.rows_, static_cast<int>(ring.size()))));
  }
  // Index 0 is the oldest line and count is the slot just after the newest. The ring has at least
  // one slot, so the modulo never divides by zero.
  std::vector<VTermScreenCell>& at(std::size_t i) { return ring[(start + i) % ring.size()]; }
  const std::vector<VTermScreenCell>& at(std::size_t i) const { return ring[(start + i) % ring.size()]; }
  // Moves the start without freeing the vectors; a later push reuses them. droppedLines_ only
  // grows here, so its increase tells how far the remaining lines' indexes moved down.
  void dropOldest(std::size_t n) {
    n = std::min(n, count);
    start = (start + n) % ring.size();
    count -= n;
    owner.droppedLines_ += n;
  }
  void trimToCap() {
    if (count > cap()) dropOldest(count - cap());
  }

  TerminalCell convert(const VTermScreenCell& c, bool afterWide) const {
    TerminalCell cell;
    const TerminalPalette& palette = terminalPalette();
    // The cell after a wide one is its right half whatever it contains; it gets width 0 and no
    // text, so callers can skip it while columns still line up.
    if (afterWide || c.chars[0] == kContinuation) {
      cell.width = 0;
    } else {
      // A cell holds a base character and its combining marks, ended by 0 only when the array is
      // not full, hence the bound.
      int n = 0;
      while (n < VTERM_MAX_CHARS_PER_CELL && c.chars[n] != 0) ++n;
      if (n > 0) cell.text = QString::fromUcs4(reinterpret_cast<const char32_t*>(c.chars), n);
      cell.width = c.width == 2 ? 2 : 1;
    }
    // Default colours are taken straight from the palette. The colour is passed by value because
    // the conversion overwrites it, and c.bg is tested again below for defaultBg.
    auto resolve = [&](VTermColor color, bool foreground) -> QRgb {
      if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&color)) return palette.foreground;
      if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color)) return palette.background;
      vterm_screen_convert_color_to_rgb(screen, &color);
      return qRgb(color.rgb.red, color.rgb.green, color.rgb.blue);
    };
    cell.fg = resolve(c.fg, true);
    cell.bg = resolve(c.bg, false);
    cell.defaultBg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
    cell.bold = c.attrs.bold;
    cell.italic = c.attrs.italic;
    cell.underline = c.attrs.underline != VTERM_UNDERLINE_OFF;
    cell.reverse = c.attrs.reverse;
    cell.strike = c.attrs.strike;
    return cell;
  }

  VTermScreenCell blank() const {
    VTermScreenCell cell{};
    cell.width = 1;
    vterm_state_get_default_colors(vterm_obtain_state(vt), &cell.fg, &cell.bg);
    return cell;
  }

  // Runs in the middle of write(), so it only sets flags and damage, and onChanged follows once
  // the write is done. onTitle is the exception: it is called at once.
  static int onProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Impl*>(user);
    CorvellaTerminal& t = self->owner;
    switch (prop) {
      case VTERM_PROP_ALTSCREEN:
        t.altScreen_ = value->boolean != 0;
        self->damaged = true;
        break;
      case VTERM_PROP_CURSORVISIBLE:
        t.cursorVisible_ = value->boolean != 0;
        self->damaged = true;
        break;
      case VTERM_PROP_TITLE:
        if (t.onTitle) t.onTitle(QString::fromUtf8(value->string ? value->string : ""));
        break;
      default:
        break;
    }
    return 1;
  }
  static int onBell(void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->owner.onBell) self->owner.onBell();
    return 1;
  }
  static int onPushLine(int cols, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::size_t cap = self->cap();
    // With no room for scrollback the line is lost at once, but it still counts as dropped.
    if (cap == 0) {
      ++self->owner.droppedLines_;
      return 1;
    }
    // Making room first keeps count below cap, and so below the ring size; otherwise the slot at
    // count would wrap onto the oldest line.
    if (self->count == cap) self->dropOldest(1);
    int used = cols;
    while (used > 0 && blankCell(cells[used - 1])) --used;
    self->at(self->count).assign(cells, cells + used);
    ++self->count;
    self->damaged = true;
    return 1;
  }
  // Gives the newest line back to the screen, for example when it grows taller. Returning 0 tells
  // libvterm that there is none.
  static int onPopLine(int cols, VTermScreenCell* cells, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->count == 0) return 0;
    const std::vector<VTermScreenCell>& line = self->at(self->count - 1);
    const VTermScreenCell empty = self->blank();
    // A stored line can be shorter than the screen, through trimming or because it was pushed at a
    // smaller width; one that is longer is cut at cols.
    for (int c = 0; c < cols; ++c) cells[c] = static_cast<std::size_t>(c) < line.size() ? line[c] : empty;
    --self->count;
    return 1;
  }
  static void onOutputBytes(const char* bytes, size_t len, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->owner.onOutput) self->owner.onOutput(std::string_view(bytes, len));
  }

  CorvellaTerminal& owner;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  // libvterm keeps a pointer to this struct rather than a copy, so it must live as long as the
  // screen does.
  VTermScreenCallbacks callbacks{};
  TerminalPreScanner scanner;
  std::vector<std::vector<VTermScreenCell>> ring;
  std::size_t start = 0;
  std::size_t count = 0;
  bool damaged = false;
  bool writing = false;
  // Bytes written by callbacks while writing is set; write() drains them in its loop.
  std::string reentered;
};

CorvellaTerminal::CorvellaTerminal(int maxLines, int cols, int rows)
    : maxLines_(std::max(maxLines, 1)), cols_(std::max(cols, 1)), rows_(std::max(rows, 1)),
      mouseHandler_(std::make_shared<WheelButtonFixMouseHandler>()) {
  impl_ = std::make_unique<Impl>(*this, maxLines_);
  impl_->vt = vterm_new(rows_, cols_);
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, &Impl::onOutputBytes, impl_.get());
  impl_->screen = vterm_obtain_screen(impl_->vt);
  impl_->callbacks.settermprop = &Impl::onProp;
  impl_->callbacks.bell = &Impl::onBell;
  impl_->callbacks.sb_pushline = &Impl::onPushLine;
  impl_->callbacks.sb_popline = &Impl::onPopLine;
  vterm_screen_set_callbacks(impl_->screen, &impl_->callbacks, impl_.get());
  vterm_screen_enable_altscreen(impl_->screen, 1);
  VTermState* state = vterm_obtain_state(impl_->vt);
  const TerminalPalette& palette = terminalPalette();
  const VTermColor fg = rgbColor(palette.foreground);
  const VTermColor bg = rgbColor(palette.background);
  vterm_state_set_default_colors(state, &fg, &bg);
  for (int i = 0; i < 16; ++i) {
    const VTermColor c = rgbColor(palette.ansi[static_cast<std::size_t>(i)]);
    vterm_state_set_palette_color(state, i, &c);
  }
  // Comes after the colours are set, so that the cleared cells carry them.
  vterm_screen_reset(impl_->screen, 1);
}

CorvellaTerminal::~CorvellaTerminal() {
  vterm_free(impl_->vt);
}

void CorvellaTerminal::write(std::string_view bytes) {
  // A callback that writes again (an echo of the terminal's own answer) is written after
  // the write in progress, in order.
  if (impl_->writing) {
    impl_->reentered.append(bytes);
    return;
  }
  impl_->writing = true;
  impl_->scanner.scan(bytes, *impl_);
  // The queue is emptied before each scan, so bytes queued during that scan wait for the next
  // round. The loop ends only when a round queues nothing more.
  while (!impl_->reentered.empty()) {
    const std::string more = std::exchange(impl_->reentered, {});
    impl_->scanner.scan(more, *impl_);
  }
  impl_->writing = false;
  // Copied once the whole write is scanned, so a callback running during the write still sees the
  // earlier mouse and paste modes.
  const TerminalModes& modes = impl_->scanner.modes();
  mouseMode_ = modes.mouseMode;
  mouseEncoding_ = modes.mouseEncoding;
  bracketedPaste_ = modes.bracketedPaste;
  // The flag is cleared and writing is already false when onChanged runs, so a write made from it
  // is processed directly and reports its own change.
  if (impl_->damaged) {
    impl_->damaged = false;
    if (onChanged) onChanged();
  }
}

// A size below 1 leaves the grid as it is but is still passed to onResize. A change of the cell's
// pixel size alone calls onResize without onChanged.
void CorvellaTerminal::resize(int cols, int rows, int cellWidthPx, int cellHeightPx) {
  bool changed = false;
  if (cols >= 1 && rows >= 1 && (cols != cols_ || rows != rows_)) {
    // Rows taken from or given back to the scrollback follow the screen model's callbacks.
    vterm_set_size(impl_->vt, rows, cols);
    cols_ = cols;
    rows_ = rows;
    // More rows mean less scrollback: with 100 lines, going from 5 to 10 rows lowers the cap from
    // 95 to 90. It must follow the new rows_, which cap() reads.
    impl_->trimToCap();
    changed = true;
  }
  const bool cellChanged = cellWidthPx != cellWidth_ || cellHeightPx != cellHeight_;
  cellWidth_ = cellWidthPx;
  cellHeight_ = cellHeightPx;
  const bool invalid = cols < 1 || rows < 1;
  if ((changed || cellChanged || invalid) && onResize) onResize(cols, rows, cellWidthPx, cellHeightPx);
  if (changed) {
    // Damage marked by callbacks during the resize is covered by the onChanged below; left set, it
    // would make the next write report a change of its own.
    impl_->damaged = false;
    if (onChanged) onChanged();
  }
}

bool CorvellaTerminal::mouseModeReportsScroll() const {
  return mouseMode_ == MouseMode::pressRelease1000 || mouseMode_ == MouseMode::buttonEvent1002 ||
         mouseMode_ == MouseMode::anyEvent1003;
}

// The bytes for the key come back through onOutputBytes(), so libvterm's current modes decide
// their form.
void CorvellaTerminal::keyInput(TerminalKey key, Modifiers mods) {
  vterm_keyboard_key(impl_->vt, vtermKey(key), vtermModifiers(mods));
}

void CorvellaTerminal::charInput(char32_t ch, Modifiers mods) {
  vterm_keyboard_unichar(impl_->vt, static_cast<uint32_t>(ch), vtermModifiers(mods));
}

void CorvellaTerminal::paste(const QString& text) {
  textInput(terminalPastePayload(text, bracketedPaste_).toStdString());
}

void CorvellaTerminal::mouseInput(const TerminalMouseEvent& event) {
  if (!mouseHandler_) return;
  if (const auto report = mouseHandler_->handle(*this, event)) textInput(*report);
}

void CorvellaTerminal::textInput(std::string_view bytes) {
  if (!bytes.empty() && onOutput) onOutput(bytes);
}

void CorvellaTerminal::setMouseHandler(std::shared_ptr<TerminalMouseHandler> handler) {
  mouseHandler_ = std::move(handler);
}

// Wheel events yield nothing here in any mode; they are left to the installed handler. The
// tracking modes also report releases and add the modifiers to the button code.
std::optional<std::string> CorvellaTerminal::defaultMouseReport(const TerminalMouseEvent& event) const {
  if (event.button == TerminalMouseButton::wheelUp || event.button == TerminalMouseButton::wheelDown) return {};
  const int button = static_cast<int>(event.button);
  switch (mouseMode_) {
    case MouseMode::none:
      return {};
    case MouseMode::press9:
      // Presses only, without modifiers.
      if (!event.pressed) return {};
      return encodeTerminalMouseReport(mouseEncoding_, button, event.cell);
    case MouseMode::pressRelease1000:
    case MouseMode::buttonEvent1002:
    case MouseMode::anyEvent1003:
      return encodeTerminalMouseReport(mouseEncoding_, button + activeModifierCode(event.mods), event.cell,
                                       !event.pressed);
  }
  return {};
}

int CorvellaTerminal::lineCount() const { return scrollbackLines() + rows_; }

// While the alternate screen shows, the ring keeps its lines but they are hidden, so line index 0
// is the screen's first row.
int CorvellaTerminal::scrollbackLines() const { return altScreen_ ? 0 : static_cast<int>(impl_->count); }

// An index outside the buffer gives a line without cells; any other gives exactly cols_ cells,
// which selectedText() relies on when indexing.
TerminalLine CorvellaTerminal::line(int index) const {
  TerminalLine out;
  if (index < 0 || index >= lineCount()) return out;
  out.cells.reserve(static_cast<std::size_t>(cols_));
  const int sb = scrollbackLines();
  bool afterWide = false;
  auto add = [&](const VTermScreenCell& c) {
    out.cells.push_back(impl_->convert(c, afterWide));
    // A right half never starts another pair: a wide character in column 1 makes column 2 width 0,
    // and column 3 is judged afresh.
    afterWide = !afterWide && c.width == 2 && c.chars[0] != kContinuation;
  };
  if (index < sb) {
    const auto& stored = impl_->at(static_cast<std::size_t>(index));
    for (int c = 0; c < cols_; ++c) {
      if (static_cast<std::size_t>(c) < stored.size()) add(stored[static_cast<std::size_t>(c)]);
      else add(impl_->blank());
    }
    return out;
  }
  for (int c = 0; c < cols_; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(impl_->screen, VTermPos{index - sb, c}, &cell);
    add(cell);
  }
  return out;
}

QPoint CorvellaTerminal::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return QPoint(pos.col, pos.row);
}

// Also does nothing while the alternate screen shows, because lineCount() then equals rows_; the
// hidden scrollback survives.
void CorvellaTerminal::eraseScrollbackOnly() {
  if (lineCount() <= rows_) return;
  impl_->dropOldest(impl_->count);
  impl_->damaged = true;
}

// Positions are edges between cells, so the end column is excluded: columns 1 to 3 of "three" give
// "hr". A range starting between the halves of a wide character leaves it out; one ending there
// includes it.
QString CorvellaTerminal::selectedText(const TerminalSelection& selection) const {
  if (selection.empty()) return {};
  auto from = std::min(*selection.anchor(), *selection.extent());
  auto to = std::max(*selection.anchor(), *selection.extent());
  QStringList lines;
  const int last = std::min(to.line, lineCount() - 1);
  for (int i = std::max(from.line, 0); i <= last; ++i) {
    const TerminalLine l = line(i);
    const int begin = i == from.line ? std::clamp(from.col, 0, cols_) : 0;
    const int end = i == to.line ? std::clamp(to.col, 0, cols_) : cols_;
    QString text;
    for (int c = begin; c < end; ++c) {
      const TerminalCell& cell = l.cells[static_cast<std::size_t>(c)];
      if (cell.width == 0) continue;
      text += cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
    }
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    lines << text;
  }
  return lines.join(QLatin1Char('\n'));
}

// The handler holds references, so terminal and selection must outlive it; in return it sees later
// selections without being rebuilt.
TerminalKeyHandler terminalCopyHandler(const CorvellaTerminal& terminal, const TerminalSelection& selection,
                                       std::function<bool(const QString&)> writeClipboard,
                                       TerminalKeyHandler fallback) {
  return [&terminal, &selection, writeClipboard = std::move(writeClipboard),
          fallback = std::move(fallback)](const TerminalKeyEvent& event) {
    if (isSelectionCopyShortcut(event) && !selection.empty()) {
      // Repeats and the release are swallowed too, without copying again, so they do not reach the
      // fallback.
      if (event.down && !event.repeat && writeClipboard) writeClipboard(terminal.selectedText(selection));
      return TerminalKeyResult::handled;
    }
    return fallback ? fallback(event) : TerminalKeyResult::ignored;
  };
}

// Returns nothing for a bad payload and tells the two reasons apart through oversized, which must
// not be null. The length is checked before decoding, so a huge payload costs no decoding work.
std::optional<QString> decodeClipboardPayload(std::string_view data, bool* oversized) {
  *oversized = false;
  if (data.size() > CorvellaTerminal::kMaxOsc52Chars) {
    *oversized = true;
    return {};
  }
  const auto decoded =
      QByteArray::fromBase64Encoding(QByteArray(data.data(), static_cast<qsizetype>(data.size())),
                                     QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {};
  if (static_cast<std::size_t>(decoded.decoded.size()) > CorvellaTerminal::kMaxOsc52Bytes) {
    *oversized = true;
    return {};
  }
  // Assigning to the QString runs the decoder, so hasError() means something only afterwards. A
  // single byte 0xFF, for example, is refused instead of becoming a replacement character.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(decoded.decoded);
  if (utf8.hasError()) return {};
  return text;
}

// The order of checks decides which log line appears. A request needs exactly two arguments, so
// "c;aGVs;bG8=" with three is malformed.
void CorvellaTerminal::handleOsc52(const Osc52Request& request) {
  static const QRegularExpression kSelection(QStringLiteral("^[cpqs0-7]*$"));
  const QString selection = QString::fromStdString(request.selection);
  if (request.arguments != 2 || !kSelection.match(selection).hasMatch()) {
    JVQ_WARN(kLogTarget, "[CorvellaTerminal] Rejected malformed OSC 52 command");
    return;
  }
  if (request.data == "?") {
    JVQ_WARN(kLogTarget, "[CorvellaTerminal] Rejected OSC 52 clipboard query");
    return;
  }
  // Asked anew for each request; without a callback the answer is denied.
  const auto permission = clipboardPermission ? clipboardPermission() : TerminalClipboardWritePermission::denied;
  if (permission == TerminalClipboardWritePermission::denied) {
    JVQ_WARN(kLogTarget, "[CorvellaTerminal] Rejected unauthorized OSC 52 write");
    return;
  }
  // An empty selection means the clipboard. "p" alone is ignored, while "pc" is written and only
  // logs that the p part has no effect.
  if (!selection.isEmpty() && !selection.contains(QLatin1Char('c'))) {
    JVQ_INFO(kLogTarget, "[CorvellaTerminal] Ignored unsupported OSC 52 selection");
    return;
  }
  if (std::any_of(selection.begin(), selection.end(), [](QChar c) { return c != QLatin1Char('c'); }))
    JVQ_INFO(kLogTarget, "[CorvellaTerminal] Ignored unsupported OSC 52 selections");
  bool oversized = request.oversized;
  std::optional<QString> text;
  if (!oversized) text = decodeClipboardPayload(request.data, &oversized);
  if (oversized) {
    JVQ_WARN(kLogTarget, "[CorvellaTerminal] Rejected oversized OSC 52 payload");
    return;
  }
  if (!text) {
    JVQ_WARN(kLogTarget, "[CorvellaTerminal] Rejected malformed OSC 52 payload");
    return;
  }
  // Checked after decoding because onClipboardWriteBlocked needs the text to offer it to the user.
  if (permission == TerminalClipboardWritePermission::unconfigured) {
    JVQ_INFO(kLogTarget, "[CorvellaTerminal] Blocked OSC 52 write pending consent");
    if (onClipboardWriteBlocked) onClipboardWriteBlocked(*text);
    return;
  }
  writeClipboard(*text);
}

// A missing writer and one that returns false end the same way: the text goes to
// onClipboardWriteBlocked.
void CorvellaTerminal::writeClipboard(const QString& text) {
  if (clipboardWriter && clipboardWriter(text)) {
    if (onClipboardWriteSucceeded) onClipboardWriteSucceeded(text);
    return;
  }
  JVQ_WARN(kLogTarget, "[CorvellaTerminal] OSC 52 clipboard write requires interaction");
  if (onClipboardWriteBlocked) onClipboardWriteBlocked(text);
}

}  // namespace ui_terminal
