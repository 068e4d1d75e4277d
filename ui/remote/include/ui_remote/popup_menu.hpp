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
  // The row the keyboard acts on (-1: none yet).
  Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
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

  int currentIndex() const { return current_; }
  // Makes row `index` the current one when it can be used (a row under the pointer).
  Q_INVOKABLE void setCurrentIndex(int index);
  // Moves the current row to the next (`down`) or the previous row that can be used, round
  // from the last to the first and back; from none, down takes the first and up the last.
  // False when no row can be used.
  Q_INVOKABLE bool moveCurrent(bool down);
  // Uses the current row as a click would; false when there is none or it cannot be used.
  Q_INVOKABLE bool useCurrent();

 signals:
  void itemSizesChanged();
  void currentIndexChanged();

 private:
  PopupMenuEntries entries_;
  std::vector<std::optional<QSizeF>> sizes_;
  bool closed_ = false;
  int current_ = -1;
};

}  // namespace ui_remote
