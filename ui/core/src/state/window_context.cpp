#include "ui_core/window_context.hpp"

#include <QGuiApplication>
#include <QJsonObject>
#include <QLocale>
#include <QPalette>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/assets.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/theme.hpp"

extern void qml_register_types_Quillon_Core();

namespace ui_core {

namespace {
const char* kContextProperty = "quillonWindowContext";
}

UiCore* UiCore::create(QQmlEngine* engine, QJSEngine*) {
  WindowContext* w = WindowContext::of(engine);
  if (!w) return nullptr;
  UiCore* f = &w->facade();
  QQmlEngine::setObjectOwnership(f, QQmlEngine::CppOwnership);
  return f;
}

bool UiCore::product() const { return w_.product(); }
QObject* UiCore::theme() const { return &w_.theme(); }
QObject* UiCore::layer() const { return &w_.root_layer(); }
QObject* UiCore::toasts() const { return &w_.toasts(); }
QObject* UiCore::state() const { return &w_.state(); }
int UiCore::revision() const { return w_.revision(); }
QString UiCore::lt(const QString& zh, const QString& en) const { return w_.lt(zh, en); }
QString UiCore::tr(const QString& key) const { return w_.translate(key); }
bool UiCore::back() { return w_.back().dispatch(); }
QUrl UiCore::platformImage(const QString& platform, const QVariant& colour) const {
  std::optional<QColor> c;
  if (colour.isValid() && !colour.isNull()) c = colour.value<QColor>();
  return AssetImages::platform_source(platform, c);
}
QVariant UiCore::disabledTextColor(bool enabled) const {
  auto c = ui_core::disabledTextColor(w_.theme(), enabled);
  return c ? QVariant::fromValue(*c) : QVariant();
}

namespace {
// Window thread only, as every window is made there.
WindowContext::LoginRequiredHook& login_required_hook() {
  static WindowContext::LoginRequiredHook hook;
  return hook;
}
}  // namespace

void WindowContext::set_login_required(LoginRequiredHook hook) { login_required_hook() = std::move(hook); }

WindowContext::WindowContext(Services services, QString app_type, std::int64_t window_id)
    : services_(services),
      app_type_(std::move(app_type)),
      window_id_(window_id),
      bridge_(std::make_unique<bridge::BridgeWindow>()),
      ffi_(std::make_unique<PlatformFFI>(*bridge_, window_id)),
      state_(std::make_unique<StateGlobal>(window_id == 0 ? -1 : window_id)),
      toasts_(std::make_unique<Toasts>(services.timers, false)),
      theme_(std::make_unique<Theme>(false)),
      window_util_(services.host) {
  wakelock_ = std::make_unique<WakelockManager>(services_.keep_awake, [this] {
    return localFlag(local_keys::kKeepAwakeDuringOutgoingSessions);
  });
  platform_dark = [] {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
  };
  if (auto hook = login_required_hook())
    login_required = [this, hook](const QUuid& session, const QString& text, OverlayDialogManager& d) {
      return hook(*this, session, text, d);
    };
  facade_ = std::make_unique<UiCore>(*this);
  connect(this, &WindowContext::revisionChanged, facade_.get(), &UiCore::revisionChanged);
  static const bool registered = [] {
    qml_register_types_Quillon_Core();
    return true;
  }();
  (void)registered;
  use_controls_style();
  engine_ = std::make_unique<QQmlEngine>();
  engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine_->addImageProvider(QStringLiteral("assets"), new AssetImages());  // the engine owns it
  engine_->setProperty(kContextProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

bool WindowContext::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
    platformBrightnessChanged();
  return QObject::eventFilter(watched, event);
}

void WindowContext::platformBrightnessChanged() {
  if (getThemeModePreference() != ThemeMode::system) return;
  const bool dark = platform_dark();
  if (dark == theme_->dark()) return;
  theme_->setDark(dark);
  updateSystemWindowTheme();
  if (auto* impl = ffi_->impl(); impl && isMain())
    after(
        QFuture<void>(impl->mainChangeTheme(dark ? QStringLiteral("dark") : QStringLiteral("light"))),
        this, [] {},
        [](const QString& e) { JVQ_WARN(kLogTarget, "mainChangeTheme: {}", e.toStdString()); });
}

WindowContext::~WindowContext() {
  // The views go first, then the dialogs (completed with no result), then the bridge.
  engine_.reset();
  if (global_ffi_) global_ffi_->dialogManager.reset();
  fallback_dialogs_.reset();
}

WindowContext* WindowContext::of(QQmlEngine* engine) {
  if (!engine) return nullptr;
  return qobject_cast<WindowContext*>(engine->property(kContextProperty).value<QObject*>());
}

QFuture<void> WindowContext::init() {
  QFuture<void> started = ffi_->init(app_type_);
  const bool look = product();
  theme_->setProduct(look);
  toasts_->setProduct(look);
  theme_->setDark(currentThemeMode() == ThemeMode::dark);
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
  initGlobalFFI();
  if (!isMain()) {
    // The main window's theme changes reach the other windows as this event.
    QPointer<WindowContext> self(this);
    ffi_->registerEventHandler(
        QStringLiteral("theme"), QStringLiteral("theme"), [self](const QJsonObject& e) {
          if (!self) return ready_future();
          return self->changeDarkMode(theme_mode_of(e.value(QLatin1String("dark")).toString()));
        });
  }
  return started;
}

OverlayDialogManager& WindowContext::dialogs() {
  if (global_ffi_ && global_ffi_->dialogManager) return *global_ffi_->dialogManager;
  if (!fallback_dialogs_)
    fallback_dialogs_ = std::make_unique<OverlayDialogManager>(
        back_, [this] { return &root_layer_; }, product());
  return *fallback_dialogs_;
}

QFuture<void> WindowContext::initGlobalFFI() {
  JVQ_INFO(kLogTarget, "_globalFFI init");
  global_ffi_ = global_ffi_factory ? global_ffi_factory(*this) : std::make_unique<FFI>();
  global_ffi_->dialogManager = std::make_unique<OverlayDialogManager>(
      back_, [this] { return &root_layer_; }, product());
  global_ffi_->dialogManager->translate = [this](const QString& t) { return translate(t); };
  global_ffi_->dialogManager->store_mobile_actions = [this](const QString& v) {
    if (auto* impl = ffi_->impl()) (void)impl->setLocalUiOption(QStringLiteral("showMobileActions"), v);
  };
  JVQ_INFO(kLogTarget, "_globalFFI init end");
  return ready_future();
}

QString WindowContext::localOption(const QString& key) {
  auto* impl = ffi_->impl();
  if (!impl) return {};
  return bridge::call_guarded(ui_abi::Op::mainGetLocalOption,
                              [&] { return impl->mainGetLocalOption(key); });
}

QString WindowContext::optionSync(const QString& key) {
  auto* impl = ffi_->impl();
  if (!impl) return {};
  return bridge::call_guarded(ui_abi::Op::mainGetOptionSync,
                              [&] { return impl->mainGetOptionSync(key); });
}

bool WindowContext::mainGetLocalBoolOptionSync(const QString& key) {
  return option2bool(key, localOption(key));
}
bool WindowContext::mainGetBoolOptionSync(const QString& key) {
  return option2bool(key, optionSync(key));
}

bool WindowContext::isCustomClient() {
  if (!custom_client_) {
    auto* impl = ffi_->impl();
    custom_client_ = impl && bridge::call_guarded(ui_abi::Op::isCustomClient,
                                                  [&] { return impl->isCustomClient(); });
  }
  return *custom_client_;
}

QFuture<void> WindowContext::mainSetLocalBoolOption(const QString& key, bool flag) {
  auto* impl = ffi_->impl();
  if (!impl) return ready_future();
  return impl->mainSetLocalOption(key, bool2option(key, flag, isCustomClient()));
}

QFuture<void> WindowContext::mainSetBoolOption(const QString& key, bool flag) {
  auto* impl = ffi_->impl();
  if (!impl) return ready_future();
  return impl->mainSetOption(key, bool2option(key, flag, isCustomClient()));
}

bool WindowContext::product() {
  if (!product_) product_ = vqk_ui_enabled(localOption(local_keys::kVqkClassicUi));
  return *product_;
}

bool WindowContext::vqkHidpiAllowed() {
  return localFlag(local_keys::kVqkAllowHidpi);
}

bool WindowContext::vqkUhdAllowed() {
  return localFlag(local_keys::kVqkAllowUhd);
}

QString WindowContext::localeName() const { return QLocale::system().name(); }

QString WindowContext::lt(const QString& zh, const QString& en) {
  if (!zh_) {
    const QString lang = localOption(local_keys::kLang);
    zh_ = is_zh(lang, localeName());
    if (!texts_lang_) texts_lang_ = lang;
  }
  return *zh_ ? zh : en;
}

QString WindowContext::translate(const QString& text) {
  return translate_text(text,
                        [this](const QString& key) { return ffi_->translate(key, localeName()); });
}

QFuture<bool> WindowContext::canBeBlocked() {
  auto* impl = ffi_->impl();
  if (!impl) return QtFuture::makeReadyFuture(false);
  const QString allow = optionSync(keys::kAllowRemoteConfigModification);
  const QString same = optionSync(keys::kVqkSameAccountControl);
  const QString access = optionSync(keys::kAccessMode);
  if (allow == QLatin1String("N")) return QtFuture::makeReadyFuture(true);
  if (same == QLatin1String("Y")) return QtFuture::makeReadyFuture(false);
  return impl->mainGetCommon(QStringLiteral("is-remote-modify-enabled-by-control-permissions"))
      .then([allow, same, access](const QString& common) {
        return can_be_blocked_by(
            allow, same, [common] { return common; }, access);
      });
}

QFuture<void> WindowContext::shouldBeBlocked(ObservableBool& block,
                                             std::function<QFuture<bool>()> use) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  QPointer<ObservableBool> flag(&block);
  QPointer<WindowContext> self(this);
  auto finish = [promise](const auto&...) { promise->finish(); };
  auto measure = [self, flag, promise, finish] {
    if (!self || !self->ffi_->impl()) return promise->finish();
    const std::int64_t now = self->timers().now_ms();
    after(
        QFuture<void>(self->ffi_->impl()->mainCheckMouseTime()), self,
        [self, flag, promise, now, finish] {
          if (!self) return promise->finish();
          self->hold(self->timers().single_shot(120, [self, flag, promise, now, finish] {
            if (!self || !self->ffi_->impl()) return promise->finish();
            bridge::when_done(
                self->ffi_->impl()->mainGetMouseTime(), self,
                [flag, promise, now](double mouse) {
                  if (flag) flag->set(static_cast<double>(now) - mouse < 120);
                  promise->finish();
                },
                finish);
          }));
        },
        finish);
  };
  if (!use) {
    measure();
    return done;
  }
  bridge::when_done(
      use(), this,
      [flag, promise, measure](bool ok) {
        if (!ok) {
          if (flag) flag->set(false);
          return promise->finish();
        }
        measure();
      },
      finish);
  return done;
}

void WindowContext::hold(std::unique_ptr<Timer> timer) {
  // Timers that have fired go first; none of them is running now.
  std::erase_if(timers_held_, [](const std::unique_ptr<Timer>& t) { return !t->active(); });
  timers_held_.push_back(std::move(timer));
}

void WindowContext::showToast(const QString& text, double align_y) {
  toasts_->setOverlay(root_layer_.attached());
  toasts_->show(text, std::nullopt, align_y);
}

void WindowContext::checkUpdate() {
  if (isCustomClient()) return;
  QPointer<WindowContext> self(this);
  ffi_->registerEventHandler(QStringLiteral("check_software_update_finish"),
                             QStringLiteral("check_software_update_finish"),
                             [self](const QJsonObject& e) {
                               const QJsonValue url = e.value(QLatin1String("url"));
                               if (self && url.isString())
                                 self->state().setUpdateUrl(url.toString());
                               return ready_future();
                             });
  hold(timers().single_shot(1000, [self] {
    if (self && self->ffi_->impl()) self->ffi_->impl()->mainGetSoftwareUpdateUrl();
  }));
}

ThemeMode WindowContext::getThemeModePreference() {
  return theme_mode_of(localOption(local_keys::kTheme));
}

ThemeMode WindowContext::currentThemeMode() {
  const ThemeMode pref = getThemeModePreference();
  if (pref != ThemeMode::system) return pref;
  return platform_dark() ? ThemeMode::dark : ThemeMode::light;
}

QFuture<void> WindowContext::changeDarkMode(ThemeMode mode) {
  theme_->setDark(mode == ThemeMode::system ? platform_dark() : mode == ThemeMode::dark);
  auto* impl = ffi_->impl();
  if (!isMain() || !impl) return ready_future();
  const QString stored = mode == ThemeMode::system ? CustomDefaults::of(isCustomClient()).theme
                                                   : to_short_string(mode);
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  QPointer<WindowContext> self(this);
  auto fail = [promise](const QString& e) {
    JVQ_WARN(kLogTarget, "changeDarkMode: {}", e.toStdString());
    promise->finish();
  };
  after(
      QFuture<void>(impl->mainSetLocalOption(option_key(local_keys::kTheme), stored)), this,
      [self, mode, promise, fail] {
        if (!self) return promise->finish();
        after(
            QFuture<void>(self->ffi_->impl()->mainChangeTheme(to_short_string(mode))), self,
            [self, promise] {
              if (self) self->updateSystemWindowTheme();
              promise->finish();
            },
            fail);
      },
      fail);
  return done;
}

void WindowContext::updateSystemWindowTheme() {
  const ThemeMode pref = getThemeModePreference();
  if (pref == ThemeMode::system) return;
  window_util_.changeSystemWindowTheme(pref == ThemeMode::light ? SystemWindowTheme::light
                                                                : SystemWindowTheme::dark);
}

void WindowContext::rebuild() {
  JVQ_INFO(kLogTarget, "=====Global State Rebuild (win-{})=====",
           isMain() ? std::string("main") : std::to_string(window_id_));
  updateSystemWindowTheme();
  ++revision_;
  emit revisionChanged();
  const QString lang = localOption(local_keys::kLang);
  if (texts_lang_ && *texts_lang_ != lang) {
    zh_.reset();
    texts_lang_ = lang;
    emit languageChanged();
  }
}

bool WindowContext::openLink(const QString& address) {
  if (!is_web_link(address)) return false;
  return services_.urls.open(QUrl(address));
}

}  // namespace ui_core
