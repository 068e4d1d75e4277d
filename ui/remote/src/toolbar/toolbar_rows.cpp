#include "ui_remote/toolbar_rows.hpp"

#include "ui_remote/menu_entry_button.hpp"
#include "ui_remote/menu_entry_divider.hpp"
#include "ui_remote/menu_entry_switch_sync.hpp"

namespace ui_remote {

namespace {

using Checks = std::vector<std::shared_ptr<ui_core::ObservableBool>>;

// Rows that close their menu: the hooks' dismiss runs after the close, before the action.
MenuEntryBase::Options closing(const ToolbarMenuHooks& hooks, bool enabled) {
  MenuEntryBase::Options o;
  o.dismissOnClicked = true;
  o.dismissCallback = hooks.dismiss;
  o.enabled = std::make_shared<ui_core::ObservableBool>(enabled);
  return o;
}

template <class T>
MenuEntries radioRows(const RadioMenus<T>& items, const ToolbarMenuHooks& hooks, bool closeOnActivate) {
  auto checks = std::make_shared<Checks>();
  for (const auto& item : items) checks->push_back(std::make_shared<ui_core::ObservableBool>(item.selected()));
  MenuEntries out;
  for (size_t i = 0; i < items.size(); ++i) {
    const TRadioMenu<T>& item = items[i];
    MenuEntryBase::Options o = closing(hooks, item.enabled());
    o.dismissOnClicked = closeOnActivate;
    std::function<void()> choose;
    if (item.onChanged) choose = [onChanged = item.onChanged, value = item.value] { onChanged(value); };
    out.push_back(std::make_shared<MenuEntryRadio>(item.label, std::move(choose), checks, i, std::move(o)));
  }
  return out;
}

}  // namespace

MenuEntryRadio::MenuEntryRadio(QString text, std::function<void()> choose, std::shared_ptr<Checks> checks,
                               size_t index, Options options)
    : MenuEntrySwitchBase(std::move(text), std::move(options), std::nullopt),
      choose_(std::move(choose)),
      checks_(std::move(checks)),
      index_(index) {}

const std::shared_ptr<ui_core::ObservableBool>& MenuEntryRadio::currentValue() const { return checks_->at(index_); }

void MenuEntryRadio::setOption(std::optional<bool> value) {
  // A check box's third state is no choice; any other press chooses this row.
  if (!value || !choose_ || !isEnabled()) return;
  for (size_t i = 0; i < checks_->size(); ++i)
    if ((*checks_)[i]->value() != (i == index_)) (*checks_)[i]->set(i == index_);
  choose_();
}

std::shared_ptr<MenuEntryBase> toolbarButtonRow(const QString& label, std::function<void()> action,
                                                const ToolbarMenuHooks& hooks) {
  const bool enabled = static_cast<bool>(action);
  return MenuEntryButton::text(label, std::move(action), closing(hooks, enabled));
}

std::shared_ptr<MenuEntryBase> toolbarDividerRow() { return std::make_shared<MenuEntryDivider>(); }

std::shared_ptr<MenuEntryBase> toolbarSubmenuRow(const QString& label, ToolbarRowsBuilder rows,
                                                 const ToolbarMenuHooks& hooks) {
  MenuEntryBase::Options o;
  const bool enabled = rows && hooks.openSubmenu;
  o.enabled = std::make_shared<ui_core::ObservableBool>(enabled);
  std::function<void()> open;
  if (enabled) open = [openSubmenu = hooks.openSubmenu, rows = std::move(rows)] { openSubmenu(rows); };
  // "▸" marks a row that opens a menu beside its own.
  return MenuEntryButton::text(label + QStringLiteral("  \u25B8"), std::move(open), std::move(o));
}

MenuEntries toolbarRows(const TextMenus& items, const ToolbarMenuHooks& hooks) {
  MenuEntries out;
  for (const TTextMenu& item : items) {
    if (item.isDivider) {
      out.push_back(toolbarDividerRow());
      continue;
    }
    MenuEntryBase::Options o = closing(hooks, item.enabled());
    auto enabled = o.enabled;
    MenuButtonOptions button;
    if (item.trailing) button.trailing = MenuTrailing{item.trailing->icon, item.trailing->scale, item.trailing->onPressed};
    auto row = std::make_shared<MenuEntryButton>(
        [item](const MenuTextStyle& style) { return MenuContent::plain(item.currentLabel(), style); }, item.action,
        std::move(o), std::move(button));
    // The label is read again whenever the row's look is; a change of the flag it follows
    // asks for that.
    if (item.relabelOn)
      QObject::connect(item.relabelOn.get(), &ui_core::ObservableBool::changed, row.get(),
                       [enabled] { enabled->set(enabled->value()); });
    out.push_back(std::move(row));
  }
  return out;
}

MenuEntries toolbarRows(const ToggleMenus& items, const ToolbarMenuHooks& hooks) {
  MenuEntries out;
  for (const TToggleMenu& item : items) {
    auto value = std::make_shared<ui_core::ObservableBool>(item.value.value_or(false));
    MenuEntrySwitchSync::Setter set;
    if (item.onChanged)
      set = [onChanged = item.onChanged](bool on) {
        onChanged(on);
        return QtFuture::makeReadyFuture();
      };
    out.push_back(std::make_shared<MenuEntrySwitchSync>(std::move(set), item.label, std::move(value),
                                                        closing(hooks, item.enabled())));
  }
  return out;
}

MenuEntries toolbarRows(const RadioMenus<QString>& items, const ToolbarMenuHooks& hooks, bool closeOnActivate) {
  return radioRows(items, hooks, closeOnActivate);
}

MenuEntries toolbarRows(const RadioMenus<int>& items, const ToolbarMenuHooks& hooks, bool closeOnActivate) {
  return radioRows(items, hooks, closeOnActivate);
}

}  // namespace ui_remote
