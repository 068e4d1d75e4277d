#include "ui_remote/toolbar_toggles.hpp"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include "builder_support.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_models/input_model.hpp"
#include "ui_models/side_models.hpp"
#include "ui_remote/toolbar_privacy.hpp"

namespace ui_remote {

namespace {

using builders::Held;
using builders::setToggleOption;
using builders::toggleOption;

const QString kShowRemoteCursor = QStringLiteral("show-remote-cursor");
const QString kFollowRemoteCursor = QStringLiteral("follow-remote-cursor");
const QString kZoomCursor = QStringLiteral("zoom-cursor");

QString yesNo(bool v) { return v ? QStringLiteral("Y") : QStringLiteral("N"); }

bool atLeast(BridgeReads& reads, const SessionSnapshot& s, const QString& version) {
  return reads.versionCmp(s.pi.version, version) >= 0;
}

// An entry that mirrors a toggle option of the core; `enabled` false shows it disabled.
TToggleMenu optionToggle(BridgeReads& reads, const ToolbarActionContext& c,
                         const QString& label, const QString& option, bool enabled,
                         std::function<void(const ToolbarActionContext&)> after = {}) {
  TToggleMenu m{c.w.translate(label), reads.sessionGetToggleOptionSync(option), {}};
  if (!enabled) return m;
  Held held(c);
  m.onChanged = [held, option, after = std::move(after)](bool v) {
    auto now = held.context();
    // Already as asked (changed since the build): nothing to flip, nothing to follow it.
    if (!now || toggleOption(*now, option) == v) return;
    auto flipped = builders::flipToggleOption(*now, option);
    if (after)
      flipped.then([held, after] {
        if (auto again = held.context()) after(*again);
      });
  };
  return m;
}

// An entry that writes "Y" or "N" with `write`.
TToggleMenu yesNoToggle(const ToolbarActionContext& c, const QString& label, bool value, const char* what,
                        QFuture<void> (bridge::CorvellaImpl::*call)(const QUuid&, const QString&)) {
  Held held(c);
  return {c.w.translate(label), value, [held, what, call](bool v) {
            if (auto now = held.context())
              builders::write(*now, what, [call, v](bridge::CorvellaImpl& impl, const QUuid& session) {
                return (impl.*call)(session, yesNo(v));
              });
          }};
}

std::shared_ptr<ui_core::ObservableBool> stateOf(ui_core::WindowContext& w,
                                                const ui_core::StateHolder<ui_core::ObservableBool, bool>& holder,
                                                const QString& id) {
  auto found = holder.find(w.registry(), id);
  return found ? *found : nullptr;
}

void setState(ui_core::WindowContext& w, const ui_core::StateHolder<ui_core::ObservableBool, bool>& holder,
              const QString& id, bool v) {
  if (auto state = stateOf(w, holder, id)) state->set(v);
}

// Turns the remote cursor on or off unless it already is, then shows what the core says.
QFuture<void> setShowRemoteCursor(const ToolbarActionContext& c, bool v) {
  Held held(c);
  return setToggleOption(c, kShowRemoteCursor, v).then([held] {
    if (auto now = held.context())
      setState(now->w, ui_core::ShowRemoteCursorState, now->id, toggleOption(*now, kShowRemoteCursor));
  });
}

bool isWorkspaceBusy(const QJsonObject& additions) {
  const QString state = additions.value(QLatin1String("vqk_workspace_state")).toString();
  return state == QLatin1String("starting") || state == QLatin1String("active") || state == QLatin1String("closing");
}

TToggleMenu hidpiToggle(const SessionSnapshot& s, const ToolbarActionContext& c) {
  TToggleMenu m{c.w.translate(QStringLiteral("4K HiDPI virtual display")), false, {}};
  if (!s.keyboard() || s.viewOnly) return m;
  Held held(c);
  m.onChanged = [held](bool v) {
    auto now = held.context();
    if (!now) return;
    builders::write(*now, "sessionPeerOption", [v](bridge::CorvellaImpl& impl, const QUuid& session) {
      return impl.sessionPeerOption(session, QStringLiteral("vqk-mac-virtual-display"), v ? QStringLiteral("Y") : QString());
    }).then([held, v] {
        auto again = held.context();
        if (!again || !v) return ui_core::ready_future();
        return builders::write(*again, "sessionSetImageQuality", [](bridge::CorvellaImpl& impl, const QUuid& session) {
          return impl.sessionSetImageQuality(session, QStringLiteral("uhd"));
        });
      })
        .unwrap()
        .then([held, v] {
          if (auto again = held.context())
            builders::write(*again, "sessionToggleVirtualDisplay", [v](bridge::CorvellaImpl& impl, const QUuid& session) {
              return impl.sessionToggleVirtualDisplay(session, 1, v);
            });
        });
  };
  return m;
}

}  // namespace

int localScreenCount(BridgeReads& reads) {
  if (reads.mainCurrentIsWayland()) return static_cast<int>(QGuiApplication::screens().size());
  const QString text = reads.mainGetDisplays();
  if (text.isEmpty()) return 0;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  int n = 0;
  for (const QJsonValue& v : doc.array()) n += v.isObject();
  return n;
}

QFuture<ToggleMenus> toolbarDisplayToggle(const SessionSnapshot& s, BridgeReads& reads,
                                          const ToolbarActionContext& c) {
  ToggleMenus out;
  out.reserve(9);  // the most entries below
  const QJsonObject& additions = s.pi.platformAdditions;
  std::optional<QFuture<std::optional<QString>>> hidpi;
  if (s.isDefault() && s.pi.platform == QLatin1String("Mac OS") &&
      additions.value(QLatin1String("vqk_mac_virtual_display")) == QJsonValue(true) && !isWorkspaceBusy(additions) &&
      c.w.vqkHidpiAllowed()) {
    hidpi = reads.sessionGetOption(QStringLiteral("vqk-mac-virtual-display"));
    out.push_back(hidpiToggle(s, c));
  }
  out.push_back(optionToggle(reads, c, QStringLiteral("Show quality monitor"), QStringLiteral("show-quality-monitor"), true,
                             [](const ToolbarActionContext& now) {
                               if (auto* ffi = now.ffi())
                                 if (auto* q = ffi->qualityMonitorModel()) q->checkShowQualityMonitor();
                             }));
  if (s.isDefault() && !s.denied(QStringLiteral("audio")))
    out.push_back(optionToggle(reads, c, QStringLiteral("Mute"), QStringLiteral("disable-audio"), true));
  if (s.isDefault() && s.keyboard() && !s.denied(QStringLiteral("file")) && atLeast(reads, s, QStringLiteral("1.2.4")) &&
      reads.mainHasFileClipboard() && additions.contains(QLatin1String("has_file_clipboard")))
    out.push_back(optionToggle(reads, c, QStringLiteral("Enable file copy and paste"), QStringLiteral("enable-file-copy-paste"),
                               !s.viewOnly));
  if (s.isDefault() && s.keyboard() && !s.denied(QStringLiteral("clipboard"))) {
    TToggleMenu m = optionToggle(reads, c, QStringLiteral("Disable clipboard"), QStringLiteral("disable-clipboard"), !s.viewOnly);
    if (s.viewOnly) m.value = true;
    out.push_back(std::move(m));
  }
  if (s.isDefault() && s.keyboard() && s.pi.platform != QLatin1String("Android"))
    out.push_back(optionToggle(reads, c, QStringLiteral("Lock after session end"), QStringLiteral("lock-after-session-end"),
                               !s.viewOnly));
  if (s.pi.isSupportMultiUiSession &&
      (s.privacyMode.isEmpty() || allowDisplaySwitchInPrivacyMode(s.pi, s.privacyMode, reads)) &&
      s.pi.displaysCount() > 1 && reads.mainGetUserDefaultOption(QStringLiteral("show_monitors_toolbar")) == "Y")
    out.push_back(yesNoToggle(c, QStringLiteral("Show displays as individual windows"),
                              reads.sessionGetDisplaysAsIndividualWindows() == QStringLiteral("Y"),
                              "sessionSetDisplaysAsIndividualWindows",
                              &bridge::CorvellaImpl::sessionSetDisplaysAsIndividualWindows));
  if (s.pi.isSupportMultiUiSession && localScreenCount(reads) > 1)
    out.push_back(yesNoToggle(c, QStringLiteral("Use all my displays for the remote session"),
                              reads.sessionGetUseAllMyDisplaysForTheRemoteSession() == QStringLiteral("Y"),
                              "sessionSetUseAllMyDisplaysForTheRemoteSession",
                              &bridge::CorvellaImpl::sessionSetUseAllMyDisplaysForTheRemoteSession));
  if (atLeast(reads, s, QStringLiteral("1.2.4")) &&
      (s.codecFormat == QLatin1String("AV1") || s.codecFormat == QLatin1String("VP9")))
    out.push_back(optionToggle(reads, c, QStringLiteral("True color (4:4:4)"), QStringLiteral("i444"), true,
                               [](const ToolbarActionContext& now) {
                                 builders::write(now, "sessionChangePreferCodec",
                                                 [](bridge::CorvellaImpl& impl, const QUuid& session) {
                                                   return impl.sessionChangePreferCodec(session);
                                                 });
                               }));
  if (!hidpi) return QtFuture::makeReadyFuture(std::move(out));
  return builders::thenValue(*hidpi, std::optional<QString>(), "sessionGetOption",
                             [out = std::move(out)](const std::optional<QString>& option) mutable {
                               out.front().value = option == QStringLiteral("Y");
                               return std::move(out);
                             });
}

QFuture<ToggleMenus> toolbarCursor(const SessionSnapshot& s, BridgeReads& reads, const ToolbarActionContext& c) {
  ToggleMenus out;
  out.reserve(4);
  const bool android = s.pi.platform == QLatin1String("Android");
  const bool drawn = !android && !s.cursorEmbedded && !s.pi.isWayland();
  std::optional<QFuture<void>> forced;
  if (drawn) {
    auto lock = stateOf(c.w, ui_core::ShowRemoteCursorLockState, c.id);
    const bool multiUi = reads.sessionIsMultiUiSession();
    if (lock && (s.pi.currentDisplay == -1 || multiUi)) lock->set(false);
    const bool follows = atLeast(reads, s, QStringLiteral("1.2.4")) && s.pi.displaysCount() > 1 && s.pi.currentDisplay != -1 && !multiUi;
    bool follow = false;
    if (follows) {
      follow = reads.sessionGetToggleOptionSync(kFollowRemoteCursor);
      const bool show = reads.sessionGetToggleOptionSync(kShowRemoteCursor);
      if (lock) lock->set(follow);
      // Following the remote cursor needs it drawn: turned on and its entry locked.
      if (follow && !show) forced = setShowRemoteCursor(c, true);
    }
    TToggleMenu show{c.w.translate(QStringLiteral("Show remote cursor")), s.showRemoteCursor, {}};
    if (!s.viewOnly && !(lock && lock->value())) {
      Held held(c);
      show.onChanged = [held](bool v) {
        auto now = held.context();
        if (!now) return;
        auto locked = stateOf(now->w, ui_core::ShowRemoteCursorLockState, now->id);
        if (locked && locked->value()) return;
        setShowRemoteCursor(*now, v);
      };
    }
    out.push_back(std::move(show));
    if (follows) {
      TToggleMenu m{c.w.translate(QStringLiteral("Follow remote cursor")), follow, {}};
      Held held(c);
      m.onChanged = [held](bool v) {
        auto now = held.context();
        if (!now) return;
        setToggleOption(*now, kFollowRemoteCursor, v).then([held, v] {
          auto again = held.context();
          if (!again) return;
          setState(again->w, ui_core::ShowRemoteCursorLockState, again->id, toggleOption(*again, kFollowRemoteCursor));
          if (v) setShowRemoteCursor(*again, true);
        });
      };
      out.push_back(std::move(m));
      out.push_back(optionToggle(reads, c, QStringLiteral("Follow remote window focus"), QStringLiteral("follow-remote-window"), true));
    }
  }
  if (android) return QtFuture::makeReadyFuture(std::move(out));
  TToggleMenu zoom{c.w.translate(QStringLiteral("Zoom cursor")), s.zoomCursor, {}};
  Held held(c);
  zoom.onChanged = [held](bool v) {
    auto now = held.context();
    if (!now) return;
    setToggleOption(*now, kZoomCursor, v).then([held] {
      auto again = held.context();
      if (!again) return;
      const bool on = toggleOption(*again, kZoomCursor);
      if (auto option = ui_core::PeerBoolOption::find(again->w.registry(), kZoomCursor, again->id)) (*option)->set(on);
    });
  };
  auto style = reads.sessionGetViewStyle();
  auto finish = [held, out = std::move(out), zoom = std::move(zoom), drawn](const std::optional<QString>& viewStyle) mutable {
    if (drawn)
      if (auto now = held.context())
        if (auto state = stateOf(now->w, ui_core::ShowRemoteCursorState, now->id)) out.front().value = state->value();
    if (viewStyle.value_or(QString()) != QLatin1String("original")) out.push_back(std::move(zoom));
    return std::move(out);
  };
  if (!forced) return builders::thenValue(style, std::optional<QString>(), "sessionGetViewStyle", std::move(finish));
  // The shown value is the one after the forced flip.
  return forced->then([style, finish = std::move(finish)]() mutable {
                 return builders::thenValue(style, std::optional<QString>(), "sessionGetViewStyle", std::move(finish));
               })
      .unwrap();
}

ToggleMenus toolbarKeyboardToggles(const SessionSnapshot& s, BridgeReads& reads, const ToolbarActionContext& c) {
  ToggleMenus out;
  if (!s.keyboard()) return out;
  out.reserve(4);
  if (s.pi.platform != QLatin1String("Mac OS"))
    out.push_back(optionToggle(reads, c, QStringLiteral("Swap control-command key"), QStringLiteral("allow_swap_key"), !s.viewOnly));
  if (s.isDefault() && !s.viewOnly && s.relativeMouseSupported) {
    Held held(c);
    out.push_back({c.w.translate(QStringLiteral("Relative mouse mode")), s.relativeMouseMode, [held](bool v) {
                     auto now = held.context();
                     auto* ffi = now ? now->ffi() : nullptr;
                     auto* input = ffi ? ffi->inputModel() : nullptr;
                     if (!input) return;
                     const bool before = input->relativeMouseModeState.value();
                     if (before == v) return;
                     if (!input->setRelativeMouseMode(v)) input->setRelativeMouseModeFlag(before);
                   }});
  }
  QString wheel = reads.sessionGetReverseMouseWheelSync().value_or(QString());
  if (wheel.isEmpty()) wheel = reads.mainGetUserDefaultOption(QStringLiteral("reverse_mouse_wheel"));
  TToggleMenu reverse = yesNoToggle(c, QStringLiteral("Reverse mouse wheel"), wheel == QLatin1String("Y"), "sessionSetReverseMouseWheel",
                                    &bridge::CorvellaImpl::sessionSetReverseMouseWheel);
  if (s.viewOnly) reverse.onChanged = nullptr;
  out.push_back(std::move(reverse));
  out.push_back(optionToggle(reads, c, QStringLiteral("swap-left-right-mouse"), QStringLiteral("swap-left-right-mouse"), !s.viewOnly));
  return out;
}

}  // namespace ui_remote
