#include "controls.hpp"

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"

namespace ui_settings {

OptionCheckBox::OptionCheckBox(ui_core::WindowContext& w, QString label, QString key, Options options, WriteGate gate)
    : SettingsRow(QStringLiteral("option"), std::move(label)),
      w_(&w),
      key_(std::move(key)),
      o_(std::move(options)),
      gate_(std::move(gate)),
      enabled_(o_.enabled),
      fixed_(w.isOptionFixed(key_)) {
  shown_ = o_.reverse ? !read() : read();
  if (o_.fakeValue) {
    shown_ = *o_.fakeValue;
    enabled_ = false;
  }
}

bool OptionCheckBox::read() {
  if (o_.optGetter) return o_.optGetter();
  if (!w_) return false;
  return o_.isServer ? w_->mainGetBoolOptionSync(key_) : w_->mainGetLocalBoolOptionSync(key_);
}

QFuture<void> OptionCheckBox::change(std::optional<bool> value) {
  if (!value || !active() || !w_ || (gate_ && !gate_())) return QtFuture::makeReadyFuture();
  const bool stored = o_.reverse ? !*value : *value;
  QFuture<void> write = o_.optSetter    ? o_.optSetter(key_, stored)
                        : o_.isServer ? w_->mainSetBoolOption(key_, stored)
                                      : w_->mainSetLocalBoolOption(key_, stored);
  QPromise<void> done;
  QFuture<void> result = done.future();
  done.start();
  auto promise = std::make_shared<QPromise<void>>(std::move(done));
  auto reread = [this, promise] {
    const bool now = read();
    shown_ = o_.reverse ? !now : now;
    emit changed();
    if (o_.update) o_.update(now);
    promise->finish();
  };
  QPointer<OptionCheckBox> self(this);
  write.then(QtFuture::Launch::Sync, [self, reread, promise](QFuture<void> f) {
    try {
      f.waitForFinished();
    } catch (const std::exception& e) {
      JVQ_WARN(kLogTarget, "option write failed: {}", e.what());
    }
    if (self)
      reread();
    else
      promise->finish();
  });
  return result;
}

QString SettingsCountDownButton::label() const {
  return counting_ ? QString::number(count_) + QStringLiteral(" s") : label_;
}

void SettingsCountDownButton::press() {
  if (!active() || (gate_ && !gate_())) return;
  press_();
  counting_ = true;
  count_ = seconds_;
  emit changed();
  timer_ = timers_.periodic(1000, [this] {
    if (count_ > 0) {
      --count_;
    } else {
      counting_ = false;
      timer_->cancel();
    }
    emit changed();
  });
}

ComboRow::ComboRow(QString label, QStringList keys, QStringList values, const QString& initial,
                   std::function<void(const QString&)> onChanged, bool enabled, WriteGate gate)
    : SettingsRow(QStringLiteral("combo"), std::move(label)) {
  auto guarded = [gate = std::move(gate), on = std::move(onChanged)](const QString& key) {
    if (gate && !gate()) return;
    if (on) on(key);
  };
  box_ = std::make_unique<ui_core::ComboBox>(std::move(keys), std::move(values), initial, std::move(guarded), enabled);
}

bool accepted_port_text(const QString& text) {
  static const QRegularExpression port(QStringLiteral(
      "^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$"));
  return text.isEmpty() || port.match(text).hasMatch();
}

bool NumberRow::edit(const QString& text) {
  if (!active_ || !accepted_port_text(text)) {
    emit changed();  // the field shows the kept text again
    return false;
  }
  text_ = text;
  edited_ = true;
  emit changed();
  return true;
}

void NumberRow::apply() {
  if (!applyActive() || (gate_ && !gate_())) return;
  edited_ = false;
  emit changed();
  if (apply_) (void)apply_(text_);
}

QList<QObject*> SettingsCard::rows() const {
  QList<QObject*> out;
  for (SettingsRow* r : rows_) out << r;
  return out;
}

SettingsRow* SettingsCard::row(const QString& label_or_key) const {
  for (SettingsRow* r : rows_) {
    if (r->label() == label_or_key || r->objectName() == label_or_key) return r;
    if (auto* o = qobject_cast<OptionCheckBox*>(r); o && o->key() == label_or_key) return r;
  }
  return nullptr;
}

}  // namespace ui_settings
