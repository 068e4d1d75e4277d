#include "ui_terminal/terminal_model.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>

#include <cmath>
#include <set>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "model/model_log.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core/windows.hpp"
#include "ui_models/peer_info.hpp"
#include "ui_terminal/terminal_clipboard.hpp"
#include "ui_terminal/terminal_input.hpp"

namespace ui_terminal {

namespace model_rules {

const QString kClipboardOption = QStringLiteral("allow-terminal-clipboard-write");

QFuture<void> ready_now() { return QtFuture::makeReadyFuture(); }

std::string text_of(const QString& s) { return s.toStdString(); }

std::optional<int> int_field(const QJsonObject& event, const char* key, const char* what) {
  const QJsonValue v = event.value(QLatin1String(key));
  if (v.isUndefined()) {
    JVQ_WARN(kModelLog, "[TerminalModel] Event does not contain {}", key);
    return std::nullopt;
  }
  // A whole number inside int's range, from a number or a text holding one.
  const std::optional<int> n = ui_models::wholeNumber(v);
  if (!n) {
    JVQ_WARN(kModelLog, "[TerminalModel] Invalid {} in event: {}", what,
             QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString());
    return std::nullopt;
  }
  return *n;
}

// Any value as text: a text itself, a number or flag as written, nothing as empty.
QString as_text(const QJsonValue& v) {
  if (v.isUndefined() || v.isNull()) return {};
  if (v.isString()) return v.toString();
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (d == std::trunc(d) && std::abs(d) < 9.0e15) return QString::number(static_cast<qint64>(d));
    return QString::number(d);
  }
  const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
  return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

// Strict Base64 (whole groups of four, nothing else), as the peer sends it.
std::optional<QByteArray> base64(const QString& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  for (QChar c : text)
    if (c.unicode() > 127) return std::nullopt;
  if (!r) return std::nullopt;
  return *r;
}

// A mouse report the emulator emits: ESC [ M (normal, UTF-8), ESC [ < (SGR), or
// ESC [ b ; x ; y M (urxvt). Such reports are worth nothing once the pointer moved on, so
// none is held until the terminal opens.
bool is_mouse_report(std::string_view s) {
  if (s.size() < 4 || s[0] != '\x1b' || s[1] != '[') return false;
  if (s[2] == 'M' && s.size() >= 6) return true;
  if (s[2] == '<') return s.back() == 'M' || s.back() == 'm';
  if (s.back() != 'M') return false;
  int semicolons = 0;
  for (std::size_t i = 2; i + 1 < s.size(); ++i) {
    if (s[i] == ';')
      ++semicolons;
    else if (s[i] < '0' || s[i] > '9')
      return false;
  }
  return semicolons == 2;
}

}  // namespace model_rules

TerminalModel::TerminalModel(ui_models::FFI& session, int terminalId, ui_core::TimerFactory& timers, Window window,
                             ui_core::Clipboard* clipboard)
    : peerId(session.id),
      session_(session.shared_from_this()),
      terminal_id_(terminalId),
      timers_(timers),
      window_(window),
      clipboard_(clipboard),
      terminal_(std::make_unique<CorvellaTerminal>(10000, 80, 24)),
      controller_(std::make_unique<TerminalSelection>()) {
  CorvellaTerminal& t = *terminal_;
  t.clipboardPermission = [this] { return clipboardPermission(); };
  t.onClipboardWriteBlocked = [this](const QString& text) {
    if (onClipboardWriteBlocked) onClipboardWriteBlocked(text);
  };
  t.onClipboardWriteSucceeded = [this](const QString& text) {
    if (onClipboardWriteSucceeded) onClipboardWriteSucceeded(text);
  };
  t.clipboardWriter = [this](const QString& text) {
    return clipboard_ && writeTerminalClipboardPlatform(*clipboard_, text);
  };
  t.onOutput = [this](std::string_view bytes) {
    if (!suppressing_replies_) handleInput(bytes);
  };
  t.onResize = [this](int cols, int rows, int cw, int ch) { onResize(cols, rows, cw, ch); };
}

TerminalModel::~TerminalModel() { dispose(); }

TerminalClipboardWritePermission TerminalModel::clipboardPermission() const {
  const QString option = session_->window().localOption(model_rules::kClipboardOption);
  const bool permitted = session_->ffiModel()->permissions.value(QStringLiteral("clipboard"), true);
  return terminalClipboardWritePermission(option, static_cast<bool>(onClipboardWriteBlocked), permitted);
}

void TerminalModel::setOpened(bool opened) {
  opened_ = opened;
  if (!disposed_) emit openedChanged();
}

QFuture<void> TerminalModel::openTerminal(bool force) {
  if (disposed_ || (opened_ && !force)) return model_rules::ready_now();
  const int rows = terminal_->viewHeight() < 1 ? 24 : terminal_->viewHeight();
  const int cols = terminal_->viewWidth() < 1 ? 80 : terminal_->viewWidth();
  std::shared_ptr<ui_models::FFI> s = session_;
  const int id = terminal_id_;
  QFuture<void> call = bounded_call(
      [s, id, rows, cols] {
        return s->impl().sessionOpenTerminal(s->session(), id, static_cast<std::uint32_t>(rows),
                                             static_cast<std::uint32_t>(cols));
      },
      timers_, kOpenTimeoutMs, QStringLiteral("sessionOpenTerminal timed out after 5 seconds"));
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QPointer<TerminalModel> self(this);
  on_finished(call, [self, done](const QString& error, bool timeout) {
    if (!error.isEmpty() && self && !self->disposed_) {
      JVQ_WARN(kModelLog, "[TerminalModel] Error calling sessionOpenTerminal: {}", model_rules::text_of(error));
      if (timeout) self->writeToTerminal(QByteArrayLiteral("Failed to open terminal: Connection timeout\r\n"));
    }
    done->finish();
  });
  return done->future();
}

int TerminalModel::getTerminalIdFromEvt(const QJsonObject& event) {
  return model_rules::int_field(event, "terminal_id", "terminal_id").value_or(0);
}

int TerminalModel::getExitCodeFromEvt(const QJsonObject& event) {
  return model_rules::int_field(event, "exit_code", "exit_code").value_or(0);
}

bool TerminalModel::getSuccessFromEvt(const QJsonObject& event) {
  const QJsonValue v = event.value(QLatin1String("success"));
  if (v.isBool()) return v.toBool();
  if (v.isString()) return v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  if (v.isUndefined())
    JVQ_WARN(kModelLog, "[TerminalModel] Event does not contain success");
  else
    JVQ_WARN(kModelLog, "[TerminalModel] Invalid success in event: {}", model_rules::text_of(model_rules::as_text(v)));
  return false;
}

void TerminalModel::handleTerminalResponse(const QJsonObject& event) {
  if (disposed_) return;
  const QJsonValue type = event.value(QLatin1String("type"));
  if (!type.isUndefined() && !type.isString()) {
    JVQ_WARN(kModelLog, "[TerminalModel] Event type is not a text");
    return;
  }
  const int id = getTerminalIdFromEvt(event);
  if (id != terminal_id_) {
    JVQ_INFO(kModelLog, "[TerminalModel] Ignoring event for terminal {} (this is {})", id, terminal_id_);
    return;
  }
  const QString t = type.toString();
  if (t == QLatin1String("opened"))
    onOpened(event);
  else if (t == QLatin1String("data"))
    onData(event);
  else if (t == QLatin1String("closed"))
    onClosed(event);
  else if (t == QLatin1String("error"))
    onError(event);
}

void TerminalModel::onOpened(const QJsonObject& event) {
  const bool success = getSuccessFromEvt(event);
  const QString message = model_rules::as_text(event.value(QLatin1String("message")));
  JVQ_INFO(kModelLog, "[TerminalModel] Terminal {} opened: success={}, message={}, service_id={}", terminal_id_,
           success, model_rules::text_of(message), model_rules::text_of(model_rules::as_text(event.value(QLatin1String("service_id")))));
  if (!success) {
    writeToTerminal("Failed to open terminal: " + message.toUtf8() + "\r\n");
    return;
  }
  opened_ = true;
  suppress_next_output_ = event.value(QLatin1String("replay_terminal_output")).toBool(false) ||
                          message == QLatin1String("Reconnected to existing terminal with pending output");
  if (!view_ready_ && terminal_->viewWidth() > 0 && terminal_->viewHeight() > 0) scheduleViewReadyCheck();
  QPointer<TerminalModel> self(this);
  on_finished(sendPendingInput(), [self](const QString& error, bool) {
    if (!error.isEmpty()) JVQ_WARN(kModelLog, "[TerminalModel] Error processing buffered input: {}", model_rules::text_of(error));
    if (self && !self->disposed_) emit self->openedChanged();
  });
  restorePersistent(event);
}

void TerminalModel::restorePersistent(const QJsonObject& event) {
  const QJsonArray kept = event.value(QLatin1String("persistent_sessions")).toArray();
  QJsonArray ids;
  std::set<std::int64_t> seen;
  for (const QJsonValue& v : kept) {
    if (!v.isDouble()) continue;
    const double d = v.toDouble();
    if (d != std::trunc(d) || d < 1 || d > static_cast<double>(kMaxTerminalId)) continue;
    const auto n = static_cast<std::int64_t>(d);
    if (!seen.insert(n).second || session_->terminalModel(static_cast<int>(n))) continue;
    if (ids.size() == kMaxRestoredTerminals) {
      JVQ_WARN(kModelLog, "[TerminalModel] Restoring only the first {} kept terminals", kMaxRestoredTerminals);
      break;
    }
    ids.append(static_cast<qint64>(n));
  }
  if (ids.isEmpty() || !window_.bus || window_.id <= 0) return;
  const QJsonObject arg{{QStringLiteral("peer_id"), peerId}, {QStringLiteral("persistent_sessions"), ids}};
  const QString text = QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact));
  bridge::when_done(
      window_.bus->call(window_.id, window_.id, QStringLiteral("restore_terminal_sessions"), text), this,
      [](const QJsonValue&) {},
      [](const std::exception& e) {
        JVQ_WARN(kModelLog, "[TerminalModel] restore_terminal_sessions failed: {}", e.what());
      });
}

QFuture<void> TerminalModel::sendPendingInput() {
  // One payload after the other, each awaited; input typed meanwhile queues behind them.
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> answered = done->future();
  if (draining_) {
    done->finish();
    return answered;
  }
  draining_ = true;
  auto next = std::make_shared<std::function<void()>>();
  QPointer<TerminalModel> self(this);
  *next = [self, done, next] {
    if (!self || self->disposed_ || self->pending_input_.empty()) {
      if (self) self->draining_ = false;
      done->finish();
      *next = nullptr;  // the loop's own reference
      return;
    }
    const QString payload = self->pending_input_.front();
    self->pending_input_.erase(self->pending_input_.begin());
    self->pending_input_bytes_ -= payload.toUtf8().size();
    std::shared_ptr<ui_models::FFI> s = self->session_;
    const int id = self->terminal_id_;
    QFuture<void> sent = made([&] { return s->impl().sessionSendTerminalInput(s->session(), id, payload); });
    std::function<void()> step = *next;
    on_finished(sent, [step](const QString& error, bool) {
      if (!error.isEmpty()) JVQ_WARN(kModelLog, "[TerminalModel] Error sending buffered input: {}", model_rules::text_of(error));
      step();
    });
  };
  (*next)();
  return answered;
}

void TerminalModel::onData(const QJsonObject& event) {
  if (!event.contains(QLatin1String("data"))) return;
  const bool suppress = suppress_next_output_;
  suppress_next_output_ = false;
  const QJsonValue data = event.value(QLatin1String("data"));
  QByteArray bytes;
  if (data.isString()) {
    const QString text = data.toString();
    bytes = model_rules::base64(text).value_or(text.toUtf8());
  } else if (data.isArray()) {
    const QJsonArray list = data.toArray();
    bytes.reserve(list.size());
    for (const QJsonValue& v : list) {
      const double d = v.toDouble(-1);
      if (!v.isDouble() || d != std::trunc(d) || d < 0 || d > 255) {
        JVQ_WARN(kModelLog, "[TerminalModel] Failed to process terminal data: a byte list holds {}",
                 model_rules::text_of(model_rules::as_text(v)));
        return;
      }
      bytes.append(static_cast<char>(static_cast<unsigned char>(d)));
    }
  } else {
    static const char* const kTypes[] = {"null", "bool", "number", "text", "list", "object"};
    const int t = data.isNull() ? 0 : data.isBool() ? 1 : data.isDouble() ? 2 : data.isObject() ? 5 : 0;
    JVQ_WARN(kModelLog, "[TerminalModel] Unknown data type: {}", kTypes[t]);
    return;
  }
  writeToTerminal(bytes, suppress);
}

void TerminalModel::onClosed(const QJsonObject& event) {
  const int code = getExitCodeFromEvt(event);
  writeToTerminal("\r\nTerminal closed with exit code: " + QByteArray::number(code) + "\r\n");
  setOpened(false);
  if (onTerminalClosed) onTerminalClosed();
}

void TerminalModel::onError(const QJsonObject& event) {
  const QJsonValue m = event.value(QLatin1String("message"));
  const QString message = m.isUndefined() ? QStringLiteral("Unknown error") : model_rules::as_text(m);
  writeToTerminal("\r\nTerminal error: " + message.toUtf8() + "\r\n");
}

void TerminalModel::writeToTerminal(const QByteArray& bytes, bool suppressTerminalOutput) {
  if (disposed_) return;
  if (view_ready_) {
    writeChunk(bytes, suppressTerminalOutput);
    return;
  }
  if (bytes.size() >= kPendingOutputBytes) {
    pending_output_ = {bytes.right(kPendingOutputBytes)};
    pending_output_flags_ = {suppressTerminalOutput};
    pending_output_length_ = kPendingOutputBytes;
    return;
  }
  pending_output_.push_back(bytes);
  pending_output_flags_.push_back(suppressTerminalOutput);
  pending_output_length_ += bytes.size();
  while (pending_output_length_ > kPendingOutputBytes && pending_output_.size() >= 2) {
    pending_output_length_ -= pending_output_.front().size();
    pending_output_.erase(pending_output_.begin());
    pending_output_flags_.erase(pending_output_flags_.begin());
  }
}

void TerminalModel::writeChunk(const QByteArray& bytes, bool suppress) {
  if (!suppress) {
    terminal_->write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return;
  }
  struct Restore {
    bool& flag;
    bool previous;
    ~Restore() { flag = previous; }
  } restore{suppressing_replies_, suppressing_replies_};
  suppressing_replies_ = true;
  terminal_->write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TerminalModel::scheduleViewReadyCheck() {
  if (disposed_ || view_ready_ || view_ready_check_scheduled_) return;
  view_ready_check_scheduled_ = true;
  if (requestFrame) requestFrame();
}

void TerminalModel::viewFrame() {
  if (!view_ready_check_scheduled_) return;
  view_ready_check_scheduled_ = false;
  if (disposed_ || view_ready_ || terminal_->viewWidth() <= 0 || terminal_->viewHeight() <= 0) return;
  view_ready_ = true;
  JVQ_INFO(kModelLog, "[TerminalModel] View ready; writing {} pending bytes in {} chunks", pending_output_length_,
           pending_output_.size());
  std::vector<QByteArray> chunks = std::move(pending_output_);
  std::vector<bool> flags = std::move(pending_output_flags_);
  pending_output_.clear();
  pending_output_flags_.clear();
  pending_output_length_ = 0;
  for (std::size_t i = 0; i < chunks.size() && !disposed_; ++i) writeChunk(chunks[i], flags[i]);
}

void TerminalModel::onResize(int cols, int rows, int cellWidth, int cellHeight) {
  if (disposed_) return;
  if (cols < 1 || rows < 1 || cellWidth < 1 || cellHeight < 1) {
    JVQ_WARN(kModelLog, "[TerminalModel] Invalid terminal dimensions: {}x{} cells of {}x{} px", cols, rows,
             cellWidth, cellHeight);
    return;
  }
  JVQ_INFO(kModelLog, "[TerminalModel] Terminal {} resized to {}x{}", terminal_id_, cols, rows);
  if (onTerminalResize) onTerminalResize(cols, rows, cellWidth, cellHeight);
  if (!view_ready_) scheduleViewReadyCheck();
  if (!opened_ || disposed_) return;
  std::shared_ptr<ui_models::FFI> s = session_;
  QFuture<void> f = made([&] {
    return s->impl().sessionResizeTerminal(s->session(), terminal_id_, static_cast<std::uint32_t>(rows),
                                           static_cast<std::uint32_t>(cols));
  });
  on_finished(f, [](const QString& error, bool) {
    if (!error.isEmpty()) JVQ_WARN(kModelLog, "[TerminalModel] Error resizing terminal: {}", model_rules::text_of(error));
  });
}

void TerminalModel::handleInput(std::string_view bytes) {
  if (disposed_ || (!opened_ && model_rules::is_mouse_report(bytes))) return;
  const bool ctrl = isCtrlModifierActive && isCtrlModifierActive();
  const bool alt = isAltModifierActive && isAltModifierActive();
  const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const bool apply = (ctrl || alt) && shouldApplyTerminalInputModifiers(text);
  const QString payload =
      prepareTerminalInputPayload(text, alt, terminal_->bracketedPasteMode(), ctrl, TerminalInputSource::keyboard);
  if (apply) {
    if (ctrl && onCtrlModifierApplied) onCtrlModifierApplied();
    if (alt && onAltModifierApplied) onAltModifierApplied();
  }
  sendInputPayload(payload);
}

void TerminalModel::sendInputPayload(const QString& payload) {
  if (disposed_) return;
  if (!opened_ || draining_) {
    if (!opened_) JVQ_DEBUG(kModelLog, "[TerminalModel] Terminal not opened yet, buffering input");
    const qsizetype size = payload.toUtf8().size();
    if (pending_input_bytes_ + size > kPendingInputBytes) {
      if (!input_overflow_logged_)
        JVQ_WARN(kModelLog, "[TerminalModel] Input held for the terminal passed {} bytes; dropping more",
                 kPendingInputBytes);
      input_overflow_logged_ = true;
      return;
    }
    pending_input_.push_back(payload);
    pending_input_bytes_ += size;
    return;
  }
  std::shared_ptr<ui_models::FFI> s = session_;
  QFuture<void> f = made([&] { return s->impl().sessionSendTerminalInput(s->session(), terminal_id_, payload); });
  on_finished(f, [](const QString& error, bool) {
    if (!error.isEmpty()) JVQ_WARN(kModelLog, "[TerminalModel] Error sending terminal input: {}", model_rules::text_of(error));
  });
}

QFuture<void> TerminalModel::pasteText(const QString& text) {
  if (disposed_) return model_rules::ready_now();
  sendInputPayload(terminalPastePayload(text, terminal_->bracketedPasteMode()));
  return model_rules::ready_now();
}

QFuture<void> TerminalModel::closeTerminal() {
  if (!opened_ || disposed_) return model_rules::ready_now();
  std::shared_ptr<ui_models::FFI> s = session_;
  const int id = terminal_id_;
  QFuture<void> call = bounded_call([s, id] { return s->impl().sessionCloseTerminal(s->session(), id); }, timers_,
                                    kCloseTimeoutMs, QStringLiteral("sessionCloseTerminal timed out after 3 seconds"));
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QPointer<TerminalModel> self(this);
  on_finished(call, [self, done](const QString& error, bool) {
    if (error.isEmpty())
      JVQ_INFO(kModelLog, "[TerminalModel] sessionCloseTerminal called successfully");
    else
      JVQ_WARN(kModelLog, "[TerminalModel] Error calling sessionCloseTerminal: {}", model_rules::text_of(error));
    if (self && !self->disposed_) self->setOpened(false);
    done->finish();
  });
  return done->future();
}

void TerminalModel::dispose() {
  if (disposed_) return;
  disposed_ = true;
  terminal_->onOutput = nullptr;
  terminal_->onResize = nullptr;
  isCtrlModifierActive = nullptr;
  isAltModifierActive = nullptr;
  onCtrlModifierApplied = nullptr;
  onAltModifierApplied = nullptr;
  onTerminalResize = nullptr;
  onTerminalClosed = nullptr;
  onClipboardWriteBlocked = nullptr;
  onClipboardWriteSucceeded = nullptr;
  requestFrame = nullptr;
  pending_input_.clear();
  pending_input_bytes_ = 0;
  pending_output_.clear();
  pending_output_flags_.clear();
  pending_output_length_ = 0;
  view_ready_check_scheduled_ = false;
  suppress_next_output_ = false;
  disconnect(this, nullptr, nullptr, nullptr);
}

}  // namespace ui_terminal
