#pragma once
// The plain records the toolbar's menu builders return: an action entry, an on/off entry and
// one entry of a radio group. They are made fresh on every build and owned by the menu that
// asked for them for one rendering; the menus draw them with the toolbar's entries
// (toolbar_menu.hpp). An entry without its callback is shown disabled. Window thread.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui_core {
class ObservableBool;
}

namespace ui_remote {

struct TTextMenu {
  // A control drawn at the end of the entry, pressed on its own (the OS password's pencil).
  struct Trailing {
    // A product menu icon's name (VqkMenuIcon.qml), drawn in both looks.
    QString icon;
    double scale = 1.0;
    std::function<void()> onPressed;
  };
  QString label;
  std::function<void()> action;
  std::optional<Trailing> trailing;
  bool isDivider = false;
  // A label that follows a per-peer flag while the menu is open: `liveLabel` is asked again
  // each time `relabelOn` changes (the block-input entry).
  std::shared_ptr<ui_core::ObservableBool> relabelOn;
  std::function<QString()> liveLabel;

  bool enabled() const { return static_cast<bool>(action); }
  QString currentLabel() const { return liveLabel ? liveLabel() : label; }
  // A divider line in place of an entry: an empty, hidden label and an action that does nothing.
  static TTextMenu divider() {
    TTextMenu m;
    m.isDivider = true;
    m.action = [] {};
    return m;
  }
};

struct TToggleMenu {
  QString label;
  std::optional<bool> value;
  std::function<void(bool)> onChanged;
  bool enabled() const { return static_cast<bool>(onChanged); }
};

// `T`: QString or int.
template <class T>
struct TRadioMenu {
  QString label;
  T value{};
  T selectedValue{};
  std::function<void(const T&)> onChanged;
  bool enabled() const { return static_cast<bool>(onChanged); }
  bool selected() const { return value == selectedValue; }
};

using TextMenus = std::vector<TTextMenu>;
using ToggleMenus = std::vector<TToggleMenu>;
template <class T>
using RadioMenus = std::vector<TRadioMenu<T>>;

}  // namespace ui_remote
