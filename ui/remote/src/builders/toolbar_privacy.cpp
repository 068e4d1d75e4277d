#include "ui_remote/toolbar_privacy.hpp"

#include <QJsonArray>

#include <algorithm>

#include "builder_support.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_remote/remote_pages.hpp"

namespace ui_remote {

namespace {

using builders::Held;

const QString kPrivacyMode = QStringLiteral("privacy-mode");
const QString kPrivacyModeImplMag = QStringLiteral("privacy_mode_impl_mag");
const QString kPermission = QStringLiteral("privacy_mode");

QString privacyStateNow(ui_core::WindowContext& w, const QString& id) {
  auto found = ui_core::PrivacyModeState.find(w.registry(), id);
  return found ? (*found)->value() : QString();
}

// Turning privacy mode on with an implementation that keeps the peer from switching
// displays is allowed only from the first display outside a multi-window session.
bool checkDisplayAllowedForPrivacyMode(const ToolbarActionContext& c, const QString& key, bool on) {
  if (!on) return true;
  auto* ffi = c.ffi();
  if (!ffi || !ffi->ffiModel()) return false;
  auto reads = bridgeReadsOf(*ffi);
  const ui_models::PeerInfo& pi = ffi->ffiModel()->pi;
  if (allowDisplaySwitchInPrivacyMode(pi, key, *reads)) return true;
  if (pi.currentDisplay == 0 && !reads->sessionIsMultiUiSession()) return true;
  ui_core::MsgBoxArgs args;
  args.session = c.sessionId;
  args.type = QStringLiteral("custom-nook-nocancel-hasclose");
  args.title = QStringLiteral("info");
  args.text = QStringLiteral("Please switch to Display 1 first");
  ui_core::msgBox(c.w, ffi->dialogs(), std::move(args));
  return false;
}

bool deniedNow(const ToolbarActionContext& c) {
  auto* ffi = c.ffi();
  return !ffi || !ffi->ffiModel() || !ffi->ffiModel()->permissions.value(kPermission, true);
}

void stamp(const ToolbarActionContext& c) { RemotePages::of(c.w).togglePrivacyMode(c.sessionId); }

// The one "Privacy mode" entry; `toggler` turns it on or off.
TToggleMenu getDefaultMenu(const SessionSnapshot& s, const QString& state, const ToolbarActionContext& c,
                           const QString& key, std::function<void(const ToolbarActionContext&, bool)> toggler) {
  TToggleMenu m{c.w.translate(QStringLiteral("Privacy mode")), !state.isEmpty(), {}};
  if (s.viewOnly || (s.denied(kPermission) && state.isEmpty())) return m;
  Held held(c);
  m.onChanged = [held, key, toggler = std::move(toggler)](bool v) {
    auto now = held.context();
    if (!now || privacyStateNow(now->w, now->id).isEmpty() != v) return;
    if (v && deniedNow(*now)) return;
    if (checkDisplayAllowedForPrivacyMode(*now, key, v)) toggler(*now, v);
  };
  return m;
}

// Implementation pairs of two texts, in the peer's order; others are left out.
std::vector<std::pair<QString, QString>> implementations(const QJsonArray& list) {
  std::vector<std::pair<QString, QString>> out;
  for (const QJsonValue& item : list) {
    const QJsonArray pair = item.toArray();
    if (pair.size() == 2 && pair[0].isString() && pair[1].isString())
      out.emplace_back(pair[0].toString(), pair[1].toString());
  }
  return out;
}

}  // namespace

bool _isWindowsMode1PrivacyImpl(const QString& key) {
  return key == kPrivacyModeImplMag || key == QLatin1String("privacy_mode_impl_exclude_from_capture");
}

bool allowDisplaySwitchInPrivacyMode(const ui_models::PeerInfo& pi, const QString& key, BridgeReads& reads) {
  if (pi.platform == QLatin1String("Mac OS")) return true;
  return pi.platform == QLatin1String("Windows") && _isWindowsMode1PrivacyImpl(key) &&
         reads.versionCmp(pi.version, QStringLiteral("1.4.8")) >= 0;
}

ToggleMenus toolbarPrivacyMode(const QString& state, const SessionSnapshot& s, const ToolbarActionContext& c) {
  const bool denied = s.denied(kPermission);
  if (denied && state.isEmpty()) return {};
  const QJsonValue list = s.pi.platformAdditions.value(QLatin1String("supported_privacy_mode_impl"));
  if (list.isUndefined() || list.isNull())
    return {getDefaultMenu(s, state, c, kPrivacyModeImplMag, [](const ToolbarActionContext& now, bool) {
      builders::flipToggleOption(now, kPrivacyMode);
      stamp(now);
    })};
  auto pairs = implementations(list.toArray());
  if (pairs.empty()) return {};
  if (pairs.size() == 1) {
    const QString key = pairs.front().first;
    return {getDefaultMenu(s, state, c, key, [key](const ToolbarActionContext& now, bool on) {
      builders::write(now, "sessionTogglePrivacyMode", [key, on](bridge::CorvellaImpl& impl, const QUuid& session) {
        return impl.sessionTogglePrivacyMode(session, key, on);
      });
      stamp(now);
    })};
  }
  if (denied) std::erase_if(pairs, [&state](const auto& pair) { return pair.first != state; });
  ToggleMenus out;
  out.reserve(pairs.size());
  for (const auto& [key, label] : pairs) {
    TToggleMenu m{c.w.translate(label), state == key, {}};
    if (!s.viewOnly && (!denied || state == key)) {
      Held held(c);
      m.onChanged = [held, key](bool v) {
        auto now = held.context();
        if (!now || (privacyStateNow(now->w, now->id) == key) == v) return;
        if (v && deniedNow(*now)) return;
        if (!checkDisplayAllowedForPrivacyMode(*now, key, v)) return;
        stamp(*now);
        builders::write(*now, "sessionTogglePrivacyMode", [key, v](bridge::CorvellaImpl& impl, const QUuid& session) {
          return impl.sessionTogglePrivacyMode(session, key, v);
        });
      };
    }
    out.push_back(std::move(m));
  }
  return out;
}

bool VirtualDisplayMenu::blocked() const { return privacyMode && !privacyMode->value().isEmpty(); }

bool showVirtualDisplayMenu(const SessionSnapshot& s) {
  return s.pi.platform == QLatin1String("Windows") && s.pi.isInstalled() && (s.pi.isCorvellaIdd() || s.pi.isAmyuniIdd());
}

std::optional<VirtualDisplayMenu> getVirtualDisplayMenuChildren(const SessionSnapshot& s, const ToolbarActionContext& c,
                                                                std::function<void()> after) {
  if (!showVirtualDisplayMenu(s)) return std::nullopt;
  VirtualDisplayMenu menu;
  auto found = ui_core::PrivacyModeState.find(c.w.registry(), c.id);
  menu.privacyMode = found ? *found : std::make_shared<ui_core::ObservableText>();
  Held held(c);
  auto toggle = [held, after, privacy = menu.privacyMode](int index, bool on) {
    auto now = held.context();
    if (!now || !privacy->value().isEmpty()) return;
    builders::write(*now, "sessionToggleVirtualDisplay", [index, on](bridge::CorvellaImpl& impl, const QUuid& session) {
      return impl.sessionToggleVirtualDisplay(session, index, on);
    });
    if (after) after();
  };
  menu.plugOutAll.label = c.w.translate(QStringLiteral("Plug out all"));
  if (s.pi.isCorvellaIdd()) {
    const std::vector<int> plugged = s.pi.CorvellaVirtualDisplays();
    const QString name = c.w.translate(QStringLiteral("Virtual display"));
    menu.displays.reserve(kVirtualDisplays);
    for (int i = 1; i <= kVirtualDisplays; ++i)
      menu.displays.push_back({name + QLatin1Char(' ') + QString::number(i),
                               std::find(plugged.begin(), plugged.end(), i) != plugged.end(),
                               [toggle, i](bool v) { toggle(i, v); }});
    menu.plugOutAll.action = [toggle] { toggle(kAllVirtualDisplays, false); };
    return menu;
  }
  VirtualDisplayMenu::Counter counter;
  counter.count = std::clamp(s.pi.amyuniVirtualDisplayCount(), 0, kVirtualDisplays);
  if (counter.count != 0) {
    counter.minus = [toggle] { toggle(kAnyVirtualDisplay, false); };
    menu.plugOutAll.action = [toggle] { toggle(kAllVirtualDisplays, false); };
  }
  if (counter.count != kVirtualDisplays) counter.plus = [toggle] { toggle(kAnyVirtualDisplay, true); };
  menu.counter = counter;
  return menu;
}

}  // namespace ui_remote
