#pragma once
// The toolbar's display pickers: the monitor menu (toolbar place 4: a row of numbered
// monitor buttons on the toolbar, or a "Select Monitor" submenu whose icon is a miniature
// of the peer's display layout) and the monitor switch (place 2, and its small copy beside
// the collapsed toolbar), which steps to the next display. Both follow the peer's displays,
// its current display and its privacy mode; the choice opens the display in this tab, or in
// a window of its own when the peer allows several UI sessions and the session asks for
// that. Rules here; MonitorMenuView.qml and MonitorSwitchButton.qml draw them. Window thread.
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_models/peer_info.hpp"
#include "ui_remote/toolbar_dock.hpp"
#include "ui_remote/toolbar_slots.hpp"

namespace ui_remote {

// The display cycle: `total` displays, `current` shown (-1: all of them at once).
struct MonitorCycle {
  int total = 0;
  int current = 0;
  bool inRange() const { return current >= 0 && current < total; }
  // The current display counted from 1, "*" when out of range.
  QString label() const;
  // `switchDisplay` (translated), then " (label/total)".
  QString tooltip(const QString& switchDisplay) const;
  // The display after the current one (all displays step to the first, the last wraps);
  // none with fewer than two displays.
  std::optional<int> next() const;
};

// One display's box in the miniature, in the miniature's own coordinates.
struct MiniatureBox {
  int index = 0;
  QRectF rect;
  double fontSize = 0;
};
struct MonitorMiniature {
  double width = 0, height = 0;
  std::vector<MiniatureBox> boxes;
};
// The peer's display layout drawn `height` high inside `bounds` (the displays' bounding
// rectangle, scaled sizes); none without displays or when the bounds have no height.
std::optional<MonitorMiniature> monitorMiniature(const std::vector<ui_models::Display>& displays,
                                                 const std::optional<QRectF>& bounds, double height = 32);

// The quarter turns clockwise, in degrees, that make the monitor row follow a vertical toolbar.
int monitorRowRotation(ToolbarEdge edge);

// What the two pickers share: the session, its options and the observed states.
class MonitorModelBase : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString label READ label NOTIFY changed)
  Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
  Q_PROPERTY(QObject* look READ look CONSTANT)
 public:
  explicit MonitorModelBase(const ToolbarSlotContext& context);
  virtual bool shown() const = 0;
  MonitorCycle cycle() const;
  QString label() const { return cycle().label(); }
  QString tooltip() const;
  QObject* look() const;
  // The privacy rule for the peer now.
  bool switchAllowed() const;
  const ui_models::PeerInfo& peerInfo() const;
  // Shows display `index` (-1: all): in a window of its own when the peer allows several UI
  // sessions and the session's "displays as individual windows" is "Y", else in this tab.
  // Nothing when it is shown already.
  void showDisplay(int index, bool updateCursorPos);

 signals:
  void changed();

 protected:
  ui_core::WindowContext& w_;
  QString id_;
  QPointer<ui_models::FFI> ffi_;
  RemoteToolbar& toolbar_;
};

// Toolbar place 2, and the button beside the collapsed toolbar.
class MonitorSwitch : public MonitorModelBase {
  Q_OBJECT
  Q_PROPERTY(bool minimizedShown READ minimizedShown NOTIFY changed)
 public:
  explicit MonitorSwitch(const ToolbarSlotContext& context) : MonitorModelBase(context) {}
  // Several displays, the switch allowed, and "allow-monitor-switch-main-toolbar" on.
  bool shown() const override;
  // Also "allow-monitor-switch-min-toolbar" on.
  bool minimizedShown() const;
  Q_INVOKABLE void next();
};

// Toolbar place 4.
class MonitorMenu : public MonitorModelBase {
  Q_OBJECT
  Q_PROPERTY(bool multi READ multi NOTIFY changed)
  Q_PROPERTY(int rotation READ rotation NOTIFY changed)
  Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
  Q_PROPERTY(QVariantList miniature READ miniature NOTIFY changed)
  Q_PROPERTY(double miniatureWidth READ miniatureWidth NOTIFY changed)
  Q_PROPERTY(double miniatureHeight READ miniatureHeight NOTIFY changed)
  Q_PROPERTY(QString submenuTooltip READ submenuTooltip CONSTANT)
  Q_PROPERTY(bool supportsIndividualWindows READ supportsIndividualWindows NOTIFY changed)
  Q_PROPERTY(bool individualWindows READ individualWindows NOTIFY changed)
  Q_PROPERTY(QString individualWindowsLabel READ individualWindowsLabel CONSTANT)
 public:
  explicit MonitorMenu(const ToolbarSlotContext& context) : MonitorModelBase(context) {}
  // At least two displays and the switch allowed.
  bool shown() const override;
  // "show_monitors_toolbar" is "Y": the buttons lie on the toolbar.
  bool multi() const;
  int rotation() const { return monitorRowRotation(toolbar_edge()); }
  // One map per button: "index", "text" (the number, empty for all monitors), "tooltip",
  // "current", "all".
  QVariantList buttons() const;
  // The boxes of the miniature: "x", "y", "width", "height", "text", "fontSize", "current".
  QVariantList miniature() const;
  double miniatureWidth() const;
  double miniatureHeight() const;
  QString submenuTooltip() const;
  bool supportsIndividualWindows() const { return peerInfo().isSupportMultiUiSession; }
  bool individualWindows() const;
  QString individualWindowsLabel() const;
  // A monitor button: `inSubmenu` when it sits in the submenu (which the view closes first).
  Q_INVOKABLE void choose(int index, bool inSubmenu);
  Q_INVOKABLE void setIndividualWindows(bool on);

 private:
  ToolbarEdge toolbar_edge() const;
};

}  // namespace ui_remote
