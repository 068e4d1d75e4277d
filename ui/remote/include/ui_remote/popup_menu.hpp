#pragma once
// The body of a popup menu: its built items in order and, per item, the size it was last
// laid out at (empty until then). The view lists the items in a scrolling column with 8
// above and below (unless the menu says otherwise) as wide as the widest one.
#include <QObject>
#include <QSizeF>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

#include "ui_remote/popup_menu_entry.hpp"

namespace ui_remote {

using PopupMenuEntries = std::vector<std::unique_ptr<PopupMenuEntry>>;

class PopupMenu : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList entries READ entriesForView CONSTANT)
  // The widest item laid out so far, and the items' heights together.
  Q_PROPERTY(double widest READ widest NOTIFY itemSizesChanged)
  Q_PROPERTY(double totalHeight READ totalHeight NOTIFY itemSizesChanged)
 public:
  explicit PopupMenu(PopupMenuEntries entries, QObject* parent = nullptr);
  ~PopupMenu() override;

  int count() const { return static_cast<int>(entries_.size()); }
  PopupMenuEntry* entry(int i) const { return entries_.at(static_cast<size_t>(i)).get(); }
  const std::vector<std::optional<QSizeF>>& itemSizes() const { return sizes_; }
  QVariantList entriesForView() const;
  double widest() const;
  double totalHeight() const;
  // From the view after each layout of item `index`; a change is signalled.
  Q_INVOKABLE void setItemSize(int index, double width, double height);
  // Tells each item its menu closed (once).
  void closed();

 signals:
  void itemSizesChanged();

 private:
  PopupMenuEntries entries_;
  std::vector<std::optional<QSizeF>> sizes_;
  bool closed_ = false;
};

}  // namespace ui_remote
