#include "ui_terminal/terminal_clipboard.hpp"

#include <QPromise>

#include "jvq_common/base/log.hpp"
#include "model/model_log.hpp"
#include "ui_core/services.hpp"

namespace ui_terminal {

bool canHandleTerminalClipboardWriteRequest(bool canConfigure, const QString& option) {
  return canConfigure || option == QLatin1String("Y");
}

bool writeTerminalClipboardPlatform(ui_core::Clipboard& clipboard, const QString& text) {
  clipboard.set_text(text);
  if (clipboard.text() == text) return true;
  JVQ_WARN(kModelLog, "[Terminal] Failed to write clipboard: the clipboard did not take the text");
  return false;
}

QFuture<bool> completeTerminalClipboardWrite(const std::function<bool()>& check, const QString& text,
                                             ui_core::Clipboard& clipboard,
                                             const std::function<QFuture<void>()>& after) {
  if (!check() || !writeTerminalClipboardPlatform(clipboard, text)) return QtFuture::makeReadyFuture(false);
  if (!after) return QtFuture::makeReadyFuture(true);
  auto done = std::make_shared<QPromise<bool>>();
  done->start();
  on_finished(made(after), [done](const QString& error, bool) {
    // The text is on the clipboard; only the stored consent failed.
    if (!error.isEmpty()) JVQ_WARN(kModelLog, "[Terminal] Failed to store the clipboard consent: {}", error.toStdString());
    done->addResult(true);
    done->finish();
  });
  return done->future();
}

QString TerminalClipboardNoticeCoordinator::preview() const {
  if (!request_) return {};
  const QString& t = request_->text;
  if (t.size() <= kPreviewLength) return t;
  // Never half a surrogate pair at the cut.
  qsizetype n = kPreviewLength;
  if (t.at(n - 1).isHighSurrogate()) --n;
  return t.left(n) + QChar(0x2026);
}

std::optional<TerminalClipboardNoticeRequest> TerminalClipboardNoticeCoordinator::recordBlocked(
    const CanWrite& canWrite, const QString& option, const TerminalClipboardSource& source, const QString& text) {
  if (!canWrite(source)) return std::nullopt;
  if (!option.isEmpty() && option != QLatin1String("Y")) return std::nullopt;
  if (showing_ && busy_) return std::nullopt;
  bool configure = option.isEmpty();
  if (showing_ && request_) configure = request_->canConfigure;
  request_ = TerminalClipboardNoticeRequest{source, text, configure};
  if (showing_) {
    emit changed();
    return std::nullopt;
  }
  showing_ = true;
  emit changed();
  return request_;
}

std::optional<TerminalClipboardNoticeRequest> TerminalClipboardNoticeCoordinator::currentForSource(
    const TerminalClipboardSource& source) const {
  if (request_ && request_->source == source) return request_;
  return std::nullopt;
}

std::optional<TerminalClipboardNoticeRequest> TerminalClipboardNoticeCoordinator::claimCurrentAction() {
  if (!actionsEnabled()) return std::nullopt;
  busy_ = true;
  emit changed();
  return request_;
}

void TerminalClipboardNoticeCoordinator::releaseAction() {
  if (!busy_) return;
  busy_ = false;
  emit changed();
}

bool TerminalClipboardNoticeCoordinator::beginClose() {
  if (!showing_) return false;
  busy_ = true;
  emit changed();
  return true;
}

void TerminalClipboardNoticeCoordinator::clear() {
  request_.reset();
  showing_ = false;
  busy_ = false;
}

}  // namespace ui_terminal
