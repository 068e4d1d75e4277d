#include "tab_state.hpp"

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"
#include "ui_home/security_dialogs.hpp"
#include "ui_settings/settings_page.hpp"

namespace ui_settings {

SettingsTabState::SettingsTabState(SettingsPageState& page, bool locked, QString lock_label)
    : page_(page), w_(*page.window()), locked_(locked), lock_label_(std::move(lock_label)) {}

SettingsTabState::~SettingsTabState() = default;

QList<QObject*> SettingsTabState::cards() const {
  QList<QObject*> out;
  for (const auto& c : cards_) out << c.get();
  return out;
}

SettingsCard* SettingsTabState::card(const QString& id) const {
  for (const auto& c : cards_)
    if (c->objectName() == id) return c.get();
  return nullptr;
}

SettingsCard& SettingsTabState::card(std::vector<std::unique_ptr<SettingsCard>>& cards, const QString& id,
                                     const QString& title) {
  cards.push_back(std::make_unique<SettingsCard>(id, translate(title)));
  return *cards.back();
}

QString SettingsTabState::translate(const QString& key) const { return w_.translate(key); }

QString SettingsTabState::lockLabel() const { return lock_label_.isEmpty() ? QString() : translate(lock_label_); }

bool SettingsTabState::product() const { return page_.product(); }

bool SettingsTabState::writable() const { return !locked_ && page_.writesAllowed(); }

WriteGate SettingsTabState::gate() const {
  QPointer<const SettingsTabState> self(this);
  return [self] { return self && self->writable(); };
}

void SettingsTabState::rebuild() {
  std::vector<std::unique_ptr<SettingsCard>> next;
  build(next);
  // The views may still hold the old rows until they rebind.
  for (auto& c : cards_) c.release()->deleteLater();
  cards_ = std::move(next);
  emit rebuilt();
}

void SettingsTabState::unlock() {
  if (!locked_ || !page_.writesAllowed()) return;
  QPointer<SettingsTabState> self(this);
  auto done = [self] {
    if (self) self->unlocked();
  };
  auto* impl = w_.ffi().impl();
  const QString pin =
      impl ? bridge::call_guarded(ui_abi::Op::mainGetUnlockPin, [&] { return impl->mainGetUnlockPin(); }) : QString();
  if (!pin.isEmpty() && !ui_home::isUnlockPinDisabled(w_)) {
    ui_home::checkUnlockPinDialog(w_, pin, done);
    return;
  }
  // The check's answer may come on another thread: the unlock runs on the window's.
  bridge::when_done(
      w_.callMainCheckSuperUserPermission(), this,
      [self, done](bool ok) {
        if (ok && self) QMetaObject::invokeMethod(self.data(), done, Qt::QueuedConnection);
      },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "administrator check: {}", e.what()); });
}

void SettingsTabState::unlocked() {
  if (!locked_) return;
  locked_ = false;
  emit lockChanged();
  rebuild();
}

}  // namespace ui_settings
