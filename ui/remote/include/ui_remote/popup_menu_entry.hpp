#pragma once
// One built item of a popup menu, as its view sees it: which kind of row it is ("item",
// "divider", "vqkRow", "vqkDivider"). The kinds are PopupMenuItem, PopupMenuDivider,
// VqkMenuRow and VqkMenuDivider.
#include <QObject>
#include <QString>

#include <functional>

namespace ui_remote {

class PopupMenuEntry : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString kind READ kind CONSTANT)
 public:
  explicit PopupMenuEntry(QString kind) : kind_(std::move(kind)) {}
  ~PopupMenuEntry() override;
  const QString& kind() const { return kind_; }
  // Whether the row can be used now (from the keyboard too); dividers never.
  virtual bool usable() const { return false; }
  // Uses the row as a click on it would; nothing while it cannot be used.
  Q_INVOKABLE virtual void use() {}
  // Run once when the menu that holds the item closes (its entry stops writing to it).
  std::function<void()> onMenuClosed;
  void menuClosed();

 private:
  QString kind_;
  bool closed_ = false;
};

}  // namespace ui_remote
