#include "ui_remote/monitor_menu.hpp"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/monitor.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/session_snapshot.hpp"
#include "ui_remote/toolbar_privacy.hpp"

namespace ui_remote {

using ui_abi::Op;

QString MonitorCycle::label() const {
  return inRange() ? QString::number(current + 1) : QStringLiteral("*");
}

QString MonitorCycle::tooltip(const QString& switchDisplay) const {
  return QStringLiteral("%1 (%2/%3)").arg(switchDisplay, label()).arg(total);
}

std::optional<int> MonitorCycle::next() const {
  if (total <= 1) return std::nullopt;
  return ((inRange() ? current : -1) + 1) % total;
}

std::optional<MonitorMiniature> monitorMiniature(const std::vector<ui_models::Display>& displays,
                                                 const std::optional<QRectF>& bounds, double height) {
  // The scale divides by the layout's height: none that is not a positive number.
  if (!bounds || displays.empty() || !std::isfinite(bounds->height()) || !std::isfinite(bounds->width()) ||
      bounds->height() <= 0 || bounds->width() < 0)
    return std::nullopt;
  const double f = height / bounds->height() * 0.75;
  const double m = (height - bounds->height() * f) * 0.5;
  MonitorMiniature out;
  out.width = bounds->width() * f + 2 * m;
  out.height = bounds->height() * f + 2 * m;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const ui_models::Display& d = displays[i];
    const double s = d.scale > 1 ? d.scale : 1;
    const double w = std::trunc(d.width / s), h = std::trunc(d.height / s);
    MiniatureBox box;
    box.index = static_cast<int>(i);
    box.rect = QRectF((d.x - bounds->left()) * f + m, (d.y - bounds->top()) * f + m, w * f, h * f);
    box.fontSize = 0.65 * std::min(box.rect.width(), box.rect.height());
    out.boxes.push_back(box);
  }
  return out;
}

int monitorRowRotation(ToolbarEdge edge) {
  switch (edge) {
    case ToolbarEdge::Left:
      return 90;
    case ToolbarEdge::Right:
      return 270;
    default:
      return 0;
  }
}

MonitorModelBase::MonitorModelBase(const ToolbarSlotContext& context)
    : w_(context.w), id_(context.id), ffi_(&context.ffi), toolbar_(context.toolbar) {
  ui_core::StateRegistry& r = w_.registry();
  if (auto current = ui_core::CurrentDisplayState.find(r, id_))
    connect(current->get(), &ui_core::ObservableInt::changed, this, &MonitorModelBase::changed);
  if (auto privacy = ui_core::PrivacyModeState.find(r, id_))
    connect(privacy->get(), &ui_core::ObservableText::changed, this, &MonitorModelBase::changed);
  if (ui_models::FfiModel* m = context.ffi.ffiModel())
    connect(m, &ui_models::FfiModel::changed, this, &MonitorModelBase::changed);
  connect(&toolbar_, &RemoteToolbar::changed, this, &MonitorModelBase::changed);
}

const ui_models::PeerInfo& MonitorModelBase::peerInfo() const {
  static const ui_models::PeerInfo none;
  ui_models::FfiModel* m = ffi_ ? ffi_->ffiModel() : nullptr;
  return m ? m->pi : none;
}

MonitorCycle MonitorModelBase::cycle() const {
  const ui_models::PeerInfo& pi = peerInfo();
  int current = pi.currentDisplay;
  if (auto state = ui_core::CurrentDisplayState.find(w_.registry(), id_)) current = (*state)->value();
  return {pi.displaysCount(), current};
}

QString MonitorModelBase::tooltip() const { return cycle().tooltip(w_.translate(QStringLiteral("Switch display"))); }

QObject* MonitorModelBase::look() const { return toolbar_.themeObject(); }

bool MonitorModelBase::switchAllowed() const {
  QString privacy;
  if (auto state = ui_core::PrivacyModeState.find(w_.registry(), id_)) privacy = (*state)->value();
  if (privacy.isEmpty()) return true;
  if (!ffi_) return false;
  return allowDisplaySwitchInPrivacyMode(peerInfo(), privacy, *bridgeReadsOf(*ffi_));
}

void MonitorModelBase::showDisplay(int index, bool updateCursorPos) {
  if (!ffi_ || index == cycle().current) return;
  const ui_models::PeerInfo pi = peerInfo();
  const std::optional<QString> individual = bridge::call_guarded(Op::sessionGetDisplaysAsIndividualWindows, [&] {
    return ffi_->impl().sessionGetDisplaysAsIndividualWindows(ffi_->session());
  });
  if (pi.isSupportMultiUiSession && individual.value_or(QString()) == QLatin1String("Y")) {
    (void)ui_models::openMonitorInNewTabOrWindow(*ffi_, index, id_, pi);
    return;
  }
  ui_models::openMonitorInTheSameTab(index, *ffi_, pi, true, updateCursorPos);
}

bool MonitorSwitch::shown() const {
  return cycle().total > 1 && switchAllowed() &&
         w_.mainGetLocalBoolOptionSync(QStringLiteral("allow-monitor-switch-main-toolbar"));
}

bool MonitorSwitch::minimizedShown() const {
  return shown() && w_.mainGetLocalBoolOptionSync(QStringLiteral("allow-monitor-switch-min-toolbar"));
}

void MonitorSwitch::next() {
  if (const std::optional<int> to = cycle().next()) showDisplay(*to, false);
}

bool MonitorMenu::shown() const { return cycle().total > 1 && switchAllowed(); }

bool MonitorMenu::multi() const {
  if (!ffi_) return false;
  return bridge::call_guarded(Op::mainGetUserDefaultOption, [&] {
           return ffi_->impl().mainGetUserDefaultOption(QStringLiteral("show_monitors_toolbar"));
         }) == QLatin1String("Y");
}

ToolbarEdge MonitorMenu::toolbar_edge() const { return toolbar_.edge(); }

QVariantList MonitorMenu::buttons() const {
  const MonitorCycle c = cycle();
  const bool row = multi();
  QVariantList out;
  for (int i = 0; i < c.total; ++i)
    out.push_back(QVariantMap{
        {"index", i},
        {"text", QString::number(i + 1)},
        {"tooltip", row ? QString() : w_.translate(QStringLiteral("#{%1} monitor").arg(i + 1))},
        {"current", i == c.current},
        {"all", false}});
  if (peerInfo().isSupportMultiUiSession && c.total > 1)
    out.push_back(QVariantMap{{"index", -1},
                              {"text", QString()},
                              {"tooltip", row ? QString() : w_.translate(QStringLiteral("All monitors"))},
                              {"current", c.current == -1},
                              {"all", true}});
  return out;
}

QVariantList MonitorMenu::miniature() const {
  QVariantList out;
  const ui_models::FfiModel* m = ffi_ ? ffi_->ffiModel() : nullptr;
  if (!m) return out;
  const std::optional<MonitorMiniature> mini = monitorMiniature(m->pi.displays, m->globalDisplaysRect());
  if (!mini) return out;
  const int current = cycle().current;
  for (const MiniatureBox& b : mini->boxes)
    out.push_back(QVariantMap{{"x", b.rect.x()},
                              {"y", b.rect.y()},
                              {"width", b.rect.width()},
                              {"height", b.rect.height()},
                              {"text", QString::number(b.index + 1)},
                              {"fontSize", b.fontSize},
                              {"current", b.index == current}});
  return out;
}

double MonitorMenu::miniatureWidth() const {
  const ui_models::FfiModel* m = ffi_ ? ffi_->ffiModel() : nullptr;
  const auto mini = m ? monitorMiniature(m->pi.displays, m->globalDisplaysRect()) : std::nullopt;
  return mini ? mini->width : 0;
}

double MonitorMenu::miniatureHeight() const {
  const ui_models::FfiModel* m = ffi_ ? ffi_->ffiModel() : nullptr;
  const auto mini = m ? monitorMiniature(m->pi.displays, m->globalDisplaysRect()) : std::nullopt;
  return mini ? mini->height : 0;
}

QString MonitorMenu::submenuTooltip() const { return w_.translate(QStringLiteral("Select Monitor")); }

bool MonitorMenu::individualWindows() const {
  if (!ffi_) return false;
  return bridge::call_guarded(Op::sessionGetDisplaysAsIndividualWindows, [&] {
           return ffi_->impl().sessionGetDisplaysAsIndividualWindows(ffi_->session());
         }).value_or(QString()) == QLatin1String("Y");
}

QString MonitorMenu::individualWindowsLabel() const {
  return w_.translate(QStringLiteral("Show displays as individual windows"));
}

void MonitorMenu::choose(int index, bool inSubmenu) { showDisplay(index, inSubmenu); }

void MonitorMenu::setIndividualWindows(bool on) {
  if (!ffi_) return;
  (void)bridge::call_guarded(Op::sessionSetDisplaysAsIndividualWindows, [&] {
    return ffi_->impl().sessionSetDisplaysAsIndividualWindows(ffi_->session(), on ? QStringLiteral("Y")
                                                                                  : QStringLiteral("N"));
  });
  emit changed();
}

}  // namespace ui_remote
