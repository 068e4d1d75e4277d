#pragma once
// The frame of every tabbed window: the bar of tabs over the page of the selected tab. All
// of the bar's rules live here (which tabs show, their labels, hover and close buttons, the
// tabs scrolled out of sight and their drop-down, the wheel's debounce); the view only lays
// out what this model says and reports taps, hovers, wheel turns and the strip's geometry.
#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/tabs.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/vqk_window.hpp"

namespace ui_core {

class WindowContext;
class WindowController;
class WindowSystem;

// One entry of an attached menu, drawn as plain text.
struct MenuEntry {
  QString text;
  std::function<void()> onTap;
  bool enabled = true;
};

// The attached menu of a window (a tab's right-click menu, other screens' context menus):
// one at a time, at a window position, closed by a choice, a press outside, Escape, or by
// itself after five minutes.
class RightMenu : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool open READ open NOTIFY changed)
  Q_PROPERTY(QPointF position READ position NOTIFY changed)
  Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
 public:
  static constexpr std::int64_t kCloseAfterMs = 300'000;
  explicit RightMenu(TimerFactory& timers) : timers_(timers) {}
  // Replaces the menu that is open.
  void show(std::vector<MenuEntry> entries, QPointF position);
  bool open() const { return open_; }
  QPointF position() const { return position_; }
  // {"text", "enabled"} each.
  QVariantList entries() const;
  // Closes the menu, then runs the entry's action.
  Q_INVOKABLE void choose(int index);
  Q_INVOKABLE void close();
  // Bumped by each show: a close function of an earlier menu leaves a later one open.
  std::uint64_t generation() const { return generation_; }

 signals:
  void changed();

 private:
  TimerFactory& timers_;
  std::vector<MenuEntry> entries_;
  QPointF position_;
  bool open_ = false;
  std::uint64_t generation_ = 0;
  std::unique_ptr<Timer> auto_close_;
};

// The window's attached menu, made at first use.
RightMenu& rightMenuOf(WindowContext& w);
// Shows the builder's entries at `position` (window coordinates); the builder gets the
// function that closes this menu.
void showRightMenu(WindowContext& w, const std::function<std::vector<MenuEntry>(std::function<void()> close)>& builder,
                   QPointF position);

// The bar's window operations.
// Unmaximises a maximised window (false), else maximises it (true).
bool toggleMaximize(WindowController& window);
// Pans on the bar move the window; the system itself never does.
void startDragging(WindowController& window);
void setMovable(WindowController& window);

// A peer's tab label: the alias, else the ID; then "@" and the stored hostname when the
// label does not already contain it (ignoring case). `peer_record` is the stored peer's
// JSON; a record that cannot be read is logged and leaves the label as it is.
QString getDesktopTabLabel(const QString& id, const QString& alias, const QString& peer_record);

// The shown label of a peer's tab, read from the window's core on each call.
QString tablabelGetter(WindowContext& w, const QString& id);

struct DesktopTabOptions {
  bool showMaximize = true;
  // Null: the tab's label is shown as it is (translated on `main` bars).
  std::function<QString(const QString&)> labelGetter;
  std::optional<double> maxLabelWidth;
  std::optional<QColor> selectedBorderColor;
  // The right-click menu of a tab: its entries for its key; unset for no menu.
  std::function<std::vector<MenuEntry>(const QString& key, std::function<void()> close)> tabMenuBuilder;
  // Opens a tab's own menu at a window position, in place of the attached menu; set, the
  // builder above is not asked.
  std::function<void(const QString& key, QPointF position)> tabMenuOpener;
  // What the bar's tail holds (the view builds it): "settings" on the main window.
  QString tail;
  // The model of a tab's own label, which the view's `label` component draws in place of
  // the tab's icon and label; null, or unset: the icon and label.
  std::function<QObject*(const QString& key)> labelModel;
};

class DesktopTab : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool barVisible READ barVisible NOTIFY barChanged)
  Q_PROPERTY(double barHeight READ barHeight NOTIFY barChanged)
  Q_PROPERTY(double tabHeight READ tabHeight CONSTANT)
  Q_PROPERTY(bool dividerUnder READ dividerUnder CONSTANT)
  Q_PROPERTY(bool stripVisible READ stripVisible NOTIFY tabsChanged)
  Q_PROPERTY(bool showMaximize READ showMaximize CONSTANT)
  Q_PROPERTY(double maxLabelWidth READ maxLabelWidth CONSTANT)
  Q_PROPERTY(bool hasSelectedBorder READ hasSelectedBorder CONSTANT)
  Q_PROPERTY(QColor selectedBorderColor READ selectedBorderColor CONSTANT)
  Q_PROPERTY(QString tail READ tail CONSTANT)
  Q_PROPERTY(int selected READ selected NOTIFY tabsChanged)
  Q_PROPERTY(bool blackPages READ blackPages CONSTANT)
  Q_PROPERTY(QStringList invisibleTabKeys READ invisibleTabKeys NOTIFY invisibleChanged)
  Q_PROPERTY(bool dropDownVisible READ dropDownVisible NOTIFY invisibleChanged)
  Q_PROPERTY(QVariantList dropDownEntries READ dropDownEntries NOTIFY invisibleChanged)
  Q_PROPERTY(QList<QObject*> pages READ pageObjects NOTIFY tabsChanged)
  Q_PROPERTY(QObject* rightMenu READ rightMenu CONSTANT)
 public:
  // Only the last event of a burst of wheel turns scrolls the strip.
  static constexpr std::int64_t kWheelDebounceMs = 50;
  // A tab less visible than this is counted as out of sight.
  static constexpr double kVisibleFraction = 0.75;
  static constexpr double kDefaultMaxLabelWidth = 200;
  static constexpr double kWheelFactor = 2.5;

  enum Role {
    KeyRole = Qt::UserRole + 1,
    LabelRole,
    ToolTipRole,
    SelectedRole,
    HoveredRole,
    ShowCloseRole,
    ShowDividerRole,
    SelectedIconRole,
    UnselectedIconRole,
    LabelModelRole,
  };

  DesktopTab(WindowContext& w, DesktopTabController& controller, DesktopTabOptions options = {});
  ~DesktopTab() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  bool barVisible() const;
  double barHeight() const;
  double tabHeight() const;
  bool dividerUnder() const;
  bool stripVisible() const;
  bool showMaximize() const { return options_.showMaximize; }
  double maxLabelWidth() const { return options_.maxLabelWidth.value_or(kDefaultMaxLabelWidth); }
  bool hasSelectedBorder() const { return options_.selectedBorderColor.has_value(); }
  QColor selectedBorderColor() const { return options_.selectedBorderColor.value_or(QColor()); }
  const QString& tail() const { return options_.tail; }
  int selected() const { return controller_.selected(); }
  bool blackPages() const { return controller_.tabType() == DesktopTabType::remoteScreen; }
  const QStringList& invisibleTabKeys() const { return invisible_; }
  bool dropDownVisible() const;
  // One {"text", "key", "closable"} per tab out of sight, in tab order; the text is the
  // tab's 1-based position, ". " and its name.
  QVariantList dropDownEntries() const;
  // The pages in tab order. Cached: one tab more than last time appends its page, the same
  // count keeps the list (connection-manager bars always rebuild it).
  const std::vector<QPointer<QObject>>& pageList();
  // The kept page list is read afresh from the tabs (a tab's page was replaced).
  void forgetPages() { page_cache_.clear(); }
  QList<QObject*> pageObjects();
  DesktopTabController& controller() { return controller_; }
  QObject* rightMenu() const;
  // The window the bar belongs to: what its gestures move and maximise, and where its
  // buttons call the main window from. Unset, the gestures do nothing.
  void set_window(WindowSystem* windows, std::int64_t id) {
    windows_ = windows;
    window_id_ = id;
  }

  Q_INVOKABLE void tap(int index);
  Q_INVOKABLE void close(int index);
  Q_INVOKABLE void setHovered(int index, bool hovered);
  // A right button press on a tab's content at a window position.
  Q_INVOKABLE void secondaryPress(int index, QPointF position);
  // A visibility report: the fraction of the tab with `key` inside the strip.
  Q_INVOKABLE void reportVisibility(const QString& key, double fraction);
  // The strip's geometry: each tab's left edge and width in content coordinates, and the
  // viewport's offset and width; reports each tab's visible fraction.
  Q_INVOKABLE void stripGeometry(const QVariantList& lefts, const QVariantList& widths,
                                 double offset, double viewport);
  // A wheel turn over the strip at its current offset; `canScroll`: the content is wider
  // than the viewport.
  Q_INVOKABLE void wheel(double offset, double deltaY, bool canScroll);
  Q_INVOKABLE void chooseDropDown(const QString& key);
  Q_INVOKABLE void closeDropDown(const QString& key);
  // The empty part of the bar: two taps within the system's double-click time toggle
  // maximise (where the bar shows it); a pan moves the window.
  Q_INVOKABLE void emptyBarTap();
  Q_INVOKABLE void emptyBarPanStart();
  Q_INVOKABLE void emptyBarPanEnd();
  // "New Connection": brings the main window to the front.
  Q_INVOKABLE void addButtonTap();

 signals:
  void barChanged();
  void tabsChanged();
  void invisibleChanged();
  // The strip scrolls, animated, to this offset.
  void scrollTo(double offset);

 private:
  QString shown_label(const TabInfo& tab) const;
  void rebuild();
  WindowContext& w_;
  DesktopTabController& controller_;
  DesktopTabOptions options_;
  QStringList invisible_;
  std::vector<bool> hovered_;
  std::vector<QString> labels_;
  std::vector<QPointer<QObject>> page_cache_;
  std::unique_ptr<Timer> wheel_;
  WindowSystem* windows_ = nullptr;
  std::int64_t window_id_ = 0;
  std::int64_t last_tap_ms_ = 0;
};

// The main window's root page: a `main` bar with its Home tab and, on request, a Settings
// tab (classic look); the Home page alone in the product look.
class DesktopTabPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool product READ product CONSTANT)
  Q_PROPERTY(QObject* tab READ tab NOTIFY tabChanged)
  Q_PROPERTY(QObject* homePage READ homePage CONSTANT)
  Q_PROPERTY(bool settingsIconVisible READ settingsIconVisible CONSTANT)
 public:
  // `home` and `settings` make the two tabs' pages (owned by this page).
  DesktopTabPage(WindowContext& w, std::function<QObject*()> home,
                 std::function<QObject*(const QString& initialPage)> settings);
  ~DesktopTabPage() override;
  bool product() const { return product_; }
  QObject* tab() const { return tab_.get(); }
  QObject* homePage() const;
  bool settingsIconVisible() const { return settings_icon_; }
  // The window's controller, which the window owns: null (and the bar gone) once the
  // window drops it.
  DesktopTabController* controller() const { return controller_; }
  // Makes the Home and Settings pages again (the UI language changed): the old pages go,
  // each tab shows its new page.
  void reloadPages();
  // Adds the Settings tab, or selects it when it is open (its page stays as it was).
  Q_INVOKABLE void onAddSetting(const QString& initialPage = QStringLiteral("general"));
  // The main window, which an incoming-only build resizes as its tabs are selected.
  std::function<WindowController*()> window_controller;
  // The window the bar's gestures move and maximise (see DesktopTab::set_window).
  void set_window(WindowSystem* windows, std::int64_t id) {
    if (tab_) tab_->set_window(windows, id);
  }
  // In the product look the shell's closer answers the main window's close button while
  // this page lives (the classic look leaves it to the tab bar's close steps). `windows`
  // and `frames` outlive the page.
  void listenWindowClose(WindowSystem& windows, WindowFrames& frames);
  VqkMainWindowCloser* closer() const { return closer_.get(); }

 signals:
  void tabChanged();

 private:
  WindowContext& w_;
  bool product_;
  bool settings_icon_;
  std::function<QObject*()> home_;
  std::function<QObject*(const QString&)> settings_;
  QPointer<DesktopTabController> controller_;
  std::unique_ptr<DesktopTab> tab_;
  WindowSystem* listened_ = nullptr;
  std::unique_ptr<VqkMainWindowCloser> closer_;
};

}  // namespace ui_core
