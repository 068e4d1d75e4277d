#include "ui_remote/display_menu.hpp"

#include <QPointer>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/session_dialogs.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/value_controls.hpp"
#include "ui_models/canvas_model.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/custom_scale_controls.hpp"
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

MenuEntries displayMenuRows(const DisplayMenuLists& l, ui_models::FFI& ffi, ResolutionsMenu* resolutions,
                            const ToolbarMenuHooks& hooks) {
  auto& w = ffi.window();
  auto tr = [&w](const char* key) { return w.translate(QString::fromLatin1(key)); };
  const bool remoteDesktop = ffi.connType == ui_models::ConnType::defaultConn;
  QPointer<ui_models::FFI> weak(&ffi);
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

  // Scroll style, while the picture may be larger than the view.
  if (l.viewStyleNow == QStringLiteral("original") || l.viewStyleNow == kCustomStyle) {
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
      appendRows(rows, toolbarRows(RadioMenus<QString>{{tr(sc.key), sc.value, l.scrollStyle,
                                                        overflow ? std::function<void(const QString&)>(choose) : nullptr}},
                                   hooks, sc.closes));
    if (edge) rows.push_back(std::make_shared<EdgeThicknessEntry>(ffi, l.edgeThickness));
    rows.push_back(toolbarDividerRow());
  }

  auto submenu = [&](const char* title, MenuEntries entries) {
    auto shared = std::make_shared<MenuEntries>(std::move(entries));
    rows.push_back(toolbarSubmenuRow(tr(title), [shared](const ToolbarMenuHooks&) { return *shared; }, hooks));
  };
  submenu("Image Quality", toolbarRows(l.imageQuality, hooks));
  if (!l.frameRate.empty()) {
    auto shared = std::make_shared<MenuEntries>(toolbarRows(l.frameRate, hooks));
    rows.push_back(toolbarSubmenuRow(w.lt(QStringLiteral("帧率"), QStringLiteral("Frame rate")),
                                     [shared](const ToolbarMenuHooks&) { return *shared; }, hooks));
  }
  if (!l.codec.empty()) submenu("Codec", toolbarRows(l.codec, hooks));

  if (remoteDesktop && resolutions) {
    auto reads = bridgeReadsOf(ffi);
    const ResolutionsMenu::Items r = resolutions->items(resolutions->view(*reads));
    if (r.shown) {
      MenuEntries entries;
      if (r.original && r.showOriginal) appendRows(entries, toolbarRows(TextMenus{*r.original}, hooks));
      if (r.showFitLocal) appendRows(entries, toolbarRows(TextMenus{r.fitLocal}, hooks));
      if (r.custom) {
        TRadioMenu<QString> custom = *r.custom;
        custom.label += QLatin1Char(' ') + resolutions->customWidth() + QStringLiteral(" x ") +
                        resolutions->customHeight();
        appendRows(entries, toolbarRows(RadioMenus<QString>{custom}, hooks));
      }
      if (r.divider) entries.push_back(toolbarDividerRow());
      appendRows(entries, toolbarRows(r.resolutions, hooks));
      auto shared = std::make_shared<MenuEntries>(std::move(entries));
      rows.push_back(toolbarSubmenuRow(r.title, [shared](const ToolbarMenuHooks&) { return *shared; }, hooks));
    }
  }
  if (remoteDesktop && l.virtualDisplay) {
    MenuEntries entries = toolbarRows(l.virtualDisplay->displays, hooks);
    entries.push_back(toolbarDividerRow());
    appendRows(entries, toolbarRows(TextMenus{l.virtualDisplay->plugOutAll}, hooks));
    submenu("Virtual display", std::move(entries));
  }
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
      submenu("Privacy mode", toolbarRows(l.privacy, hooks));
    }
  }
  return rows;
}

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
    }
    ToolbarMenuHooks hooks = given;
    QPointer<DisplayMenuButton> guard(this);
    hooks.rebuild = [guard] {
      if (guard) guard->again();
    };
    if (!fresh_) {
      QPointer<DisplayMenuButton> self(this);
      const std::uint64_t asked = ++generation_;
      QPointer<ui_models::FFI> f = ffi_;
      auto open = [f](const ToolbarActionContext& c) {
        if (f) (void)ui_core::customImageQualityDialog(c.w, c.sessionId, c.id, f->dialogs(), f->ffiModel()->pi.version);
      };
      readDisplayMenuLists(*ffi_, open, adjustor_.get()).then(this, [self, asked](const DisplayMenuLists& lists) {
        if (!self || asked != self->generation_) return;
        self->lists_ = lists;
        self->fresh_ = true;
        self->again();
      });
    }
    fresh_ = false;
    return displayMenuRows(lists_, *ffi_, resolutions_.get(), hooks);
  }

  QPointer<ui_models::FFI> ffi_;
  // Shared only with the resolutions' refit, which holds it weakly.
  std::shared_ptr<ScreenAdjustor> adjustor_;
  std::unique_ptr<ResolutionsMenu> resolutions_;
  DisplayMenuLists lists_;
  bool fresh_ = false, rebuilding_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace

std::unique_ptr<QObject> makeDisplayMenu(const ToolbarSlotContext& context) {
  return std::make_unique<DisplayMenuButton>(context);
}

}  // namespace ui_remote

#include "display_menu.moc"
