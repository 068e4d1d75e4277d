#pragma once
// The terminal window's consent to clipboard writes of remote programs: the request a
// blocked write becomes, the coordinator of the one notice a window shows for them, and the
// writers that put a text on the system clipboard.
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ui_core {
class Clipboard;
}

namespace ui_terminal {

// The tab a clipboard write came from.
struct TerminalClipboardSource {
  QString peerId;
  QString tabKey;
  int terminalId = 0;
  bool operator==(const TerminalClipboardSource&) const = default;
};

struct TerminalClipboardNoticeRequest {
  TerminalClipboardSource source;
  QString text;
  // True: the answer becomes the lasting setting (Enable / Decline); false: it concerns
  // this write alone (Copy to clipboard / Dismiss).
  bool canConfigure = false;
};

// Whether a window can take blocked writes at all: the user may configure the setting
// here, or the setting already allows writes.
bool canHandleTerminalClipboardWriteRequest(bool canConfigure, const QString& option);

// Puts the text on the system clipboard; true only when the clipboard reads it back
// (another program, or a refusing platform, leaves it unchanged).
bool writeTerminalClipboardPlatform(ui_core::Clipboard& clipboard, const QString& text);

// Writes when `check` holds and the write took, then awaits `after` when given (storing the
// consent); answers whether the text is on the clipboard.
QFuture<bool> completeTerminalClipboardWrite(const std::function<bool()>& check, const QString& text,
                                             ui_core::Clipboard& clipboard,
                                             const std::function<QFuture<void>()>& after = {});

// One per window; tells the notice (`changed`) at every step.
class TerminalClipboardNoticeCoordinator : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isShowing READ isShowing NOTIFY changed)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
  Q_PROPERTY(bool canConfigure READ canConfigure NOTIFY changed)
  Q_PROPERTY(bool actionsEnabled READ actionsEnabled NOTIFY changed)
  // What the notice tells of the request: the peer, the text's length and its start.
  Q_PROPERTY(QString peerId READ peerId NOTIFY changed)
  Q_PROPERTY(int textLength READ textLength NOTIFY changed)
  Q_PROPERTY(QString preview READ preview NOTIFY changed)
 public:
  // The notice shows at most this many characters of the text.
  static constexpr int kPreviewLength = 80;

  using CanWrite = std::function<bool(const TerminalClipboardSource&)>;

  const std::optional<TerminalClipboardNoticeRequest>& request() const { return request_; }
  bool isShowing() const { return showing_; }
  bool isBusy() const { return busy_; }
  bool canConfigure() const { return request_ && request_->canConfigure; }
  // The notice's buttons act only now.
  bool actionsEnabled() const { return showing_ && !busy_ && request_; }
  QString peerId() const { return request_ ? request_->source.peerId : QString(); }
  int textLength() const { return request_ ? static_cast<int>(request_->text.size()) : 0; }
  QString preview() const;

  // A blocked write: answers the request to show when no notice is up; while one is up and
  // idle the notice takes the newer request (keeping its kind) and nothing new is shown.
  std::optional<TerminalClipboardNoticeRequest> recordBlocked(const CanWrite& canWrite, const QString& option,
                                                              const TerminalClipboardSource& source,
                                                              const QString& text);
  std::optional<TerminalClipboardNoticeRequest> currentForSource(const TerminalClipboardSource& source) const;
  std::optional<TerminalClipboardNoticeRequest> claimCurrentAction();
  void releaseAction();
  bool beginClose();
  // Forgets the request and the notice, telling no one.
  void clear();

 signals:
  void changed();

 private:
  std::optional<TerminalClipboardNoticeRequest> request_;
  bool showing_ = false, busy_ = false;
};

}  // namespace ui_terminal
