#pragma once
// One remote terminal of a terminal tab: its emulator and selection, and the bytes between
// them and the peer. It opens the terminal with the emulator's size, sends what the
// emulator emits (keys, answers, mouse reports, pastes), writes the peer's output into the
// emulator (held until the view has a size), follows resizes and takes the session's
// "terminal_response" events. Window thread only; every late answer after dispose does
// nothing.
#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "ui_models/session.hpp"
#include "ui_terminal/corvella_terminal.hpp"

namespace ui_core {
class Clipboard;
class Timer;
class TimerFactory;
class WindowBus;
}  // namespace ui_core

namespace ui_terminal {

// Output held before the view has a size keeps at most this many bytes (plus less than one
// chunk); input typed before the terminal is open at most this many.
inline constexpr int kPendingOutputBytes = 8192;
inline constexpr qsizetype kPendingInputBytes = 1 << 20;
// How long an open and a close of the remote terminal may take (ms).
inline constexpr int kOpenTimeoutMs = 5000, kCloseTimeoutMs = 3000;
// Terminal ids the peer may name as kept for the session, and how many are restored.
inline constexpr std::int64_t kMaxTerminalId = 2147483647;
inline constexpr int kMaxRestoredTerminals = 16;

// Where a terminal model asks its own window to restore the terminals the peer kept; no
// bus, or window id 0 (the main window), asks nothing.
struct TerminalModelWindow {
  ui_core::WindowBus* bus = nullptr;
  std::int64_t id = 0;
};

class TerminalModel : public QObject, public ui_models::TerminalModel {
  Q_OBJECT
 public:
  using Window = TerminalModelWindow;
  // `clipboard` is what the emulator's clipboard writes go to (none: they fail).
  TerminalModel(ui_models::FFI& session, int terminalId, ui_core::TimerFactory& timers, Window window = {},
                ui_core::Clipboard* clipboard = nullptr);
  ~TerminalModel() override;

  const QString peerId;
  int terminalId() const { return terminal_id_; }
  ui_models::FFI& session() { return *session_; }
  CorvellaTerminal& terminal() { return *terminal_; }
  TerminalSelection& terminalController() { return *controller_; }

  bool opened() const override { return opened_; }
  bool disposed() const { return disposed_; }
  bool viewReady() const { return view_ready_; }

  QFuture<void> openTerminal(bool force = false) override;
  void handleTerminalResponse(const QJsonObject& event) override;
  // Sends clipboard text as one paste (bracketed when the program asked for it).
  QFuture<void> pasteText(const QString& text);
  // Closes the remote terminal when open; failures and the time-out are only logged.
  QFuture<void> closeTerminal();
  void dispose() override;
  // The view calls this after each frame it drew: the check of the view's size waits for it.
  void viewFrame();

  // Readers of an event's fields; each falls back as logged.
  static int getTerminalIdFromEvt(const QJsonObject& event);
  static int getExitCodeFromEvt(const QJsonObject& event);
  static bool getSuccessFromEvt(const QJsonObject& event);

  // Soft modifier latches of pages with on-screen modifier keys (the desktop page sets none).
  std::function<bool()> isCtrlModifierActive, isAltModifierActive;
  std::function<void()> onCtrlModifierApplied, onAltModifierApplied;
  // Set by the terminal page.
  std::function<void(int cols, int rows, int cellWidth, int cellHeight)> onTerminalResize;
  std::function<void()> onTerminalClosed;
  std::function<void(const QString& text)> onClipboardWriteBlocked, onClipboardWriteSucceeded;
  // Asks the view for a frame (the view-ready check runs after it); unset, the check waits
  // for the view's next frame.
  std::function<void()> requestFrame;

 signals:
  void openedChanged();

 private:
  void onOpened(const QJsonObject& event);
  void onData(const QJsonObject& event);
  void onClosed(const QJsonObject& event);
  void onError(const QJsonObject& event);
  void handleInput(std::string_view bytes);
  void sendInputPayload(const QString& payload);
  QFuture<void> sendPendingInput();
  void onResize(int cols, int rows, int cellWidth, int cellHeight);
  void writeToTerminal(const QByteArray& bytes, bool suppressTerminalOutput = false);
  void writeChunk(const QByteArray& bytes, bool suppress);
  void scheduleViewReadyCheck();
  void restorePersistent(const QJsonObject& event);
  TerminalClipboardWritePermission clipboardPermission() const;
  void setOpened(bool opened);

  std::shared_ptr<ui_models::FFI> session_;
  int terminal_id_;
  ui_core::TimerFactory& timers_;
  Window window_;
  ui_core::Clipboard* clipboard_;
  std::unique_ptr<CorvellaTerminal> terminal_;
  std::unique_ptr<TerminalSelection> controller_;
  bool opened_ = false, disposed_ = false;
  std::vector<QString> pending_input_;
  qsizetype pending_input_bytes_ = 0;
  bool input_overflow_logged_ = false;
  std::vector<QByteArray> pending_output_;
  std::vector<bool> pending_output_flags_;
  qsizetype pending_output_length_ = 0;
  bool view_ready_ = false, view_ready_check_scheduled_ = false;
  bool suppressing_replies_ = false, suppress_next_output_ = false;
  // Held input is being sent: newer input queues behind it.
  bool draining_ = false;
};

}  // namespace ui_terminal
