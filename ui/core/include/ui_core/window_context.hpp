#pragma once
// One WindowContext per window: its bridge and binding (PlatformFFI), its state, the
// registry of shared states, the session-less FFI with the window's dialog manager, its
// tab controller, toasts, look and QML engine. QML reaches it through the UiCore
// singleton, which each engine looks up in its own context, never in a process static.
#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSizeF>
#include <QUrl>
#include <QVariant>
#include <QUuid>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>

#include "bridge/call.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/option_keys.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/services.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/state_global.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/widgets.hpp"

namespace bridge {
class GpuTextureRenderer;
}

namespace ui_core {

// The services a window uses; they outlive it.
struct Services {
  UrlLauncher& urls;
  Clipboard& clipboard;
  HostChannel& host;
  ProcessKeepAwake& keep_awake;
  TimerFactory& timers;
  // The process's GPU texture renderer, which each session's pictures go through when the
  // core draws them on the GPU; null where none could be made.
  bridge::GpuTextureRenderer* gpu_textures = nullptr;
};

// The desktop's own services (the real URL opener, clipboard, host channel, keep-awake and
// Qt timers, and the GPU texture renderer once started), held together for the windows of
// one process; they go after its last window.
struct DesktopServices {
  DesktopServices();
  ~DesktopServices();
  QtUrlLauncher urls;
  QtClipboard clipboard;
  QtHostChannel host;
  LoggedKeepAwake lock;
  ProcessKeepAwake keep_awake{lock};
  QtTimerFactory timers;
  // One per process, made by start_gpu_textures where the windows draw with OpenGL and a
  // context sharing their textures can be made; null elsewhere.
  std::unique_ptr<bridge::GpuTextureRenderer> gpu_textures;
  // At the start of a process that shows sessions, after the application exists and
  // before its first window; once.
  void start_gpu_textures();
  Services services() { return Services{urls, clipboard, host, keep_awake, timers, gpu_textures.get()}; }
};

// The session-less container of the window: the manager of every dialog that belongs to
// no session.
struct FFI {
  // The app's containers derive from this one (initGlobalFFI's factory).
  virtual ~FFI() = default;
  std::optional<QUuid> sessionId;
  std::unique_ptr<OverlayDialogManager> dialogManager;

  // The window's models that libraries above this one define (the user's account, the
  // server's own side, ...): one of each type, made by the first caller with its
  // arguments and owned here, so that every page of the window shares it and it lives
  // as long as the window.
  template <class T, class... Args>
  T& model(Args&&... make_args) {
    auto& slot = models_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_unique<T>(std::forward<Args>(make_args)...);
    return static_cast<T&>(*slot);
  }
  // The model of that type if one was made.
  template <class T>
  T* findModel() const {
    auto it = models_.find(std::type_index(typeid(T)));
    return it == models_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::unique_ptr<QObject>> models_;
};

class WindowContext;

// What sessionRefreshVideo needs of a session's peer: the display shown (-1: all at once)
// and how many there are.
struct PeerDisplays {
  int currentDisplay = 0;
  int displayCount = 0;
};

// What QML sees of its window.
class UiCore : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  QML_UNCREATABLE("the window's own")
  Q_PROPERTY(bool product READ product CONSTANT)
  Q_PROPERTY(QObject* theme READ theme CONSTANT)
  Q_PROPERTY(QObject* layer READ layer CONSTANT)
  Q_PROPERTY(QObject* toasts READ toasts CONSTANT)
  Q_PROPERTY(QObject* state READ state CONSTANT)
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
 public:
  explicit UiCore(WindowContext& w) : w_(w) {}
  static UiCore* create(QQmlEngine* engine, QJSEngine*);

  bool product() const;
  QObject* theme() const;
  QObject* layer() const;
  QObject* toasts() const;
  QObject* state() const;
  int revision() const;
  Q_INVOKABLE QString lt(const QString& zh, const QString& en) const;
  Q_INVOKABLE QString tr(const QString& key) const;
  // The back action (Esc/Back): true when a dialog consumed it.
  Q_INVOKABLE bool back();
  // The source of a platform's image, in `colour` when it is a colour; empty for none.
  Q_INVOKABLE QUrl platformImage(const QString& platform, const QVariant& colour = {}) const;
  // Null when enabled, else the colour of a disabled text.
  Q_INVOKABLE QVariant disabledTextColor(bool enabled) const;
  WindowContext& window() const { return w_; }

 signals:
  void revisionChanged();

 private:
  WindowContext& w_;
};

class WindowContext : public QObject {
  Q_OBJECT
 public:
  // `app_type`: "main", "cm", "remote", "file transfer", ...; `window_id`: 0 in the main window.
  WindowContext(Services services, QString app_type, std::int64_t window_id = 0);
  ~WindowContext() override;

  static WindowContext* of(QQmlEngine* engine);

  // PlatformFFI.init, then the session-less FFI, then the theme and language handlers of
  // windows other than the main one.
  QFuture<void> init();

  QQmlEngine& engine() { return *engine_; }
  PlatformFFI& ffi() { return *ffi_; }
  bridge::BridgeWindow& bridge_window() { return *bridge_; }
  StateGlobal& state() { return *state_; }
  StateRegistry& registry() { return registry_; }
  OverlayLayer& root_layer() { return root_layer_; }
  BackDispatcher& back() { return back_; }
  Toasts& toasts() { return *toasts_; }
  Theme& theme() { return *theme_; }
  UiCore& facade() { return *facade_; }
  TimerFactory& timers() { return services_.timers; }
  Services& services() { return services_; }
  WakelockManager& wakelock() { return *wakelock_; }
  DiReroveduDeraduv& windowUtil() { return window_util_; }
  // Made by initGlobalFFI; null before.
  FFI* globalFFI() { return global_ffi_.get(); }
  OverlayDialogManager& dialogs();

  DesktopTabController* tabs() { return tabs_.get(); }
  void set_tabs(std::unique_ptr<DesktopTabController> tabs) { tabs_ = std::move(tabs); }

  bool isMain() const { return app_type_ == QLatin1String("main"); }
  bool isPortForward() const { return app_type_ == QLatin1String("port forward"); }
  const QString& appType() const { return app_type_; }
  std::int64_t windowId() const { return window_id_; }

  // The product look, decided at first use ("vqk-classic-ui" not "Y") and kept.
  bool product();
  // The remote menus' "4K HiDPI virtual display" and "4K image quality" switches, read
  // afresh at every call so a changed option shows at the next menu.
  bool vqkHidpiAllowed();
  bool vqkUhdAllowed();
  QString lt(const QString& zh, const QString& en);
  QString translate(const QString& text);
  QString localeName() const;

  // Options by their typed keys: the stored text of a local or a settings option, a
  // flag's value by its key's rule (a key of the other store, or a text read as a flag,
  // does not compile), and a flag written as the bridge's rule stores it.
  template <class T>
  QString localOption(const jvq_common::config::Key<T, jvq_common::config::LocalStore>& key) {
    return localOption(option_key(key));
  }
  bool localFlag(const local_keys::Flag& key) { return flag_value(key, localOption(option_key(key))); }
  QFuture<void> setLocalFlag(const local_keys::Flag& key, bool flag) {
    return mainSetLocalBoolOption(option_key(key), flag);
  }
  template <class T>
  QString optionSync(const jvq_common::config::Key<T, jvq_common::config::SettingsStore>& key) {
    return optionSync(option_key(key));
  }
  bool flagSync(const keys::Flag& key) { return flag_value(key, optionSync(option_key(key))); }
  QFuture<bool> mainGetBoolOption(const keys::Flag& key);

  // Option helpers (the bridge's failures logged; the op's default).
  QString localOption(const QString& key);
  QString optionSync(const QString& key);
  bool mainGetLocalBoolOptionSync(const QString& key);
  bool mainGetBoolOptionSync(const QString& key);
  QFuture<void> mainSetLocalBoolOption(const QString& key, bool flag);
  QFuture<void> mainSetBoolOption(const QString& key, bool flag);
  bool isCustomClient();
  QFuture<bool> mainGetBoolOption(const QString& key);
  // The peer's stored "allow-wayland-keyboard".
  bool mainGetPeerBoolOptionSync(const QString& peer_id);
  bool isOptionFixed(const QString& key);
  // Negative, zero or positive as version a is older, the same or newer than b.
  std::int64_t versionCmp(const QString& a, const QString& b);
  // {"Authorization": "Bearer <access_token>"}.
  QHash<QString, QString> getHttpHeaders();
  // The core's name for the app, asked until it is not empty; "Corvella" shows as "Quillon".
  QString appName();
  QString displayAppName();
  QStringList getPrinterNames();

  // The window shown again after the administrator prompt; none until the window is made.
  void attachWindow(QWindow* window) { window_ = window; }
  QWindow* attachedWindow() const { return window_; }
  QFuture<bool> callMainCheckSuperUserPermission();
  // Starts or stops the service; an installed app asks for administrator rights first,
  // and a refusal changes nothing.
  QFuture<void> start_service(bool start);
  // Refreshes the displays the session shows, one after the other.
  QFuture<void> sessionRefreshVideo(const QUuid& session, const PeerDisplays& peer);
  void onCopyFingerprint(const QString& fingerprint);
  // The window's first tab is there and selected.
  bool isInHomePage();
  // The input source: the cached name unless forced or empty; a change rereads it.
  QString getInputSource(bool force = false);
  QFuture<void> setInputSource(const QUuid& session, const QString& name);
  bool isInputSourceUi();
  // The incoming-only home page's measured size (its default until then), and the window
  // size that holds it.
  QSizeF imcomingOnlyHomeSize{280, 300};
  QSizeF getIncomingOnlyHomeSize() const { return imcomingOnlyHomeSize + QSizeF(2, 38); }

  QFuture<bool> canBeBlocked();
  // Sets `block` from the recent local mouse input (within 120 ms), after `use` agrees.
  QFuture<void> shouldBeBlocked(ObservableBool& block, std::function<QFuture<bool>()> use = {});
  void showToast(const QString& text, double align_y = 0.8);
  void checkUpdate();
  QFuture<void> initGlobalFFI();
  // What initGlobalFFI makes the container with; set before init. Unset: a plain FFI.
  std::function<std::unique_ptr<FFI>(WindowContext&)> global_ffi_factory;

  // Themes: the stored preference, the mode a new window starts in, and the switch.
  ThemeMode getThemeModePreference();
  ThemeMode currentThemeMode();
  QFuture<void> changeDarkMode(ThemeMode mode);
  void updateSystemWindowTheme();
  // The platform's brightness (dark: true); injectable for tests.
  std::function<bool()> platform_dark;
  // A change of the platform's brightness: followed while the preference is system, and
  // the main window reports the new mode to the core.
  void platformBrightnessChanged();

  // RefreshWrapper's rebuild: every view bound to the revision rebuilds; when the UI
  // language is no longer the one the window's texts were made in, languageChanged asks
  // the window's owner to make its pages again.
  void rebuild();
  int revision() const { return revision_; }

  // Keeps a timer of the window (one-shot waits of the helpers).
  void hold(std::unique_ptr<Timer> timer);

  // The product sign-in hook of message boxes; answers false unless the shell installed
  // one (windows made after set_login_required take it).
  std::function<bool(const QUuid&, const QString&, OverlayDialogManager&)> login_required =
      [](const QUuid&, const QString&, OverlayDialogManager&) { return false; };
  using LoginRequiredHook =
      std::function<bool(WindowContext&, const QUuid&, const QString&, OverlayDialogManager&)>;
  static void set_login_required(LoginRequiredHook hook);

  // The connection-end note asked for on closing a session: none while notes are not
  // asked for, else its dialog's answer (true: the close was cancelled).
  std::function<std::optional<QFuture<bool>>(const QUuid&, OverlayDialogManager&)>
      ask_note_on_close =
          [](const QUuid&, OverlayDialogManager&) { return std::optional<QFuture<bool>>(); };

  // Opens a web address in the browser; anything else is refused (false).
  bool openLink(const QString& address);

 signals:
  void revisionChanged();
  void languageChanged();

 protected:
  // Qt 6.4 tells no colour scheme: a change of the application's palette stands for one.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Services services_;
  QString app_type_;
  std::int64_t window_id_;
  std::unique_ptr<bridge::BridgeWindow> bridge_;
  std::unique_ptr<PlatformFFI> ffi_;
  std::unique_ptr<StateGlobal> state_;
  StateRegistry registry_;
  OverlayLayer root_layer_;
  BackDispatcher back_;
  std::unique_ptr<Toasts> toasts_;
  std::unique_ptr<Theme> theme_;
  std::unique_ptr<WakelockManager> wakelock_;
  DiReroveduDeraduv window_util_;
  std::unique_ptr<FFI> global_ffi_;
  std::unique_ptr<OverlayDialogManager> fallback_dialogs_;
  std::unique_ptr<DesktopTabController> tabs_;
  std::optional<bool> product_, custom_client_, zh_;
  // The "lang" option the window's texts were last made with (read with the look's first
  // text; unset until then).
  std::optional<QString> texts_lang_;
  QString app_name_;
  QPointer<QWindow> window_;
  int revision_ = 0;
  std::vector<std::unique_ptr<Timer>> timers_held_;
  std::unique_ptr<UiCore> facade_;
  std::unique_ptr<QQmlEngine> engine_;
};

}  // namespace ui_core
