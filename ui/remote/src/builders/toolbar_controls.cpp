#include "ui_remote/toolbar_controls.hpp"

#include <QPointer>
#include <QTimer>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/session_dialogs.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/audit_note.hpp"
#include "ui_models/input_model.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/toolbar_slots.hpp"
#include "ui_remote/wayland_keyboard_prompt.hpp"

namespace ui_remote {

using ui_abi::Op;
using ui_models::ConnType;

namespace {

const QString kOsPassword = QStringLiteral("os-password");
constexpr std::int64_t kScreenshotWaitMs = 30'000;

QString sessionText(const QUuid& session) { return session.toString(QUuid::WithoutBraces); }

// Logs a bridge call's failure; the actions do not wait for their calls.
void sent(QFuture<void> call, const char* what) {
  call.onFailed([what](const std::exception& e) { JVQ_WARN(kLogTarget, "{} failed: {}", what, e.what()); });
}

bool platformIs(const SessionSnapshot& s, const char* platform) { return s.pi.platform == QLatin1String(platform); }

// What every action of the list starts from: the window and the session as they are when
// the entry is used.
struct Target {
  QPointer<ui_core::WindowContext> w;
  ConnType type;
  QString peer;
  QUuid session;
  ui_models::FFI* ffi() const { return w ? sessionOf(*w, type, peer, session) : nullptr; }
};

void connectWithToken(const Target& t, const std::function<QFuture<void>(const ui_core::ConnectArgs&)>& connect,
                      ui_core::ConnectArgs a) {
  ui_models::FFI* ffi = t.ffi();
  if (!ffi) return;
  a.id = t.peer;
  a.connToken = bridge::call_guarded(Op::sessionGetConnToken, [&] { return ffi->impl().sessionGetConnToken(t.session); });
  if (!connect) {
    JVQ_WARN(kLogTarget, "opening another session to the peer: no main window to ask");
    return;
  }
  sent(connect(a), "connect");
}

void resetWaylandChoice(const Target& t) {
  ui_core::WindowContext* w = t.w.data();
  if (!w || !w->ffi().impl()) return;
  const QString off = ui_core::bool2option(QString::fromLatin1(kAllowWaylandKeyboard), false, w->isCustomClient());
  auto done = [t](bool ok) {
    clearWaylandKeyboardPromptSuppressedForConnection(sessionText(t.session));
    if (ui_models::FFI* ffi = t.ffi(); ffi && ffi->inputModel()) ffi->inputModel()->keyboardInputAllowed = false;
    if (t.w) t.w->showToast(t.w->translate(ok ? QStringLiteral("Successful") : QStringLiteral("Failed")));
  };
  bridge::when_done(
      w->ffi().impl()->mainSetPeerOption(t.peer, QString::fromLatin1(kAllowWaylandKeyboard), off), w, [done] { done(true); },
      [done](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "Failed to clear persisted Wayland keyboard permission: {}", e.what());
        done(false);
      });
}

void pressClipboardKeystrokes(const Target& t, bool linuxWayland) {
  ui_models::FFI* ffi = t.ffi();
  if (!ffi) return;
  const QString session = sessionText(t.session);
  const bool allowed = t.w->mainGetPeerBoolOptionSync(t.peer);
  if (!shouldShowWaylandKeyboardPrompt(allowed, session, linuxWayland)) {
    sendClipboardKeystrokes(*t.w, t.session);
    return;
  }
  if (ffi->inputModel()) ffi->inputModel()->keyboardInputAllowed = false;
  QPointer<ui_core::WindowContext> w = t.w;
  const QUuid id = t.session;
  showWaylandKeyboardInputWarningDialog(session, *ffi, t.peer, [w, id] {
    if (!w) return QtFuture::makeReadyFuture();
    return sendClipboardKeystrokes(*w, id);
  });
}

void openNote(const Target& t, const std::function<void(const QString&, const QString&)>& callMain) {
  ui_core::WindowContext* w = t.w.data();
  if (!w) return;
  auto show = [t] {
    if (ui_models::FFI* ffi = t.ffi()) ui_models::showAuditDialog(*t.w, t.session, ffi->dialogs());
  };
  if (!w->localOption(QStringLiteral("access_token")).isEmpty()) return show();
  bridge::when_done(
      ui_core::loginDialog(*w), w,
      [show, callMain](const std::optional<bool>& signedIn) {
        if (!signedIn.value_or(false)) return;
        if (callMain) callMain(QStringLiteral("refresh_current_user"), QString());
        show();
      },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "sign-in before the note: {}", e.what()); });
}

void takeScreenshot(const Target& t) {
  ui_models::FFI* ffi = t.ffi();
  if (!ffi || !ffi->ffiModel()) return;
  ui_models::FfiModel& model = *ffi->ffiModel();
  const int display = model.pi.currentDisplay;
  if (display == -1) {
    ui_core::MsgBoxArgs a;
    a.session = t.session;
    a.type = QStringLiteral("custom-nook-nocancel-hasclose-info");
    a.title = QStringLiteral("Take screenshot");
    a.text = QStringLiteral("screenshot-merged-screen-not-supported-tip");
    ui_core::msgBox(*t.w, ffi->dialogs(), std::move(a));
    return;
  }
  sent(ffi->impl().sessionTakeScreenshot(t.session, static_cast<std::size_t>(display)), "sessionTakeScreenshot");
  QPointer<ui_models::FfiModel> m(&model);
  model.screenshotTimer = t.w->timers().single_shot(kScreenshotWaitMs, [m] {
    if (!m || !m->screenshotTimer) return;
    // The timer is this callback's own: it goes once the callback has returned.
    QTimer::singleShot(0, [gone = std::shared_ptr<ui_core::Timer>(std::move(m->screenshotTimer))] {});
  });
}

}  // namespace

void handleOsPasswordAction(ui_core::WindowContext& w, const QUuid& sessionId, ui_core::OverlayDialogManager& dialogs) {
  auto* impl = w.ffi().impl();
  if (!impl) return;
  QPointer<ui_core::WindowContext> win(&w);
  QPointer<ui_core::OverlayDialogManager> mgr(&dialogs);
  bridge::when_done(
      impl->sessionGetOption(sessionId, kOsPassword), &w,
      [win, mgr, sessionId](const std::optional<QString>& stored) {
        const QString password = stored.value_or(QString());
        if (!password.isEmpty()) {
          if (win->ffi().impl())
            sent(win->ffi().impl()->sessionInputOsPassword(sessionId, password), "sessionInputOsPassword");
          return;
        }
        if (mgr) ui_core::showSetOSPassword(*win, sessionId, true, *mgr, QString(), [] {});
      },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "sessionGetOption failed: {}", e.what()); });
}

void handleOsPasswordEditIcon(ui_core::WindowContext& w, const QUuid& sessionId,
                              ui_core::OverlayDialogManager& dialogs) {
  ui_core::showSetOSPassword(w, sessionId, false, dialogs, std::nullopt, [] {});
}

QFuture<void> sendClipboardKeystrokes(ui_core::WindowContext& w, const QUuid& sessionId) {
  const QString text = w.services().clipboard.text();
  auto* impl = w.ffi().impl();
  if (text.isEmpty() || !impl) return QtFuture::makeReadyFuture();
  if (static_cast<std::size_t>(text.toUtf8().size()) > kMaxClipboardKeystrokes) {
    JVQ_INFO(kLogTarget, "the clipboard holds more than {} bytes: not typed", kMaxClipboardKeystrokes);
    w.showToast(w.translate(QStringLiteral("Failed")));
    return QtFuture::makeReadyFuture();
  }
  return impl->sessionInputString(sessionId, text);
}

TextMenus toolbarControls(const SessionSnapshot& s, BridgeReads& reads, const ControlMenuContext& c) {
  const Target t{&c.w, s.connType, s.id, s.sessionId};
  ui_core::WindowContext& w = c.w;
  auto tr = [&w](const char* key) { return w.translate(QString::fromUtf8(key)); };
  auto entry = [](QString label, std::function<void()> action) {
    TTextMenu m;
    m.label = std::move(label);
    m.action = std::move(action);
    return m;
  };
  // A bridge call on the session, not waited for.
  auto call = [t](QFuture<void> (bridge::CorvellaImpl::*op)(const QUuid&), const char* what) {
    return [t, op, what] {
      if (ui_models::FFI* ffi = t.ffi()) sent((ffi->impl().*op)(t.session), what);
    };
  };
  auto withDialogs = [t](auto show) {
    return [t, show] {
      if (ui_models::FFI* ffi = t.ffi()) show(*t.w, ffi->dialogs());
    };
  };

  TextMenus out;
  const bool isDefault = s.isDefault(), keyboard = s.keyboard(), linuxWayland = s.isLinuxWaylandDesktop();
  const QUuid session = s.sessionId;
  if (isDefault && keyboard && s.canElevate && !s.portableServiceRunning)
    out.push_back(entry(tr("Request Elevation"), withDialogs([session](ui_core::WindowContext& w, auto& d) {
                          ui_core::showRequestElevationDialog(w, session, d);
                        })));
  if (isDefault && keyboard) {
    TTextMenu m = entry(tr("OS Password"), withDialogs([session](ui_core::WindowContext& w, auto& d) {
                          handleOsPasswordAction(w, session, d);
                        }));
    m.trailing = TTextMenu::Trailing{QStringLiteral("pencil"), 0.8,
                                     withDialogs([session](ui_core::WindowContext& w, auto& d) {
                                       handleOsPasswordEditIcon(w, session, d);
                                     })};
    out.push_back(std::move(m));
  }
  if (isDefault && !platformIs(s, "Android") && keyboard)
    out.push_back(entry(tr("Send clipboard keystrokes"), [t, linuxWayland] { pressClipboardKeystrokes(t, linuxWayland); }));
  if (isDefault && linuxWayland &&
      (reads.mainGetPeerBoolOptionSync(s.id) ||
       isWaylandKeyboardPromptSuppressedForConnection(sessionText(s.sessionId))))
    out.push_back(entry(tr("wayland-keyboard-input-reset-choice-tip"), [t] { resetWaylandChoice(t); }));
  if (isDefault) {
    auto kind = [t, connect = c.connect](bool ui_core::ConnectArgs::*flag) {
      return [t, connect, flag] {
        ui_core::ConnectArgs a;
        a.*flag = true;
        connectWithToken(t, connect, std::move(a));
      };
    };
    if (!s.denied(QStringLiteral("file")))
      out.push_back(entry(tr("Transfer file"), kind(&ui_core::ConnectArgs::isFileTransfer)));
    out.push_back(entry(tr("View camera"), kind(&ui_core::ConnectArgs::isViewCamera)));
    out.push_back(entry(tr("Terminal") + QStringLiteral(" (beta)"), kind(&ui_core::ConnectArgs::isTerminal)));
    out.push_back(entry(tr("TCP tunneling"), kind(&ui_core::ConnectArgs::isTcpTunneling)));
    if (!reads.isDisableAccount())
      out.push_back(entry(tr("Note"), [t, callMain = c.callMain] { openNote(t, callMain); }));
    out.push_back(TTextMenu::divider());
  }
  const bool windows = platformIs(s, "Windows"), linux = platformIs(s, "Linux"), mac = platformIs(s, "Mac OS");
  if (isDefault && !s.viewOnly && keyboard && (linux || s.pi.sasEnabled))
    out.push_back(entry(tr("Insert Ctrl + Alt + Del"), call(&bridge::CorvellaImpl::sessionCtrlAltDel, "sessionCtrlAltDel")));
  if (isDefault && !s.denied(QStringLiteral("restart")) && (linux || windows || mac)) {
    const QString peer = s.id;
    const ui_core::SessionPeerInfo names{s.pi.username, s.pi.hostname};
    out.push_back(entry(tr("Restart remote device"), withDialogs([peer, names, session](ui_core::WindowContext& w, auto& d) {
                          ui_core::showRestartRemoteDevice(w, names, peer, session, d);
                        })));
  }
  if (isDefault && !s.viewOnly && keyboard)
    out.push_back(entry(tr("Insert Lock"), call(&bridge::CorvellaImpl::sessionLockScreen, "sessionLockScreen")));
  if (isDefault && keyboard && !s.denied(QStringLiteral("block_input")) && windows) {
    // The label and the command follow what the peer last reported, not a guess of ours.
    auto state = ui_core::BlockInputState.find(w.registry(), s.id);
    std::shared_ptr<ui_core::ObservableBool> blocked = state ? *state : nullptr;
    auto isBlocked = [blocked, fallback = s.blockInput] { return blocked ? blocked->value() : fallback; };
    QPointer<ui_core::WindowContext> win(&w);
    TTextMenu m = entry(QString(), [t, isBlocked] {
      if (ui_models::FFI* ffi = t.ffi())
        sent(ffi->impl().sessionToggleOption(
                 t.session, isBlocked() ? QStringLiteral("unblock-input") : QStringLiteral("block-input")),
             "sessionToggleOption");
    });
    m.relabelOn = blocked;
    m.liveLabel = [win, isBlocked] {
      const QString key = isBlocked() ? QStringLiteral("Unblock user input") : QStringLiteral("Block user input");
      return win ? win->translate(key) : key;
    };
    m.label = m.liveLabel();
    out.push_back(std::move(m));
  }
  if (isDefault && keyboard && !platformIs(s, "Android") && w.versionCmp(s.pi.version, QStringLiteral("1.2.0")) >= 0 &&
      reads.peerGetSessionsCount(s.id, s.connType) == 1) {
    const QString peer = s.id;
    out.push_back(entry(tr("Switch Sides"), withDialogs([peer, session](ui_core::WindowContext& w, auto& d) {
                          ui_core::showConfirmSwitchSidesDialog(w, session, peer, d);
                        })));
  }
  if (!s.pi.version.isEmpty())
    out.push_back(entry(tr("Refresh"), [t] {
      ui_models::FFI* ffi = t.ffi();
      if (!ffi || !ffi->ffiModel()) return;
      const ui_models::PeerInfo& pi = ffi->ffiModel()->pi;
      sent(t.w->sessionRefreshVideo(t.session, {pi.currentDisplay, pi.displaysCount()}), "sessionRefreshVideo");
    }));
  if ((isDefault || s.isViewCamera()) && reads.sessionGetCommonSync() == std::optional<QString>(QStringLiteral("true"))) {
    if (s.screenshotPending)
      out.push_back(entry(tr("Taking screenshot") + QStringLiteral(" ..."), {}));
    else
      out.push_back(entry(tr("Take screenshot"), [t] { takeScreenshot(t); }));
  }
  return out;
}

std::function<TextMenus()> toolbarControlItems(const ToolbarSlotContext& context) {
  QPointer<ui_models::FFI> ffi(&context.ffi);
  QPointer<RemoteToolbar> toolbar(&context.toolbar);
  QPointer<ui_core::WindowContext> w(&context.w);
  return [ffi, toolbar, w]() -> TextMenus {
    if (!ffi || !w) return {};
    auto callMain = [toolbar](const QString& method, const QJsonValue& arg) {
      if (!toolbar || !toolbar->hooks().callMainWindow)
        return QtFuture::makeExceptionalFuture<QJsonValue>(
            std::make_exception_ptr(std::runtime_error("no main window to ask")));
      return toolbar->hooks().callMainWindow(method, arg);
    };
    ControlMenuContext c{*w,
                         [callMain](const ui_core::ConnectArgs& a) {
                           return callMain(QStringLiteral("connect"), ui_core::Connector::connectCallOf(a))
                               .then([](const QJsonValue&) {});
                         },
                         [callMain](const QString& method, const QString& arg) {
                           callMain(method, arg).onFailed([method](const std::exception& e) {
                             JVQ_WARN(kLogTarget, "{}: {}", method.toStdString(), e.what());
                             return QJsonValue();
                           });
                         }};
    auto reads = bridgeReadsOf(*ffi);
    return toolbarControls(snapshotOf(*ffi), *reads, c);
  };
}

}  // namespace ui_remote
