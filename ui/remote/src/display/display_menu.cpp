#include "ui_remote/display_menu.hpp"

#include <QPointer>
#include <QVariantMap>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/session_dialogs.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/value_controls.hpp"
#include "ui_models/canvas_model.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/custom_scale_controls.hpp"
#include "ui_remote/display_panel.hpp"
#include "ui_remote/menu_entry_base.hpp"
#include "ui_remote/popup_menu_entry.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/resolutions_menu.hpp"
#include "ui_remote/screen_adjustor.hpp"
#include "ui_remote/toolbar_choices.hpp"
#include "ui_remote/toolbar_slots.hpp"
#include "ui_remote/toolbar_submenu_button.hpp"
#include "ui_remote/toolbar_toggles.hpp"

namespace ui_remote {

namespace {

const QString kCustomStyle = QStringLiteral("custom"), kScrollEdgeStyle = QStringLiteral("scrolledge");

// The custom scale row as a popup item; the row's state goes with the menu.
class CustomScaleItem : public PopupMenuEntry {
  Q_OBJECT
  Q_PROPERTY(QObject* controls READ controls CONSTANT)
 public:
  explicit CustomScaleItem(ui_models::FFI& ffi)
      : PopupMenuEntry(QStringLiteral("customScale")),
        controls_(std::make_unique<CustomScaleControls>(ffi)) {
    controls_->readStored();
  }
  QObject* controls() const { return controls_.get(); }

 private:
  std::unique_ptr<CustomScaleControls> controls_;
};

class CustomScaleEntry : public MenuEntryBase {
 public:
  explicit CustomScaleEntry(ui_models::FFI& ffi) : MenuEntryBase({}), ffi_(&ffi) {}
  PopupMenuEntries build(MenuNavigator&, const MenuConfig&) override {
    PopupMenuEntries out;
    if (ffi_) out.push_back(std::make_unique<CustomScaleItem>(*ffi_));
    return out;
  }

 private:
  QPointer<ui_models::FFI> ffi_;
};

// The edge-scroll thickness slider as a popup item. A move is written, then the canvas
// takes it; the open drop-down is not built again, which would end the drag.
class EdgeThicknessItem : public PopupMenuEntry {
  Q_OBJECT
  Q_PROPERTY(QObject* control READ control CONSTANT)
 public:
  EdgeThicknessItem(ui_models::FFI& ffi, int thickness)
      : PopupMenuEntry(QStringLiteral("edgeThickness")),
        control_(std::make_unique<ui_core::EdgeThicknessControl>(thickness, [f = QPointer<ui_models::FFI>(&ffi)](double v) {
          if (!f) return;
          const int t = static_cast<int>(ui_core::roundHalfAway(v));
          bridge::when_done(
              f->impl().sessionSetEdgeScrollEdgeThickness(f->session(), t), f.data(),
              [f, t] {
                if (f) f->canvasModel()->edgeScrollEdgeThickness = t;
              },
              [](const std::exception& e) {
                JVQ_WARN(kLogTarget, "sessionSetEdgeScrollEdgeThickness failed: {}", e.what());
              });
        })) {}
  QObject* control() const { return control_.get(); }

 private:
  std::unique_ptr<ui_core::EdgeThicknessControl> control_;
};

class EdgeThicknessEntry : public MenuEntryBase {
 public:
  EdgeThicknessEntry(ui_models::FFI& ffi, int thickness) : MenuEntryBase({}), ffi_(&ffi), thickness_(thickness) {}
  PopupMenuEntries build(MenuNavigator&, const MenuConfig&) override {
    PopupMenuEntries out;
    if (ffi_) out.push_back(std::make_unique<EdgeThicknessItem>(*ffi_, thickness_));
    return out;
  }

 private:
  QPointer<ui_models::FFI> ffi_;
  int thickness_;
};

// An entry whose popup item is of its own kind and whose controls close the menu as an
// entry does (the pointer re-sent) before they act.
class ActingEntry : public MenuEntryBase {
 public:
  using Act = std::function<void(std::function<void()>)>;
  using Make = std::function<std::unique_ptr<PopupMenuEntry>(Act)>;
  ActingEntry(Make make, const ToolbarMenuHooks& hooks) : MenuEntryBase(closingOptions(hooks)), make_(std::move(make)) {}
  PopupMenuEntries build(MenuNavigator& navigator, const MenuConfig&) override {
    auto self = std::static_pointer_cast<ActingEntry>(shared_from_this());
    QPointer<MenuNavigator> nav(&navigator);
    PopupMenuEntries out;
    auto item = make_([self, nav](std::function<void()> action) {
      // The entry may go with the menu its dismiss step closes.
      auto keep = self;
      keep->dismissStep(nav.data());
      if (action) action();
    });
    if (item) out.push_back(std::move(item));
    return out;
  }

 private:
  static Options closingOptions(const ToolbarMenuHooks& hooks) {
    Options o;
    o.dismissOnClicked = true;
    o.dismissCallback = hooks.dismiss;
    return o;
  }
  Make make_;
};

// The second virtual display driver's row: minus, the number plugged in, plus. Both buttons
// are off while privacy mode is on; either closes the menu, whose count is the one it read.
class VirtualDisplayCounterItem : public PopupMenuEntry {
  Q_OBJECT
  Q_PROPERTY(int count READ count CONSTANT)
  Q_PROPERTY(bool canMinus READ canMinus NOTIFY changed)
  Q_PROPERTY(bool canPlus READ canPlus NOTIFY changed)
 public:
  VirtualDisplayCounterItem(VirtualDisplayMenu::Counter counter, std::shared_ptr<ui_core::ObservableText> privacy,
                            ActingEntry::Act act)
      : PopupMenuEntry(QStringLiteral("virtualDisplayCounter")),
        counter_(std::move(counter)),
        privacy_(std::move(privacy)),
        act_(std::move(act)) {
    if (privacy_) connect(privacy_.get(), &ui_core::ObservableText::changed, this, &VirtualDisplayCounterItem::changed);
  }
  int count() const { return counter_.count; }
  bool canMinus() const { return counter_.minus && !blocked(); }
  bool canPlus() const { return counter_.plus && !blocked(); }
  Q_INVOKABLE void minus() {
    if (canMinus()) act_(counter_.minus);
  }
  Q_INVOKABLE void plus() {
    if (canPlus()) act_(counter_.plus);
  }

 signals:
  void changed();

 private:
  bool blocked() const { return privacy_ && !privacy_->value().isEmpty(); }
  VirtualDisplayMenu::Counter counter_;
  std::shared_ptr<ui_core::ObservableText> privacy_;
  ActingEntry::Act act_;
};

// The custom resolution's radio row: its label, the width and height fields (the
// resolutions menu's, 0 to 9999), " x " between them. Choosing it closes the menu, then
// asks for the typed size.
class CustomResolutionItem : public PopupMenuEntry {
  Q_OBJECT
  Q_PROPERTY(QObject* menu READ menu CONSTANT)
  Q_PROPERTY(QString label READ label CONSTANT)
  Q_PROPERTY(bool checked READ checked CONSTANT)
  Q_PROPERTY(bool enabled READ enabled CONSTANT)
 public:
  CustomResolutionItem(ResolutionsMenu& menu, TRadioMenu<QString> radio, ActingEntry::Act act)
      : PopupMenuEntry(QStringLiteral("customResolution")), menu_(&menu), radio_(std::move(radio)), act_(std::move(act)) {}
  QObject* menu() const { return menu_.data(); }
  const QString& label() const { return radio_.label; }
  bool checked() const { return radio_.selected(); }
  bool enabled() const { return radio_.enabled() && menu_; }
  Q_INVOKABLE void choose() {
    if (!enabled()) return;
    act_([onChanged = radio_.onChanged, value = radio_.value] { onChanged(value); });
  }
  bool usable() const override { return enabled(); }
  void use() override { choose(); }

 private:
  QPointer<ResolutionsMenu> menu_;
  TRadioMenu<QString> radio_;
  ActingEntry::Act act_;
};

// The product look's resolutions section of the display panel: a disclosure row with the
// current choice, the original and fit-local tiles, the supported resolutions' tiles and,
// on a virtual display, the custom row. Read afresh at `refresh` and after each tap.
class ResolutionsSection : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString value READ value NOTIFY changed)
  // Each {"icon", "title", "value"}.
  Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
  // Each {"title", "selected"}.
  Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
  Q_PROPERTY(QObject* custom READ custom NOTIFY changed)
 public:
  ResolutionsSection(ResolutionsMenu& menu, ui_models::FFI& ffi) : menu_(&menu), ffi_(&ffi) {}
  // How the custom row closes the menu it is in.
  void setAct(ActingEntry::Act act) { act_ = std::move(act); }
  void refresh() {
    actions_.clear();
    tiles_.clear();
    // The view may still hold the row it showed until it hears of the change.
    if (custom_) custom_.release()->deleteLater();
    items_ = {};
    if (!menu_ || !ffi_) {
      emit changed();
      return;
    }
    auto reads = bridgeReadsOf(*ffi_);
    items_ = menu_->items(menu_->view(*reads));
    auto& w = ffi_->window();
    if (items_.shown) {
      if (items_.showOriginal && items_.originalResolution)
        actions_.push_back({QStringLiteral("panel-restart"), w.translate(QStringLiteral("resolution_original_tip")),
                            resolutionDisplayText(resolutionText(*items_.originalResolution)),
                            [m = menu_, r = *items_.originalResolution] {
                              if (m) m->changeResolution(r.width, r.height);
                            }});
      if (items_.showFitLocal)
        actions_.push_back({QStringLiteral("monitor"), w.translate(QStringLiteral("resolution_fit_local_tip")),
                            resolutionDisplayText(resolutionText(items_.local)), items_.fitLocal.action});
      for (const auto& r : items_.resolutions) tiles_.push_back(r);
      if (items_.custom && menu_)
        custom_ = std::make_unique<CustomResolutionItem>(*menu_, *items_.custom, [this](std::function<void()> a) {
          if (act_) act_(std::move(a));
        });
    }
    emit changed();
  }
  bool shown() const { return items_.shown; }
  const QString& title() const { return items_.title; }
  QString value() const {
    if (items_.groupValue == QLatin1String("custom") && ffi_) return ffi_->window().translate(QStringLiteral("Custom"));
    return resolutionDisplayText(items_.groupValue);
  }
  QVariantList actions() const {
    QVariantList out;
    for (const Action& a : actions_)
      out.append(QVariantMap{{QStringLiteral("icon"), a.icon}, {QStringLiteral("title"), a.title}, {QStringLiteral("value"), a.value}});
    return out;
  }
  QVariantList tiles() const {
    QVariantList out;
    for (const auto& t : tiles_)
      out.append(QVariantMap{{QStringLiteral("title"), resolutionDisplayText(t.label)}, {QStringLiteral("selected"), t.selected()}});
    return out;
  }
  QObject* custom() const { return custom_.get(); }
  Q_INVOKABLE void useAction(int i) {
    if (i < 0 || i >= static_cast<int>(actions_.size())) return;
    if (auto run = actions_[static_cast<std::size_t>(i)].run) run();
    refresh();
  }
  Q_INVOKABLE void useTile(int i) {
    if (i < 0 || i >= static_cast<int>(tiles_.size())) return;
    const auto& t = tiles_[static_cast<std::size_t>(i)];
    if (t.onChanged) t.onChanged(t.value);
    refresh();
  }

 signals:
  void changed();

 private:
  struct Action {
    QString icon, title, value;
    std::function<void()> run;
  };
  QPointer<ResolutionsMenu> menu_;
  QPointer<ui_models::FFI> ffi_;
  ResolutionsMenu::Items items_;
  std::vector<Action> actions_;
  RadioMenus<QString> tiles_;
  std::unique_ptr<CustomResolutionItem> custom_;
  ActingEntry::Act act_;
};

// What the product look's panel of one opening of the display menu is made of; kept across
// the rebuilds of that opening, so that its reads are not started again.
struct DisplayPanelParts {
  std::unique_ptr<CustomScaleControls> scale;
  std::unique_ptr<ResolutionsSection> resolutions;
  std::unique_ptr<DisplayPanel> panel;
};

// The panel as a popup item.
class DisplayPanelItem : public PopupMenuEntry {
  Q_OBJECT
  Q_PROPERTY(QObject* panel READ panel CONSTANT)
  Q_PROPERTY(QObject* customScale READ customScale CONSTANT)
  Q_PROPERTY(QObject* resolutions READ resolutions CONSTANT)
 public:
  explicit DisplayPanelItem(std::shared_ptr<DisplayPanelParts> parts)
      : PopupMenuEntry(QStringLiteral("displayPanel")), parts_(std::move(parts)) {}
  QObject* panel() const { return parts_->panel.get(); }
  QObject* customScale() const { return parts_->scale.get(); }
  QObject* resolutions() const { return parts_->resolutions.get(); }

 private:
  std::shared_ptr<DisplayPanelParts> parts_;
};

// Each list lands on its own; the lists are whole once every read is in.
struct Gather {
  DisplayMenuLists lists;
  QPromise<DisplayMenuLists> promise;
  int waiting = 0;
  void done() {
    if (--waiting > 0) return;
    promise.addResult(std::move(lists));
    promise.finish();
  }
};

template <class T, class Put>
void collect(const std::shared_ptr<Gather>& g, QObject* guard, QFuture<T> f, Put put, const char* what) {
  ++g->waiting;
  bridge::when_done(
      std::move(f), guard,
      [g, put](T v) {
        put(g->lists, std::move(v));
        g->done();
      },
      [g, what](const std::exception& e) {
        JVQ_WARN(kLogTarget, "{} failed: {}", what, e.what());
        g->done();
      });
}

void rebuildAfter(QFuture<void> f, QObject* guard, const ToolbarMenuHooks& hooks) {
  auto rebuild = hooks.rebuild;
  bridge::when_done(
      std::move(f), guard,
      [rebuild] {
        if (rebuild) rebuild();
      },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "display menu write failed: {}", e.what()); });
}

}  // namespace

bool privacyModeOffered(bool peerSupports, bool keyboard, const QString& state) {
  return (peerSupports || !state.isEmpty()) && (keyboard || !state.isEmpty());
}

QFuture<DisplayMenuLists> readDisplayMenuLists(ui_models::FFI& ffi, CustomQualityOpener openCustom,
                                               ScreenAdjustor* adjustor) {
  auto g = std::make_shared<Gather>();
  g->promise.start();
  QFuture<DisplayMenuLists> out = g->promise.future();
  const SessionSnapshot s = snapshotOf(ffi);
  const ToolbarActionContext c = ToolbarActionContext::of(ffi);
  auto reads = bridgeReadsOf(ffi);
  ++g->waiting;  // until every read has started
  if (adjustor)
    collect(g, &ffi, adjustor->adjustWindow(), [](DisplayMenuLists& l, TextMenus&& v) { l.adjust = std::move(v); },
            "adjustWindow");
  collect(g, &ffi, toolbarViewStyle(s, *reads, c), [](DisplayMenuLists& l, RadioMenus<QString>&& v) { l.viewStyle = std::move(v); }, "toolbarViewStyle");
  collect(g, &ffi, reads->sessionGetViewStyle(),
          [](DisplayMenuLists& l, const std::optional<QString>& v) { l.viewStyleNow = v.value_or(QString()); },
          "sessionGetViewStyle");
  collect(g, &ffi, reads->sessionGetScrollStyle(),
          [](DisplayMenuLists& l, const std::optional<QString>& v) { l.scrollStyle = v.value_or(QString()); },
          "sessionGetScrollStyle");
  collect(g, &ffi, reads->sessionGetEdgeScrollEdgeThickness(),
          [](DisplayMenuLists& l, const std::optional<std::int32_t>& v) {
            // Without a thickness the slider shows the default and writes nothing unmoved.
            l.edgeThicknessKnown = v.has_value();
            l.edgeThickness = v.value_or(100);
          },
          "sessionGetEdgeScrollEdgeThickness");
  collect(g, &ffi, toolbarImageQuality(s, *reads, c, std::move(openCustom)),
          [](DisplayMenuLists& l, RadioMenus<QString>&& v) { l.imageQuality = std::move(v); }, "toolbarImageQuality");
  collect(g, &ffi, toolbarFrameRate(s, *reads, c), [](DisplayMenuLists& l, RadioMenus<int>&& v) { l.frameRate = std::move(v); },
          "toolbarFrameRate");
  collect(g, &ffi, toolbarCodec(s, *reads, c), [](DisplayMenuLists& l, RadioMenus<QString>&& v) { l.codec = std::move(v); },
          "toolbarCodec");
  collect(g, &ffi, toolbarDisplayToggle(s, *reads, c), [](DisplayMenuLists& l, ToggleMenus&& v) { l.display = std::move(v); },
          "toolbarDisplayToggle");
  if (s.isDefault()) {
    collect(g, &ffi, toolbarCursor(s, *reads, c), [](DisplayMenuLists& l, ToggleMenus&& v) { l.cursor = std::move(v); },
            "toolbarCursor");
    g->lists.privacyOffered = privacyModeOffered(s.pi.features.privacyMode, s.keyboard(), s.privacyMode);
    if (g->lists.privacyOffered) g->lists.privacy = toolbarPrivacyMode(s.privacyMode, s, c);
    g->lists.virtualDisplay = getVirtualDisplayMenuChildren(s, c);
  }
  g->done();
  return out;
}

namespace {

// The scroll style, while the picture may be larger than the view, and its divider.
void appendScrollStyle(MenuEntries& rows, const DisplayMenuLists& l, ui_models::FFI& ffi, const ToolbarMenuHooks& hooks) {
  if (l.viewStyleNow != QStringLiteral("original") && l.viewStyleNow != kCustomStyle) return;
  auto& w = ffi.window();
  QPointer<ui_models::FFI> weak(&ffi);
  const bool overflow = ffi.canvasModel()->imageOverflow;
  const bool edge = l.scrollStyle == kScrollEdgeStyle;
  auto choose = [weak, hooks](const QString& v) {
    if (!weak) return;
    QPointer<ui_models::FFI> f = weak;
    bridge::when_done(
        weak->impl().sessionSetScrollStyle(weak->session(), v), weak.data(),
        [f, hooks] {
          if (f) rebuildAfter(f->canvasModel()->updateScrollStyle(), f.data(), hooks);
        },
        [](const std::exception& e) { JVQ_WARN(kLogTarget, "sessionSetScrollStyle failed: {}", e.what()); });
  };
  struct Scroll {
    const char* key;
    QString value;
    bool closes;
  } scrolls[] = {{"ScrollAuto", QStringLiteral("scrollauto"), !edge},
                 {"Scrollbar", QStringLiteral("scrollbar"), !edge},
                 {"ScrollEdge", kScrollEdgeStyle, false}};
  for (const Scroll& sc : scrolls)
    appendRows(rows, toolbarRows(RadioMenus<QString>{{w.translate(QString::fromLatin1(sc.key)), sc.value, l.scrollStyle,
                                                      overflow ? std::function<void(const QString&)>(choose) : nullptr}},
                                 hooks, sc.closes));
  if (edge) rows.push_back(std::make_shared<EdgeThicknessEntry>(ffi, l.edgeThickness));
  rows.push_back(toolbarDividerRow());
}

void appendSubmenu(MenuEntries& rows, const QString& title, MenuEntries entries, const ToolbarMenuHooks& hooks) {
  auto shared = std::make_shared<MenuEntries>(std::move(entries));
  rows.push_back(toolbarSubmenuRow(title, [shared](const ToolbarMenuHooks&) { return *shared; }, hooks));
}

// The virtual display submenu of a remote-desktop session whose peer offers one.
void appendVirtualDisplay(MenuEntries& rows, const DisplayMenuLists& l, ui_models::FFI& ffi, const ToolbarMenuHooks& hooks) {
  if (ffi.connType != ui_models::ConnType::defaultConn || !l.virtualDisplay) return;
  const VirtualDisplayMenu& v = *l.virtualDisplay;
  MenuEntries entries = toolbarRows(v.displays, hooks);
  if (v.counter)
    entries.push_back(std::make_shared<ActingEntry>(
        [counter = *v.counter, privacy = v.privacyMode](ActingEntry::Act act) {
          return std::make_unique<VirtualDisplayCounterItem>(counter, privacy, std::move(act));
        },
        hooks));
  entries.push_back(toolbarDividerRow());
  appendRows(entries, toolbarRows(TextMenus{v.plugOutAll}, hooks));
  appendSubmenu(rows, ffi.window().translate(QStringLiteral("Virtual display")), std::move(entries), hooks);
}

}  // namespace

MenuEntries displayMenuRows(const DisplayMenuLists& l, ui_models::FFI& ffi, ResolutionsMenu* resolutions,
                            const ToolbarMenuHooks& hooks) {
  auto& w = ffi.window();
  auto tr = [&w](const char* key) { return w.translate(QString::fromLatin1(key)); };
  const bool remoteDesktop = ffi.connType == ui_models::ConnType::defaultConn;
  MenuEntries rows;
  appendRows(rows, toolbarRows(l.adjust, hooks));

  // View style: "custom" chosen from another style keeps the menu open and shows the row.
  const RadioMenus<QString>& styles = l.viewStyle;
  const QString current = styles.empty() ? QString() : styles.front().selectedValue;
  for (const auto& item : styles) {
    const bool staysOpen = item.value == kCustomStyle && item.selectedValue != kCustomStyle;
    RadioMenus<QString> one{item};
    if (staysOpen && one.front().onChanged) {
      auto set = one.front().onChanged;
      auto rebuild = hooks.rebuild;
      one.front().onChanged = [set, rebuild](const QString& v) {
        set(v);
        if (rebuild) rebuild();
      };
    }
    appendRows(rows, toolbarRows(one, hooks, !staysOpen));
  }
  if (current != kCustomStyle || styles.empty()) rows.push_back(toolbarDividerRow());
  if (l.viewStyleNow == kCustomStyle) {
    // The row draws its own divider under it.
    rows.push_back(std::make_shared<CustomScaleEntry>(ffi));
  }

  appendScrollStyle(rows, l, ffi, hooks);

  appendSubmenu(rows, tr("Image Quality"), toolbarRows(l.imageQuality, hooks), hooks);
  if (!l.frameRate.empty())
    appendSubmenu(rows, w.lt(QStringLiteral("帧率"), QStringLiteral("Frame rate")), toolbarRows(l.frameRate, hooks), hooks);
  if (!l.codec.empty()) appendSubmenu(rows, tr("Codec"), toolbarRows(l.codec, hooks), hooks);

  if (remoteDesktop && resolutions) {
    auto reads = bridgeReadsOf(ffi);
    const ResolutionsMenu::Items r = resolutions->items(resolutions->view(*reads));
    if (r.shown) {
      MenuEntries entries;
      if (r.original && r.showOriginal) appendRows(entries, toolbarRows(TextMenus{*r.original}, hooks));
      if (r.showFitLocal) appendRows(entries, toolbarRows(TextMenus{r.fitLocal}, hooks));
      if (r.custom)
        entries.push_back(std::make_shared<ActingEntry>(
            [menu = QPointer<ResolutionsMenu>(resolutions), custom = *r.custom](ActingEntry::Act act)
                -> std::unique_ptr<PopupMenuEntry> {
              if (!menu) return nullptr;
              return std::make_unique<CustomResolutionItem>(*menu, custom, std::move(act));
            },
            hooks));
      if (r.divider) entries.push_back(toolbarDividerRow());
      appendRows(entries, toolbarRows(r.resolutions, hooks));
      appendSubmenu(rows, r.title, std::move(entries), hooks);
    }
  }
  appendVirtualDisplay(rows, l, ffi, hooks);
  if (remoteDesktop && !l.cursor.empty()) {
    rows.push_back(toolbarDividerRow());
    appendRows(rows, toolbarRows(l.cursor, hooks));
  }
  rows.push_back(toolbarDividerRow());
  appendRows(rows, toolbarRows(l.display, hooks));
  if (remoteDesktop && l.privacyOffered) {
    if (l.privacy.size() == 1) {
      appendRows(rows, toolbarRows(l.privacy, hooks));
    } else if (l.privacy.size() > 1) {
      rows.push_back(toolbarDividerRow());
      appendSubmenu(rows, tr("Privacy mode"), toolbarRows(l.privacy, hooks), hooks);
    }
  }
  return rows;
}

namespace {

// The product look's rows: the display panel, then what it does not hold (adjusting the
// window, the scroll style, the virtual displays).
MenuEntries displayMenuProductRows(const DisplayMenuLists& l, ui_models::FFI& ffi,
                                   const std::shared_ptr<DisplayPanelParts>& parts, const ToolbarMenuHooks& hooks) {
  MenuEntries rows;
  // The panel weakly: its resolutions keep the act, which holds this entry.
  rows.push_back(std::make_shared<ActingEntry>(
      [weak = std::weak_ptr<DisplayPanelParts>(parts)](ActingEntry::Act act) -> std::unique_ptr<PopupMenuEntry> {
        auto parts = weak.lock();
        if (!parts) return nullptr;
        if (parts->resolutions) parts->resolutions->setAct(std::move(act));
        return std::make_unique<DisplayPanelItem>(parts);
      },
      hooks));
  appendRows(rows, toolbarRows(l.adjust, hooks));
  appendScrollStyle(rows, l, ffi, hooks);
  appendVirtualDisplay(rows, l, ffi, hooks);
  return rows;
}

}  // namespace

namespace {

// The resolutions' refit through the menu's screen adjustor. The refit timer is the
// session's and can outlive the menu: then it fits nothing.
WindowRefit refitOf(const std::shared_ptr<ScreenAdjustor>& adjustor) {
  std::weak_ptr<ScreenAdjustor> weak = adjustor;
  WindowRefit r;
  r.canBeAdjusted = [weak] {
    auto a = weak.lock();
    return a ? a->isWindowCanBeAdjusted() : QtFuture::makeReadyFuture(false);
  };
  r.isWindowMaximized = [weak] {
    auto a = weak.lock();
    return a ? a->isWindowMaximized() : std::nullopt;
  };
  r.doAdjustWindow = [weak] {
    if (auto a = weak.lock()) (void)a->doAdjustWindow();
  };
  return r;
}

// The display menu's button: each opening reads the lists, shows what it has and builds the
// rows again once they are in.
class DisplayMenuButton : public ToolbarSubmenuButton {
 public:
  explicit DisplayMenuButton(const ToolbarSlotContext& c)
      : ToolbarSubmenuButton(c.w, c.toolbar.menuScope(), ToolbarPointer::of(c.ffi),
                             Options{c.w.translate(QStringLiteral("Display Settings")), QStringLiteral("display"), {}}),
        ffi_(&c.ffi) {
    QPointer<ui_core::WindowContext> win(&c.w);
    adjustor_ = std::make_shared<ScreenAdjustor>(c.ffi, [win] {
      if (win) win->state().setFullscreen(false);
    });
    if (c.ffi.connType == ui_models::ConnType::defaultConn)
      resolutions_ = std::make_unique<ResolutionsMenu>(c.id, c.ffi, refitOf(adjustor_));
    setRows([this](const ToolbarMenuHooks& hooks) { return rows(hooks); });
  }

 private:
  // Builds the open drop-down again, not as a new opening.
  void again() {
    rebuilding_ = true;
    rebuild();
    rebuilding_ = false;
  }

  MenuEntries rows(const ToolbarMenuHooks& given) {
    if (!ffi_) return {};
    // A new opening shows nothing read before it.
    if (!rebuilding_) {
      lists_ = {};
      fresh_ = false;
      panel_.reset();
    }
    ToolbarMenuHooks hooks = given;
    QPointer<DisplayMenuButton> guard(this);
    hooks.rebuild = [guard] {
      if (guard) guard->again();
    };
    if (!fresh_) {
      QPointer<DisplayMenuButton> self(this);
      const std::uint64_t asked = ++generation_;
      readDisplayMenuLists(*ffi_, qualityOpener(), adjustor_.get()).then(this, [self, asked](const DisplayMenuLists& lists) {
        if (!self || asked != self->generation_) return;
        self->lists_ = lists;
        self->fresh_ = true;
        self->again();
      });
    }
    fresh_ = false;
    if (!ffi_->window().product()) return displayMenuRows(lists_, *ffi_, resolutions_.get(), hooks);
    if (!panel_) panel_ = makePanel();
    return displayMenuProductRows(lists_, *ffi_, panel_, hooks);
  }

  std::shared_ptr<DisplayPanelParts> makePanel() {
    auto parts = std::make_shared<DisplayPanelParts>();
    parts->scale = std::make_unique<CustomScaleControls>(*ffi_);
    parts->scale->readStored();
    if (resolutions_) {
      parts->resolutions = std::make_unique<ResolutionsSection>(*resolutions_, *ffi_);
      parts->resolutions->refresh();
    }
    parts->panel = makeDisplayPanel(ffi_->window(), *ffi_, qualityOpener(), parts->resolutions.get(), parts->scale.get());
    return parts;
  }

  CustomQualityOpener qualityOpener() const {
    QPointer<ui_models::FFI> f = ffi_;
    return [f](const ToolbarActionContext& c) {
      if (f) (void)ui_core::customImageQualityDialog(c.w, c.sessionId, c.id, f->dialogs(), f->ffiModel()->pi.version);
    };
  }

  QPointer<ui_models::FFI> ffi_;
  // Shared only with the resolutions' refit, which holds it weakly.
  std::shared_ptr<ScreenAdjustor> adjustor_;
  std::unique_ptr<ResolutionsMenu> resolutions_;
  DisplayMenuLists lists_;
  // The product look's panel of the open drop-down.
  std::shared_ptr<DisplayPanelParts> panel_;
  bool fresh_ = false, rebuilding_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace

std::unique_ptr<QObject> makeDisplayMenu(const ToolbarSlotContext& context) {
  return std::make_unique<DisplayMenuButton>(context);
}

}  // namespace ui_remote

#include "display_menu.moc"
