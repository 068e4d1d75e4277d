#pragma once
// A switch over a value its caller holds: written through `setter`, then the requested
// value is stored (never read back).
#include <QFuture>

#include "ui_remote/menu_entry_switch_base.hpp"

namespace ui_remote {

class MenuEntrySwitchSync : public MenuEntrySwitchBase {
  Q_OBJECT
 public:
  using Setter = std::function<QFuture<void>(bool)>;
  // `value` must not be null.
  MenuEntrySwitchSync(Setter setter, QString text, std::shared_ptr<ui_core::ObservableBool> value,
                      Options options = {}, std::optional<Insets> padding = std::nullopt);

  const std::shared_ptr<ui_core::ObservableBool>& currentValue() const override { return value_; }
  void setOption(std::optional<bool> value) override;

 private:
  Setter setter_;
  std::shared_ptr<ui_core::ObservableBool> value_;
};

}  // namespace ui_remote
