#include "general_tab.hpp"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include <nlohmann/json.hpp>

#include "jvq_common/json/value.hpp"
#include "log_target.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/audio_input.hpp"

namespace ui_settings {

using ui_abi::Op;

std::vector<OptionRowSpec> general_other_rows(const GeneralFacts& f) {
  const BuildFlags& b = f.build;
  std::vector<OptionRowSpec> rows;
  auto add = [&](bool exists, const char* label, const char* key, RowStore store, const char* tip = "") {
    if (exists) rows.push_back({QString::fromUtf8(label), QString::fromUtf8(key), store, QString::fromUtf8(tip), 0});
  };
  add(!b.incomingOnly, "Confirm before closing multiple tabs", "enable-confirm-closing-tabs", RowStore::local);
  add(!b.incomingOnly, "allow-remote-toolbar-docking-any-edge", "allow-multi-edge-toolbar-dock", RowStore::local);
  add(!b.outgoingOnly, "Adaptive bitrate", "enable-abr", RowStore::server);
  add(!b.incomingOnly, "Open connection in new tab", "enable-open-new-connections-in-tabs", RowStore::local);
  add(!b.incomingOnly, "Reuse one connection for port forwarding", "enable-port-forward-mux", RowStore::local,
      "port-forward-mux-tip");
  add(!b.incomingOnly, "Use texture rendering", "use-texture-render", RowStore::custom, "texture_render_tip");
  add(!b.customClient && !b.product, "Check for software update on startup", "enable-check-update", RowStore::local);
  add(!b.product && b.installed && f.daemonInstalled && !b.customClient, "Auto update", "allow-auto-update",
      RowStore::server);
  const bool punch = !b.incomingOnly && !b.product;
  add(punch, "Enable TCP hole punching", "enable-tcp-punch", RowStore::local);
  add(punch, "Enable UDP hole punching", "enable-udp-punch", RowStore::local);
  add(punch, "Enable IPv6 P2P connection", "enable-ipv6-punch", RowStore::local);
  add(!b.incomingOnly, "Sync clipboard between sessions", "allow-sync-clipboard-between-sessions", RowStore::local,
      "sync-clipboard-between-sessions-tip");
  add(!b.incomingOnly, "keep-awake-during-outgoing-sessions-label", "keep-awake-during-outgoing-sessions",
      RowStore::local);
  add(!b.disableAccount && !b.product, "note-at-conn-end-tip", "allow-ask-for-note", RowStore::custom);
  add(true, "Show monitor switch button on the main toolbar", "allow-monitor-switch-main-toolbar", RowStore::local);
  if (f.monitorSwitchMain) {
    add(true, "Show on the minimized toolbar", "allow-monitor-switch-min-toolbar", RowStore::local);
    rows.back().indent = 3;
  }
  return rows;
}

LanguageChoices language_choices(const QString& langs_json, const QString& default_key, const QString& default_label) {
  LanguageChoices c;
  c.keys << default_key;
  c.values << default_label;
  auto parsed = jvq_common::json::parse_value(langs_json.toStdString());
  if (!parsed || !parsed->is_array()) {
    JVQ_WARN(kLogTarget, "the language list is not a JSON array; only the default is offered");
    return c;
  }
  for (const auto& entry : *parsed) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) {
      JVQ_WARN(kLogTarget, "a language entry that is not two texts is skipped");
      continue;
    }
    const QString code = QString::fromStdString(entry[0].get<std::string>());
    const QString name = QString::fromStdString(entry[1].get<std::string>());
    const qsizetype at = c.keys.indexOf(code, 1);
    if (at > 0)
      c.values[at] = name;
    else {
      c.keys << code;
      c.values << name;
    }
  }
  return c;
}

GeneralTabState::GeneralTabState(SettingsPageState& page) : SettingsTabState(page, false, QString()) {
  ui_core::WindowContext& w = window();
  auto found = w.registry().find<ui_core::ObservableBool>(QStringLiteral("stop-service"));
  service_stopped_ = found ? *found : std::make_shared<ui_core::ObservableBool>(w.optionSync(QStringLiteral("stop-service")) == QLatin1String("Y"));
  connect(service_stopped_.get(), &ui_core::ObservableBool::changed, this, &GeneralTabState::rebuild);

  QPromise<void> langs, wallpaper;
  langs_loaded_ = langs.future();
  wallpaper_known_ = wallpaper.future();
  langs.start();
  wallpaper.start();
  auto langs_p = std::make_shared<QPromise<void>>(std::move(langs));
  auto wall_p = std::make_shared<QPromise<void>>(std::move(wallpaper));
  if (auto* impl = w.ffi().impl()) {
    const QString default_lang = ui_core::CustomDefaults::of(w.isCustomClient()).lang;
    bridge::when_done(
        impl->mainGetLangs(), this,
        [this, langs_p, default_lang](const QString& json) {
          langs_ = language_choices(json, default_lang, translate(QStringLiteral("Default")));
          rebuild();
          langs_p->finish();
        },
        [langs_p](const std::exception& e) {
          JVQ_WARN(kLogTarget, "mainGetLangs: {}", e.what());
          langs_p->finish();
        });
    bridge::when_done(
        impl->mainSupportRemoveWallpaper(), this,
        [this, wall_p](bool on) {
          wallpaper_ = on;
          rebuild();
          wall_p->finish();
        },
        [wall_p](const std::exception& e) {
          JVQ_WARN(kLogTarget, "mainSupportRemoveWallpaper: {}", e.what());
          wall_p->finish();
        });
  } else {
    langs_p->finish();
    wall_p->finish();
  }
  loadAudio();
  loadWayland();
  rebuild();
}

GeneralFacts GeneralTabState::facts() const {
  GeneralFacts f;
  f.build = page().flags();
  ui_core::WindowContext& w = window();
  if (auto* impl = w.ffi().impl())
    f.daemonInstalled =
        bridge::call_guarded(Op::mainIsInstalledDaemon, [&] { return impl->mainIsInstalledDaemon(false); });
  f.monitorSwitchMain = w.mainGetLocalBoolOptionSync(QStringLiteral("allow-monitor-switch-main-toolbar"));
  return f;
}

void GeneralTabState::build(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  service(cards);
  theme(cards);
  language(cards);
  hwcodec(cards);
  audio(cards);
  record(cards);
  wayland(cards);
  other(cards);
}

void GeneralTabState::service(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  const BuildFlags& b = page().flags();
  if (b.outgoingOnly) return;
  ui_core::WindowContext& w = window();
  auto* impl = w.ffi().impl();
  const bool hide_stop =
      impl && bridge::call_guarded(Op::mainGetBuildinOption, [&] {
                return impl->mainGetBuildinOption(QStringLiteral("hide-stop-service"));
              }) == QLatin1String("Y");
  const bool stopped = service_stopped_->value();
  if (hide_stop && !stopped) return;
  SettingsCard& c = card(cards, QStringLiteral("service"), QStringLiteral("Service"));
  QPointer<GeneralTabState> self(this);
  auto& button = c.add<ButtonRow>(
      translate(stopped ? QStringLiteral("Start") : QStringLiteral("Stop")),
      [self] {
        if (!self) return;
        self->button_enabled_ = false;
        self->rebuild();
        const bool start = self->service_stopped_->value();
        bridge::when_done(
            self->window().start_service(start), self.data(),
            [self] {
              self->button_pause_ = self->window().timers().single_shot(kServiceButtonPauseMs, [self] {
                if (!self) return;
                self->button_enabled_ = true;
                self->rebuild();
              });
            },
            [self](const std::exception& e) {
              JVQ_WARN(kLogTarget, "start_service: {}", e.what());
              if (!self) return;
              self->button_pause_ = self->window().timers().single_shot(kServiceButtonPauseMs, [self] {
                if (!self) return;
                self->button_enabled_ = true;
                self->rebuild();
              });
            });
      },
      gate(), button_enabled_);
  button.setObjectName(QStringLiteral("serviceButton"));
}

void GeneralTabState::theme(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  ui_core::WindowContext& w = window();
  SettingsCard& c = card(cards, QStringLiteral("theme"), QStringLiteral("Theme"));
  const QString current = ui_core::to_short_string(w.getThemeModePreference());
  const bool fixed = w.isOptionFixed(QStringLiteral("theme"));
  const std::pair<const char*, const char*> modes[] = {
      {"Light", "light"}, {"Dark", "dark"}, {"Follow System", "system"}};
  QPointer<GeneralTabState> self(this);
  for (const auto& [label, value] : modes) {
    const QString v = QString::fromLatin1(value);
    std::function<void()> pick;
    if (!fixed)
      pick = [self, v] {
        if (!self) return;
        const ui_core::ThemeMode mode = v == QLatin1String("light")  ? ui_core::ThemeMode::light
                                        : v == QLatin1String("dark") ? ui_core::ThemeMode::dark
                                                                     : ui_core::ThemeMode::system;
        bridge::when_done(
            self->window().changeDarkMode(mode), self.data(), [self] { self->rebuild(); },
            [](const std::exception& e) { JVQ_WARN(kLogTarget, "changeDarkMode: {}", e.what()); });
      };
    c.add<RadioRow>(translate(QString::fromLatin1(label)), current == v, std::move(pick), gate())
        .setObjectName(QStringLiteral("theme-") + v);
  }
}

void GeneralTabState::language(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  ui_core::WindowContext& w = window();
  SettingsCard& c = card(cards, QStringLiteral("language"), QStringLiteral("Language"));
  if (!langs_) return;  // the body waits for the core's list
  const QString stored = w.localOption(QStringLiteral("lang"));
  const QString selected = langs_->keys.contains(stored) ? stored : langs_->keys.front();
  QPointer<GeneralTabState> self(this);
  c.add<ComboRow>(
       QString(), langs_->keys, langs_->values, selected,
       [self](const QString& key) {
         if (!self) return;
         auto* impl = self->window().ffi().impl();
         if (!impl) return;
         bridge::when_done(
             impl->mainSetLocalOption(QStringLiteral("lang"), key), self.data(),
             [self, key] {
               self->page().reloadAllWindows();
               if (auto* i = self->window().ffi().impl()) (void)i->mainChangeLanguage(key);
             },
             [](const std::exception& e) { JVQ_WARN(kLogTarget, "lang: {}", e.what()); });
       },
       !w.isOptionFixed(QStringLiteral("lang")), gate())
      .setObjectName(QStringLiteral("lang"));
}

void GeneralTabState::hwcodec(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  ui_core::WindowContext& w = window();
  auto* impl = w.ffi().impl();
  if (!impl) return;
  const bool has = bridge::call_guarded(Op::mainHasHwcodec, [&] { return impl->mainHasHwcodec(); }) ||
                   bridge::call_guarded(Op::mainHasVram, [&] { return impl->mainHasVram(); });
  if (!has) return;
  SettingsCard& c = card(cards, QStringLiteral("hwcodec"), QStringLiteral("Hardware Codec"));
  QPointer<ui_core::WindowContext> win(&w);
  OptionCheckBox::Options o;
  o.update = [win](bool on) {
    if (on && win)
      if (auto* i = win->ffi().impl()) (void)i->mainCheckHwcodec();
  };
  option(c, {QStringLiteral("Enable hardware codec"), QStringLiteral("enable-hwcodec"), RowStore::server, {}, 0},
         std::move(o));
}

void GeneralTabState::loadAudio() {
  if (page().flags().outgoingOnly || !window().ffi().impl()) return;
  ui_models::AudioInput input(window());
  bridge::when_done(
      input.getDevicesInfo(false, false), this,
      [this](const ui_models::AudioDevicesInfo& info) {
        audio_ = info;
        rebuild();
      },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "audio input devices: {}", e.what()); });
}

void GeneralTabState::audio(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  if (page().flags().outgoingOnly) return;
  SettingsCard& c = card(cards, QStringLiteral("audio"), QStringLiteral("Audio Input Device"));
  if (!audio_ || audio_->devices.isEmpty()) return;  // the body waits for the device list
  QPointer<GeneralTabState> self(this);
  c.add<ComboRow>(
       QString(), audio_->devices, audio_->devices, audio_->current,
       [self](const QString& device) {
         if (!self || !self->window().ffi().impl()) return;
         ui_models::AudioInput input(self->window());
         bridge::when_done(
             input.setDevice(device, false, false), self.data(),
             [self] {
               self->audio_.reset();
               self->loadAudio();
             },
             [](const std::exception& e) { JVQ_WARN(kLogTarget, "audio input: {}", e.what()); });
       },
       true, gate())
      .setObjectName(QStringLiteral("audio-input"));
}

void GeneralTabState::record(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  ui_core::WindowContext& w = window();
  const BuildFlags& b = page().flags();
  SettingsCard& c = card(cards, QStringLiteral("record"), QStringLiteral("Recording"));
  if (!b.outgoingOnly)
    option(c, {QStringLiteral("Automatically record incoming sessions"), QStringLiteral("allow-auto-record-incoming"),
               RowStore::server, {}, 0});
  if (!b.incomingOnly)
    option(c, {QStringLiteral("Automatically record outgoing sessions"), QStringLiteral("allow-auto-record-outgoing"),
               RowStore::local, {}, 0});
  auto* impl = w.ffi().impl();
  const QString dir =
      impl ? bridge::call_guarded(Op::mainVideoSaveDirectory, [&] { return impl->mainVideoSaveDirectory(false); })
           : QString();
  const QFileInfo info(dir);
  // Only an existing absolute directory opens, as a local file address.
  const bool exists = !dir.isEmpty() && info.isAbsolute() && info.isDir();
  QPointer<ui_core::WindowContext> win(&w);
  std::function<void()> open;
  if (exists)
    open = [win, dir] {
      if (win) win->services().urls.open(QUrl::fromLocalFile(dir));
    };
  c.add<TextRow>(translate(QStringLiteral("Directory")) + QStringLiteral(":"), dir, std::move(open))
      .setObjectName(QStringLiteral("recordDirectory"));
  QPointer<GeneralTabState> self(this);
  c.add<ButtonRow>(
       translate(QStringLiteral("Change")),
       [self, dir, exists] {
         if (!self || !self->page().pickFolder) return;
         bridge::when_done(
             self->page().pickFolder(self->translate(QStringLiteral("Directory")), exists ? dir : QString()), self.data(),
             [self](const std::optional<QString>& picked) {
               if (!picked) return;
               auto* i = self->window().ffi().impl();
               if (!i || !self->writable()) return;
               bridge::when_done(
                   i->mainSetLocalOption(QStringLiteral("video-save-directory"), *picked), self.data(),
                   [self] { self->rebuild(); },
                   [](const std::exception& e) { JVQ_WARN(kLogTarget, "video-save-directory: {}", e.what()); });
             },
             [](const std::exception& e) { JVQ_WARN(kLogTarget, "folder picker: {}", e.what()); });
       },
       gate(), !w.isOptionFixed(QStringLiteral("video-save-directory")))
      .setObjectName(QStringLiteral("recordChange"));
}

void GeneralTabState::loadWayland() {
  QPromise<void> known;
  wayland_known_ = known.future();
  known.start();
  auto known_p = std::make_shared<QPromise<void>>(std::move(known));
  auto* impl = window().ffi().impl();
  if (!impl) return known_p->finish();
  bridge::when_done(
      impl->mainHandleWaylandScreencastRestoreToken(QStringLiteral("get")), this,
      [this, known_p](const QString& token) {
        wayland_selection_ = !token.isEmpty();
        rebuild();
        known_p->finish();
      },
      [known_p](const std::exception& e) {
        JVQ_WARN(kLogTarget, "the Wayland screen selection: {}", e.what());
        known_p->finish();
      });
}

void GeneralTabState::wayland(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  if (!wayland_selection_) return;
  SettingsCard& c = card(cards, QStringLiteral("wayland"), QStringLiteral("Wayland"));
  QPointer<GeneralTabState> self(this);
  auto& button = c.add<ButtonRow>(
      translate(QStringLiteral("Clear Wayland screen selection")),
      [self] {
        if (self) self->clearWaylandSelection();
      },
      gate());
  button.danger = true;
  button.withTip(translate(QStringLiteral("clear_Wayland_screen_selection_tip")));
  button.setObjectName(QStringLiteral("clearWaylandSelection"));
}

void GeneralTabState::clearWaylandSelection() {
  ui_core::WindowContext& w = window();
  QPointer<GeneralTabState> self(this);
  QPointer<ui_core::WindowContext> win(&w);
  auto cancel = [win] {
    if (win) win->dialogs().dismissAll();
  };
  auto ok = [self, cancel] {
    auto* impl = self ? self->window().ffi().impl() : nullptr;
    // The page may have been dimmed or locked while the question was open.
    if (!impl || !self->writable()) return cancel();
    bridge::when_done(
        impl->mainHandleWaylandScreencastRestoreToken(QStringLiteral("clear")), self.data(),
        [self](const QString& error) {
          ui_core::WindowContext& w = self->window();
          w.dialogs().dismissAll();
          if (error.isEmpty()) return self->loadWayland();
          ui_core::MsgBoxArgs a;
          a.type = QStringLiteral("custom-nocancel");
          a.title = QStringLiteral("Error");
          a.text = error;
          ui_core::msgBox(w, w.dialogs(), std::move(a));
        },
        [self](const std::exception& e) {
          JVQ_WARN(kLogTarget, "clearing the Wayland screen selection: {}", e.what());
          self->window().dialogs().dismissAll();
        });
  };
  auto model = std::make_unique<ui_core::MessageBoxModel>();
  ui_core::msgboxContent(*model, w, QString(), translate(QStringLiteral("Confirmation")),
                         translate(QStringLiteral("confirm_clear_Wayland_screen_selection_tip")));
  model->owned.push_back(std::make_unique<ui_core::DialogButtonModel>(translate(QStringLiteral("Cancel")), true, cancel));
  model->owned.push_back(std::make_unique<ui_core::DialogButtonModel>(translate(QStringLiteral("OK")), false, ok));
  ui_core::DialogRequest request;
  request.view = ui_core::kMessageBoxView;
  request.content = std::move(model);
  request.onSubmit = ok;
  request.onCancel = cancel;
  (void)w.dialogs().show(std::move(request));
}

OptionCheckBox& GeneralTabState::option(SettingsCard& c, const OptionRowSpec& spec, OptionCheckBox::Options o) {
  o.isServer = spec.store == RowStore::server;
  auto& box = c.add<OptionCheckBox>(window(), translate(spec.label), spec.key, std::move(o), gate());
  box.withTip(spec.tip.isEmpty() ? QString() : translate(spec.tip)).withIndent(spec.indent);
  return box;
}

void GeneralTabState::other(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  ui_core::WindowContext& w = window();
  const GeneralFacts f = facts();
  SettingsCard& c = card(cards, QStringLiteral("other"), QStringLiteral("Other"));
  QPointer<GeneralTabState> self(this);
  QPointer<ui_core::WindowContext> win(&w);
  auto reload = [self] {
    if (self) self->page().reloadAllWindows();
  };
  bool wallpaper_placed = false;
  for (const OptionRowSpec& spec : general_other_rows(f)) {
    // The wallpaper row goes after "Adaptive bitrate" once the core said it can.
    if (!wallpaper_placed && spec.key == QLatin1String("enable-open-new-connections-in-tabs")) {
      wallpaper_placed = true;
      if (!f.build.outgoingOnly && wallpaper_.value_or(false)) {
        OptionCheckBox::Options o;
        o.update = [self](bool) {
          if (self) self->rebuild();
        };
        option(c, {QStringLiteral("Remove wallpaper during incoming sessions"), QStringLiteral("allow-remove-wallpaper"),
                   RowStore::server, {}, 0},
               std::move(o));
        if (w.mainGetBoolOptionSync(QStringLiteral("allow-remove-wallpaper")))
          c.add<SettingsCountDownButton>(
               w.timers(), translate(QStringLiteral("Test")), 5,
               [win] {
                 if (win)
                   if (auto* i = win->ffi().impl()) (void)i->mainTestWallpaper();  // five seconds
               },
               gate())
              .setObjectName(QStringLiteral("wallpaperTest"));
      }
    }
    OptionCheckBox::Options o;
    if (spec.key == QLatin1String("allow-multi-edge-toolbar-dock") ||
        spec.key == QLatin1String("allow-monitor-switch-min-toolbar"))
      o.update = [reload](bool) { reload(); };
    if (spec.key == QLatin1String("use-texture-render")) {
      o.optGetter = [win] {
        auto* i = win ? win->ffi().impl() : nullptr;
        return i && bridge::call_guarded(Op::mainGetUseTextureRender, [&] { return i->mainGetUseTextureRender(); });
      };
      o.optSetter = [win](const QString& key, bool on) {
        auto* i = win ? win->ffi().impl() : nullptr;
        if (!i) return QtFuture::makeReadyFuture();
        return i->mainSetLocalOption(key, on ? QStringLiteral("Y") : QStringLiteral("N"));
      };
    }
    if (spec.key == QLatin1String("allow-ask-for-note")) {
      o.isServer = false;
      o.optGetter = [win] { return win && win->mainGetLocalBoolOptionSync(QStringLiteral("allow-ask-for-note")); };
      o.optSetter = [self](const QString& key, bool on) {
        if (!self) return QtFuture::makeReadyFuture();
        if (on && !self->page().userSignedIn()) {
          // Signed out: the sign-in dialog first; nothing is stored unless it succeeds.
          QPromise<void> p;
          QFuture<void> f = p.future();
          p.start();
          auto pp = std::make_shared<QPromise<void>>(std::move(p));
          bridge::when_done(
              self->page().askSignIn(), self.data(),
              [self, key, pp](bool ok) {
                if (!ok) return pp->finish();
                bridge::when_done(
                    self->window().mainSetLocalBoolOption(key, true), self.data(), [pp] { pp->finish(); },
                    [pp](const std::exception&) { pp->finish(); });
              },
              [pp](const std::exception&) { pp->finish(); });
          return f;
        }
        return self->window().mainSetLocalBoolOption(key, on);
      };
    }
    if (spec.key == QLatin1String("allow-monitor-switch-main-toolbar"))
      o.update = [self, reload](bool on) {
        if (!self) return;
        if (on) {
          self->rebuild();
          reload();
          return;
        }
        bridge::when_done(
            self->window().mainSetLocalBoolOption(QStringLiteral("allow-monitor-switch-min-toolbar"), false),
            self.data(),
            [self, reload] {
              self->rebuild();
              reload();
            },
            [](const std::exception& e) { JVQ_WARN(kLogTarget, "allow-monitor-switch-min-toolbar: {}", e.what()); });
      };
    option(c, spec, std::move(o));
  }
}

std::unique_ptr<QObject> make_general_tab(SettingsPageState& page) { return std::make_unique<GeneralTabState>(page); }

}  // namespace ui_settings
