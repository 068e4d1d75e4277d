#include "ui_remote/keyboard_menu.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "log_target.hpp"
#include "menu/when_finished.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/session_dialogs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/input_model.hpp"
#include "ui_models/session.hpp"
#include "ui_models/touch_region.hpp"
#include "ui_remote/kb_layout_type.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/session_snapshot.hpp"
#include "ui_remote/toolbar_toggles.hpp"

namespace ui_remote {

using ui_abi::Op;

const std::array<InputModeMenu, 3>& inputModeMenus() {
  static const std::array<InputModeMenu, 3> modes{{
      {"legacy", "Legacy mode"},
      {"map", "Map mode"},
      {"translate", "Translate mode"},
  }};
  return modes;
}

std::vector<std::pair<QString, QString>> parseInputSources(const QString& text) {
  std::vector<std::pair<QString, QString>> out;
  if (text.isEmpty()) return out;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (!doc.isArray()) {
    JVQ_WARN(kLogTarget, "Failed to decode {}, {}", text.toStdString(),
             error.error != QJsonParseError::NoError ? error.errorString().toStdString()
                                                     : std::string("not a list"));
    return out;
  }
  for (const QJsonValue& item : doc.array()) {
    const QJsonArray pair = item.toArray();
    if (pair.size() != 2 || !pair[0].isString() || !pair[1].isString()) continue;
    out.emplace_back(pair[0].toString(), pair[1].toString());
  }
  return out;
}

namespace {

// Toggles a session option, reads it back (absent: the value asked for) and hands it on.
void toggleAndReadBack(const ToolbarActionContext& c, const QString& option, bool asked,
                       std::function<void(ui_models::FFI&, bool)> then) {
  QPointer<ui_models::FFI> ffi = c.ffi();
  if (!ffi) return;
  const QUuid session = c.sessionId;
  bridge::CorvellaImpl& impl = ffi->impl();
  ui_core::after(
      bridge::call_guarded(Op::sessionToggleOption, [&] { return impl.sessionToggleOption(session, option); }),
      ffi.data(),
      [ffi, session, option, asked, then = std::move(then)] {
        if (!ffi) return;
        QFuture<std::optional<bool>> read = bridge::call_guarded(
            Op::sessionGetToggleOption, [&] { return ffi->impl().sessionGetToggleOption(session, option); });
        bridge::when_done(
            read, ffi.data(),
            [ffi, asked, then](const std::optional<bool>& value) {
              if (ffi) then(*ffi, value.value_or(asked));
            },
            [ffi, asked, then](const std::exception& e) {
              JVQ_WARN(kLogTarget, "sessionGetToggleOption failed: {}", e.what());
              if (ffi) then(*ffi, asked);
            });
      },
      [option](const QString& e) {
        JVQ_WARN(kLogTarget, "sessionToggleOption {} failed: {}", option.toStdString(), e.toStdString());
      });
}

void readShowMyCursor(ui_models::FFI& ffi, const QUuid& session, bool asked) {
  QPointer<ui_models::FFI> guard(&ffi);
  bridge::when_done(
      bridge::call_guarded(Op::sessionGetToggleOption,
                           [&] { return ffi.impl().sessionGetToggleOption(session, QStringLiteral("show-my-cursor")); }),
      &ffi,
      [guard, asked](const std::optional<bool>& value) {
        if (guard) guard->ffiModel()->setShowMyCursor(value.value_or(asked));
      },
      [guard, asked](const std::exception&) {
        if (guard) guard->ffiModel()->setShowMyCursor(asked);
      });
}

void onViewMode(const ToolbarActionContext& c, bool v) {
  const QUuid session = c.sessionId;
  toggleAndReadBack(c, QStringLiteral("view-only"), v, [peer = c.id, session, v](ui_models::FFI& ffi, bool value) {
    ffi.ffiModel()->setViewOnly(peer, value);
    readShowMyCursor(ffi, session, v);
  });
}

void onShowMyCursor(const ToolbarActionContext& c, bool v) {
  toggleAndReadBack(c, QStringLiteral("show-my-cursor"), v, [c, v](ui_models::FFI& ffi, bool value) {
    ffi.ffiModel()->setShowMyCursor(value);
    // Showing one's own cursor needs view mode; turning it off leaves view mode as it is.
    if (!value || ffi.ffiModel()->viewOnly) return;
    toggleAndReadBack(c, QStringLiteral("view-only"), v,
                      [peer = c.id](ui_models::FFI& f, bool viewOnly) { f.ffiModel()->setViewOnly(peer, viewOnly); });
  });
}

void onKeyboardMode(const ToolbarActionContext& c, const QString& key) {
  QPointer<ui_models::FFI> ffi = c.ffi();
  if (!ffi || key.isEmpty()) return;
  bridge::CorvellaImpl& impl = ffi->impl();
  const QUuid session = c.sessionId;
  ui_core::after(
      bridge::call_guarded(Op::sessionSetKeyboardMode, [&] { return impl.sessionSetKeyboardMode(session, key); }),
      ffi.data(), [ffi] { ffi->inputModel()->updateKeyboardMode(); },
      [](const QString& e) { JVQ_WARN(kLogTarget, "sessionSetKeyboardMode failed: {}", e.toStdString()); });
}

void onInputSource(const ToolbarActionContext& c, const QString& value) {
  QPointer<ui_models::FFI> ffi = c.ffi();
  if (!ffi || value.isEmpty()) return;
  auto next = [ffi] {
    if (!ffi) return;
#ifdef Q_OS_MACOS
    // Keys held while the source changes are released on the peer.
    ffi->inputModel()->enterOrLeave(false);
#endif
    ui_core::after(ffi->ffiModel()->checkDesktopKeyboardMode(), ffi.data(),
                   [ffi] { ffi->inputModel()->updateKeyboardMode(); });
  };
  ui_core::after(c.w.setInputSource(c.sessionId, value), ffi.data(), next,
                 [](const QString& e) { JVQ_WARN(kLogTarget, "mainSetInputSource failed: {}", e.toStdString()); });
}

TTextMenu mobileKey(const ToolbarActionContext& c, const char* label,
                    void (ui_models::TouchModeInput::*key)()) {
  TTextMenu entry;
  entry.label = c.w.translate(QString::fromLatin1(label));
  entry.action = [c, key] {
    if (auto* ffi = c.ffi()) (ffi->inputModel()->touchInput().*key)();
  };
  return entry;
}

void addModes(KeyboardMenuRows& rows, const SessionSnapshot& s, BridgeReads& reads, const KeyboardMenuActions& a,
              const KeyboardModeRead& read) {
  if (read.failed) return;
  const QString group = read.mode.value_or(QStringLiteral("legacy"));
  std::optional<QString> only;
  if (a.c.w.getInputSource() == QLatin1String(ui_models::kInputSourceUi)) {
    for (const char* mode : {"map", "legacy"}) {
      if (reads.sessionIsKeyboardModeSupported(QString::fromLatin1(mode))) {
        only = QString::fromLatin1(mode);
        break;
      }
    }
  }
  const bool wayland = s.pi.platformAdditions.value(QLatin1String("is_wayland")).toBool(false);
  for (const InputModeMenu& m : inputModeMenus()) {
    const QString key = QString::fromLatin1(m.key);
    if (only && *only != key) continue;
    if (!reads.sessionIsKeyboardModeSupported(key)) continue;
    if (wayland && key != QLatin1String("map")) continue;
    QString label = a.c.w.translate(QString::fromLatin1(m.menu));
    if (key == QLatin1String("translate")) label += QStringLiteral(" beta");
    TRadioMenu<QString> entry{label, key, group, {}};
    if (!s.viewOnly) entry.onChanged = [c = a.c](const QString& k) { onKeyboardMode(c, k); };
    rows.emplace_back(std::move(entry));
  }
}

}  // namespace

KeyboardMenuRows keyboardMenu(const SessionSnapshot& s, BridgeReads& reads, const KeyboardMenuActions& a,
                              const std::optional<KeyboardModeRead>& mode, const ToggleMenus& keyboardToggles) {
  KeyboardMenuRows rows;
  if (!s.keyboard()) return rows;
  ui_core::WindowContext& w = a.c.w;
  if (mode) addModes(rows, s, reads, a, *mode);

  const QString layoutPlatform = getLocalPlatformForKBLayoutType(s.pi.platform);
  if (!layoutPlatform.isEmpty()) {
    rows.emplace_back(TTextMenu::divider());
    TTextMenu entry;
    entry.label = w.translate(QStringLiteral("Local keyboard type")) + QStringLiteral(": ") + KBLayoutType().value();
    if (!s.viewOnly) {
      QPointer<ui_core::WindowContext> win(&w);
      entry.action = [win, layoutPlatform] {
        if (win) showKBLayoutTypeChooser(*win, layoutPlatform, win->dialogs());
      };
      entry.trailing = TTextMenu::Trailing{QStringLiteral("settings"), 1.0, entry.action};
    }
    rows.emplace_back(std::move(entry));
  }

  const auto sources = parseInputSources(reads.mainSupportedInputSource());
  if (sources.size() >= 2) {
    rows.emplace_back(TTextMenu::divider());
    const QString current = w.getInputSource();
    for (const auto& [value, label] : sources) {
      TRadioMenu<QString> entry{w.translate(label), value, current, {}};
      if (!s.viewOnly) entry.onChanged = [c = a.c](const QString& v) { onInputSource(c, v); };
      rows.emplace_back(std::move(entry));
    }
  }

  rows.emplace_back(TTextMenu::divider());
  TToggleMenu viewMode{w.translate(QStringLiteral("View Mode")), s.viewOnly, {}};
  if (w.versionCmp(s.pi.version, QStringLiteral("1.2.0")) >= 0)
    viewMode.onChanged = [c = a.c](bool v) { onViewMode(c, v); };
  rows.emplace_back(std::move(viewMode));
  const QString& platform = s.pi.platform;
  if (platform == QLatin1String("Windows") || platform == QLatin1String("Mac OS") || platform == QLatin1String("Linux")) {
    rows.emplace_back(TToggleMenu{w.translate(QStringLiteral("Show my cursor")), s.showMyCursor,
                                  [c = a.c](bool v) { onShowMyCursor(c, v); }});
  }
  rows.emplace_back(TTextMenu::divider());

  for (const TToggleMenu& t : keyboardToggles) rows.emplace_back(t);
  if (!keyboardToggles.empty()) rows.emplace_back(TTextMenu::divider());

  TTextMenu speed;
  speed.label = w.translate(QStringLiteral("Trackpad speed"));
  if (!s.viewOnly) speed.action = a.trackpadSpeedDialog;
  rows.emplace_back(std::move(speed));

  if (platform == QLatin1String("Android") && w.versionCmp(s.pi.version, QStringLiteral("1.2.7")) >= 0) {
    using T = ui_models::TouchModeInput;
    rows.emplace_back(TTextMenu::divider());
    rows.emplace_back(mobileKey(a.c, "Back", &T::onMobileBack));
    rows.emplace_back(mobileKey(a.c, "Home", &T::onMobileHome));
    rows.emplace_back(mobileKey(a.c, "Apps", &T::onMobileApps));
    rows.emplace_back(mobileKey(a.c, "Volume up", &T::onMobileVolumeUp));
    rows.emplace_back(mobileKey(a.c, "Volume down", &T::onMobileVolumeDown));
    rows.emplace_back(mobileKey(a.c, "Power", &T::onMobilePower));
  }
  return rows;
}

MenuEntries keyboardMenuEntries(const KeyboardMenuRows& rows, const ToolbarMenuHooks& hooks) {
  MenuEntries out;
  RadioMenus<QString> group;
  auto flush = [&] {
    if (group.empty()) return;
    appendRows(out, toolbarRows(group, hooks));
    group.clear();
  };
  for (const KeyboardMenuRow& row : rows) {
    if (const auto* radio = std::get_if<TRadioMenu<QString>>(&row)) {
      group.push_back(*radio);
      continue;
    }
    flush();
    if (const auto* text = std::get_if<TTextMenu>(&row))
      appendRows(out, toolbarRows(TextMenus{*text}, hooks));
    else
      appendRows(out, toolbarRows(ToggleMenus{std::get<TToggleMenu>(row)}, hooks));
  }
  flush();
  return out;
}

KeyboardMenu::KeyboardMenu(ui_core::WindowContext& w, ui_models::FFI& ffi, ToolbarMenuScope& scope,
                           ToolbarPointer pointer, Hooks hooks)
    : ToolbarSubmenuButton(w, scope, std::move(pointer), {}),
      w_(w),
      ffi_(&ffi),
      hooks_(std::move(hooks)),
      reads_(bridgeReadsOf(ffi)) {
  setRows([this](const ToolbarMenuHooks& h) { return keyboardMenuEntries(rows(), h); });
  if (auto* model = ffi.ffiModel()) connect(model, &ui_models::FfiModel::changed, this, &KeyboardMenu::follow);
  connect(this, &KeyboardMenu::modeRead, this, &KeyboardMenu::rebuild);
  follow();
}

KeyboardMenu::~KeyboardMenu() = default;

void KeyboardMenu::follow() {
  ToolbarButtonLook look;
  look.visible = ffi_ && ffi_->ffiModel() && ffi_->ffiModel()->keyboard();
  look.icon = QStringLiteral("keyboard_mouse");
  look.tooltip = w_.translate(QStringLiteral("Keyboard Settings"));
  setLook(look);
  // An open drop-down shows the session's new state (view-only, permissions).
  if (!look.visible)
    close();
  else if (menuOpen())
    rebuild();
}

KeyboardMenuRows KeyboardMenu::rows() {
  if (!ffi_) return {};
  const SessionSnapshot s = snapshotOf(*ffi_);
  KeyboardMenuActions a{ToolbarActionContext::of(*ffi_), hooks_.trackpadSpeedDialog};
  return keyboardMenu(s, *reads_, a, mode_, hooks_.keyboardToggles ? hooks_.keyboardToggles() : ToggleMenus{});
}

void KeyboardMenu::press(QQuickItem* button) {
  if (!menuOpen()) readMode();
  ToolbarSubmenuButton::press(button);
}

void KeyboardMenu::readMode() {
  mode_.reset();
  if (!ffi_) return;
  const int reading = ++reading_;
  whenFinished(this, reads_->sessionGetKeyboardMode(), [this, reading](const QFuture<std::optional<QString>>& f) {
    if (reading != reading_) return;
    KeyboardModeRead read;
    try {
      if (f.resultCount() > 0) read.mode = f.result();
    } catch (const std::exception& e) {
      JVQ_WARN(kLogTarget, "sessionGetKeyboardMode failed: {}", e.what());
      read.failed = true;
    }
    mode_ = read;
    emit modeRead();
  });
}

std::unique_ptr<QObject> makeKeyboardSlot(const ToolbarSlotContext& context) {
  if (context.ffi.connType != ui_models::ConnType::defaultConn) return nullptr;
  QPointer<ui_models::FFI> ffi(&context.ffi);
  KeyboardMenu::Hooks hooks;
  hooks.keyboardToggles = [ffi] {
    if (!ffi) return ToggleMenus{};
    auto reads = bridgeReadsOf(*ffi);
    return toolbarKeyboardToggles(snapshotOf(*ffi), *reads, ToolbarActionContext::of(*ffi));
  };
  QPointer<ui_core::WindowContext> win(&context.w);
  // Opens on the session's speed; saving reads it back into the input model.
  hooks.trackpadSpeedDialog = [ffi, win] {
    if (!ffi || !win || !ffi->inputModel()) return;
    QPointer<ui_models::InputModel> input(ffi->inputModel());
    ui_core::trackpadSpeedDialog(*win, ffi->session(), ffi->dialogs(), input->trackpadSpeed, [input] {
      if (input) input->updateTrackpadSpeed();
      return QtFuture::makeReadyFuture();
    });
  };
  return std::make_unique<KeyboardMenu>(context.w, context.ffi, context.toolbar.menuScope(),
                                        ToolbarPointer::of(context.ffi), std::move(hooks));
}

}  // namespace ui_remote
