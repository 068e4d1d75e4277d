#pragma once
// A switch whose value lives elsewhere: read through `getter` when made (false until the
// answer), written through `setter` and read back after each write. An answer that comes
// after the menu closed, or after the entry went, is dropped.
#include <QFuture>

#include "ui_remote/menu_entry_switch_base.hpp"

namespace ui_remote {

class MenuEntrySwitch : public MenuEntrySwitchBase {
  Q_OBJECT
 public:
  using Getter = std::function<QFuture<bool>()>;
  using Setter = std::function<QFuture<void>(bool)>;
  MenuEntrySwitch(Getter getter, Setter setter, QString text, Options options = {},
                  std::optional<Insets> padding = std::nullopt);

  const std::shared_ptr<ui_core::ObservableBool>& currentValue() const override { return value_; }
  void setOption(std::optional<bool> value) override;

 private:
  void read();
  Getter getter_;
  Setter setter_;
  std::shared_ptr<ui_core::ObservableBool> value_ = std::make_shared<ui_core::ObservableBool>(false);
};

}  // namespace ui_remote
