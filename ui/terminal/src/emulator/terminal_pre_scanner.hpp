#pragma once
// Reads the remote program's output before the screen model does: takes OSC 52 clipboard
// requests out (reassembled across writes), splits DEC private mode lists into one
// sequence per mode (the screen model applies only the first), follows the modes this
// terminal implements itself (mouse tracking, report encoding, bracketed paste) and marks
// the erase of the scrollback. Everything else passes unchanged, in order.
#include <cstddef>
#include <string>
#include <string_view>

#include "ui_terminal/corvella_terminal.hpp"

namespace ui_terminal {

struct TerminalModes {
  MouseMode mouseMode = MouseMode::none;
  MouseEncoding mouseEncoding = MouseEncoding::normal;
  bool bracketedPaste = false;
  friend bool operator==(const TerminalModes&, const TerminalModes&) = default;
};

class TerminalPreScanner {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    // Bytes for the screen model.
    virtual void pass(std::string_view bytes) = 0;
    virtual void osc52(const Osc52Request& request) = 0;
    // CSI 3 J, after the bytes before it passed.
    virtual void eraseScrollback() = 0;
  };

  explicit TerminalPreScanner(std::size_t maxOsc52Chars = CorvellaTerminal::kMaxOsc52Chars)
      : maxOsc52Chars_(maxOsc52Chars) {}
  void scan(std::string_view in, Sink& sink);
  const TerminalModes& modes() const { return modes_; }

 private:
  enum class State { ground, esc, csi, csiPass, oscPrefix, stringPass, oscSelection, oscData, oscEsc };
  void applyMode(std::string_view number, bool set);
  void finishCsi(std::string_view in, std::size_t i, std::size_t& span, std::size_t seqBegin, Sink& sink);
  void flushHeld(Sink& sink);

  std::size_t maxOsc52Chars_;
  State state_ = State::ground;
  TerminalModes modes_;
  // Bytes of the sequence in progress that came in earlier writes and did not pass yet.
  std::string held_;
  // The start of a UTF-8 character that the last write cut (text only).
  std::string utf8Tail_;
  // The parameter and intermediate bytes of the CSI in progress.
  std::string csi_;
  // "52;" matched so far after ESC ].
  std::size_t oscPrefixMatched_ = 0;
  Osc52Request osc_;
};

}  // namespace ui_terminal
