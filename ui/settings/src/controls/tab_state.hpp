#pragma once
// What every tab's state shares: its cards, rebuilt as a whole from the options; the lock
// of a lockable tab with its unlock (the unlock PIN, else the administrator check); and the
// gate every row's write passes (refused while locked, or while the page is dimmed or its
// input blocked).
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

#include "controls.hpp"

namespace ui_settings {

class SettingsPageState;

class SettingsTabState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<QObject*> cards READ cards NOTIFY rebuilt)
  Q_PROPERTY(bool locked READ locked NOTIFY lockChanged)
  Q_PROPERTY(QString lockLabel READ lockLabel CONSTANT)
  Q_PROPERTY(bool product READ product CONSTANT)
 public:
  // `lock_label`: the lock bar's text; empty for a tab that never locks.
  SettingsTabState(SettingsPageState& page, bool locked, QString lock_label);
  ~SettingsTabState() override;

  QList<QObject*> cards() const;
  SettingsCard* card(const QString& id) const;
  bool locked() const { return locked_; }
  QString lockLabel() const;
  bool product() const;
  bool writable() const;
  WriteGate gate() const;
  ui_core::WindowContext& window() const { return w_; }
  SettingsPageState& page() const { return page_; }

  // Builds every card again from the stored options.
  Q_INVOKABLE void rebuild();
  // The lock bar: the PIN dialog when a PIN is set and may be used, else the
  // administrator check; either unlocks the tab for the life of this state.
  Q_INVOKABLE void unlock();

 signals:
  void rebuilt();
  void lockChanged();

 protected:
  virtual void build(std::vector<std::unique_ptr<SettingsCard>>& cards) = 0;
  // A card to fill, added to `cards`.
  SettingsCard& card(std::vector<std::unique_ptr<SettingsCard>>& cards, const QString& id, const QString& title);
  QString translate(const QString& key) const;

 private:
  void unlocked();
  SettingsPageState& page_;
  ui_core::WindowContext& w_;
  bool locked_;
  QString lock_label_;
  std::vector<std::unique_ptr<SettingsCard>> cards_;
};

}  // namespace ui_settings
