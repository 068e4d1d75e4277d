#pragma once
// The open popup menus of one window, the topmost last. An entry closes "the menu" by
// removing the topmost one; with none open there is nothing to close. Window thread.
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <vector>

class QQuickItem;
class QQuickWindow;

namespace ui_remote {

class MenuRoute;

class MenuNavigator : public QObject {
  Q_OBJECT
 public:
  explicit MenuNavigator(QObject* parent = nullptr) : QObject(parent) {}
  // The navigator of a window, made at first use and owned by the window.
  static MenuNavigator& of(QQuickWindow& window);
  // The navigator of the item's window; null while the item has no window.
  static MenuNavigator* of(QQuickItem& item);

  bool canPop() const { return !routes_.empty(); }
  // Closes the topmost menu with no value.
  void pop();
  MenuRoute* top() const { return routes_.empty() ? nullptr : routes_.back().data(); }
  int depth() const { return static_cast<int>(routes_.size()); }

  // Taken over by the route itself (MenuRoute::open and its closing).
  void pushed(MenuRoute& route);
  void removed(MenuRoute& route);

 signals:
  void changed();

 private:
  std::vector<QPointer<MenuRoute>> routes_;
};

}  // namespace ui_remote
