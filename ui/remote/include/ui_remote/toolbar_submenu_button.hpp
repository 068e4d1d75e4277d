#pragma once
// The toolbar's own items as models its view draws (ToolbarButtonView.qml over
// ToolbarIconButton.qml): a plain icon button, and an icon button that opens a drop-down menu
// of rows its builder makes at each opening (toolbar_rows.hpp). One drop-down of a toolbar is
// open at a time (ToolbarMenuScope), and the toolbar does not collapse by itself while one is.
// Window thread.
//
// An item of toolbar_slots.cpp returns one of these (or a subclass that sets its look as its
// session changes); RemoteToolbar.qml draws it with
//   ToolbarButtonView { objectName: "toolbarSlotN"; look: root.look; model: root.toolbar.slot(N) }
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "ui_remote/toolbar_menu.hpp"
#include "ui_remote/toolbar_rows.hpp"

class QQuickItem;

namespace ui_core {
class WindowContext;
}

namespace ui_remote {

class MenuRoute;

// The toolbar's open drop-down: opening one closes the one open before.
class ToolbarMenuScope : public QObject {
  Q_OBJECT
 public:
  bool isOpen() const { return static_cast<bool>(close_); }
  QObject* owner() const { return owner_; }
  // `owner`'s menu opened; `close` closes it.
  void opened(QObject* owner, std::function<void()> close);
  // `owner`'s menu closed (nothing when another one's is the open one).
  void closed(QObject* owner);
  // Closes the open one.
  void closeAll();

 signals:
  // Opened or closed.
  void changed();

 private:
  QPointer<QObject> owner_;
  std::function<void()> close_;
};

// The look of a toolbar button: the drawing (image://toolbar/<icon>), the translated tooltip
// and the classic colours; `visible` false leaves the toolbar's place empty.
struct ToolbarButtonLook {
  bool visible = true;
  QString icon;
  QString tooltip;
  QColor color = QColor::fromRgba(0xFF2C8CFF);
  QColor hoverColor = QColor::fromRgba(0xFF0071FF);
  bool operator==(const ToolbarButtonLook&) const = default;
};

// A plain toolbar button: pressing runs `onPressed`.
class ToolbarButtonModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool visible READ visible NOTIFY changed)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
  Q_PROPERTY(QColor color READ color NOTIFY changed)
  Q_PROPERTY(QColor hoverColor READ hoverColor NOTIFY changed)
  Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY menuOpenChanged)
 public:
  static constexpr QRgb kBlue = 0xFF2C8CFF, kHoverBlue = 0xFF0071FF;

  explicit ToolbarButtonModel(ToolbarButtonLook look = {}, std::function<void()> onPressed = {});

  const ToolbarButtonLook& look() const { return look_; }
  bool visible() const { return look_.visible; }
  const QString& icon() const { return look_.icon; }
  const QString& tooltip() const { return look_.tooltip; }
  QColor color() const { return look_.color; }
  QColor hoverColor() const { return look_.hoverColor; }
  virtual bool menuOpen() const { return false; }
  // Signals a change only when the look differs.
  void setLook(const ToolbarButtonLook& look);
  void setOnPressed(std::function<void()> onPressed) { onPressed_ = std::move(onPressed); }

  // The view's press; `button` is the pressed item (where a drop-down opens).
  Q_INVOKABLE virtual void press(QQuickItem* button);

 signals:
  void changed();
  void menuOpenChanged();

 private:
  ToolbarButtonLook look_;
  std::function<void()> onPressed_;
};

// A toolbar button whose press opens a drop-down below it, of the rows `rows` builds then;
// pressed while its drop-down is open, it closes it (the press that closed it from outside
// reaches the button too, and opens nothing within kReopenGuardMs). The rows' hooks re-send the pointer
// through `pointer`, rebuild the open drop-down and open nested menus beside it.
class ToolbarSubmenuButton : public ToolbarButtonModel {
  Q_OBJECT
 public:
  static constexpr std::int64_t kReopenGuardMs = 400;
  struct Options {
    QString tooltip;  // translated
    QString icon;
    ToolbarRowsBuilder rows;
  };
  // `scope`: the toolbar's (RemoteToolbar::menuScope); it outlives the button.
  ToolbarSubmenuButton(ui_core::WindowContext& w, ToolbarMenuScope& scope, ToolbarPointer pointer, Options options);
  ~ToolbarSubmenuButton() override;

  bool menuOpen() const override;
  void setRows(ToolbarRowsBuilder rows) { rows_ = std::move(rows); }
  // The drop-down (the topmost nested one when several are open), null when closed.
  MenuRoute* openRoute() const;
  // The button the drop-down last opened under, while it is there.
  QQuickItem* anchor() const { return button_; }
  // The hooks its rows get.
  ToolbarMenuHooks hooks();

  void press(QQuickItem* button) override;
  // Opens the drop-down under `button` (closing any other of the toolbar's).
  void open(QQuickItem& button);
  // Builds the open drop-down's rows again in place; nothing when closed.
  void rebuild();
  // Closes every drop-down of this button.
  void close();

 private:
  void openAt(QQuickItem& button, ToolbarRowsBuilder rows, double shift);
  void routeClosed();

  ui_core::WindowContext& w_;
  ToolbarMenuScope& scope_;
  ToolbarPointer pointer_;
  ToolbarRowsBuilder rows_;
  QPointer<QQuickItem> button_;
  // The drop-down first, then the nested ones.
  std::vector<QPointer<MenuRoute>> routes_;
  bool closing_ = false;
  // When a click outside last closed the drop-down.
  std::optional<std::int64_t> dismissedAt_;
};

}  // namespace ui_remote
