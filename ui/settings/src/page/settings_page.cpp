/*
 * Runs the settings page: it reads the build's flags, derives the tab list from them, creates the
 * tabs' states and keeps the selection. The selection lives in the window's registry as a key and
 * an index, so switch2page() can move an open page from outside. start() does the setup once,
 * called by the constructor that takes a window or by componentComplete() for a page made in QML.
 * A repeated poll and the count of video connections together decide whether the page is dimmed.
 */
#include "ui_settings/settings_page.hpp"

#include <QGuiApplication>
#include <QQmlEngine>

#include <optional>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_settings/account.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/rules.hpp"
#include "ui_home/install_page.hpp"
#include "ui_core/widgets.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/user_model.hpp"

// Declared outside the namespaces, because inside one it would name a different function. The call
// in register_settings_module() also keeps the type registration linked in when the module is a
// static library.
extern void qml_register_types_Quillon_Settings();

namespace ui_settings {

using ui_abi::Op;

namespace {

const QString kTabKeyTag = QStringLiteral("settingPageTabKey");
const QString kControllerTag = QStringLiteral("settingPageController");

// One list for the whole process, made on first use. Empty means not yet computed, which is how
// the reset makes the next page read the flags again.
std::optional<QStringList>& cached_tab_keys() {
  static std::optional<QStringList> keys;
  return keys;
}

// The result points into the list that tab_pages() gives, so that list has to be lasting storage.
// Null means that the key has no entry.
const TabPage* find_tab(const QString& key) {
  for (const TabPage& t : tab_pages())
    if (t.key == key) return &t;
  return nullptr;
}

}  // namespace

void register_settings_module() {
  // The static's initializer runs once, even if two threads arrive together, so every page can
  // call this without registering twice.
  static const bool registered = [] {
    qml_register_types_Quillon_Settings();
    install_account_dialogs();
    return true;
  }();
  (void)registered;
}

// Without a core, the flags read from it keep their defaults, and those from the window and the
// platform are still filled in.
BuildFlags BuildFlags::read(ui_core::WindowContext& w) {
  BuildFlags f;
  if (auto* impl = w.ffi().impl()) {
    f.incomingOnly = bridge::call_guarded(Op::isIncomingOnly, [&] { return impl->isIncomingOnly(); });
    f.outgoingOnly = bridge::call_guarded(Op::isOutgoingOnly, [&] { return impl->isOutgoingOnly(); });
    f.disableSettings = bridge::call_guarded(Op::isDisableSettings, [&] { return impl->isDisableSettings(); });
    f.disableAccount = bridge::call_guarded(Op::isDisableAccount, [&] { return impl->isDisableAccount(); });
    auto hidden = [&](const char* key) {
      return bridge::call_guarded(Op::mainGetBuildinOption,
                                  [&] { return impl->mainGetBuildinOption(QString::fromLatin1(key)); }) ==
             QLatin1String("Y");
    };
    f.hideGeneral = hidden("hide-general-settings");
    f.hideSecurity = hidden("hide-security-settings");
    f.hideNetwork = hidden("hide-network-settings");
    f.installed = bridge::call_guarded(Op::mainIsInstalled, [&] { return impl->mainIsInstalled(); });
  }
  f.customClient = w.isCustomClient();
  f.windows = ui_core::isWindows;
  f.macos = ui_core::isMacOS;
  f.product = w.product();
  return f;
}

// The order here is the order of the tabs, and a position in it is the controller's index. With
// default flags "about" is at 5; with incomingOnly the display tab is gone and "about" moves to 4.
// It is added unconditionally, so the list is never empty and index 0 always exists.
QStringList visible_tabs(const BuildFlags& f) {
  QStringList keys;
  if (!f.hideGeneral) keys << QStringLiteral("general");
  if (!f.outgoingOnly && !f.disableSettings && !f.hideSecurity) keys << QStringLiteral("safety");
  if (!f.disableSettings && !f.hideNetwork) keys << QStringLiteral("network");
  if (!f.incomingOnly) keys << QStringLiteral("display");
  if (!f.disableAccount) keys << QStringLiteral("account");
  if (f.windows && !f.macos) keys << QStringLiteral("printer");
  keys << QStringLiteral("about");
  return keys;
}

// The first window to ask decides the list for all windows, and later changes of the flags do not
// reach it until the cache is reset.
const QStringList& tabKeys(ui_core::WindowContext& w) {
  auto& keys = cached_tab_keys();
  if (!keys) keys = visible_tabs(BuildFlags::read(w));
  return *keys;
}

void reset_tab_keys_for_testing() { cached_tab_keys().reset(); }

// The index is not checked here; the page's own listener ignores one outside its tabs. Jumping to
// the current index emits nothing.
void SettingsPageController::jumpToPage(int index) {
  if (index == index_) return;
  index_ = index;
  emit currentIndexChanged();
}

SettingsPageState::SettingsPageState(QObject* parent) : QObject(parent) {}

SettingsPageState::SettingsPageState(ui_core::WindowContext& w, const QString& initialPage, QObject* parent)
    : QObject(parent), initial_page_(initialPage) {
  start(w);
}

SettingsPageState::~SettingsPageState() {
  // The poll stops first, so it cannot fire during teardown. The tabs' states go next, while the
  // page they were made with is still whole.
  poll_.reset();
  tab_states_.clear();
  if (w_) {
    // Only our own entries: a newer page may have registered its own since.
    auto& r = w_->registry();
    if (auto c = r.find<SettingsPageController>(kControllerTag); c && *c == controller_)
      r.remove<SettingsPageController>(kControllerTag);
    if (auto t = r.find<ui_core::ObservableText>(kTabKeyTag); t && *t == selected_)
      r.remove<ui_core::ObservableText>(kTabKeyTag);
  }
}

void SettingsPageState::componentComplete() {
  // QML has set the initial page by now, which is why the start waits for this point. With no
  // window context the page stays unstarted, and the other methods allow for that.
  if (auto* w = ui_core::WindowContext::of(qmlEngine(this))) start(*w);
}

void SettingsPageState::setInitialPage(const QString& key) {
  if (w_) return;  // the page opened at its first key
  initial_page_ = key;
}

void SettingsPageState::start(ui_core::WindowContext& w) {
  if (w_) return;
  register_settings_module();
  w_ = &w;
  flags_ = BuildFlags::read(w);
  keys_ = tabKeys(w);
  // An unknown or empty key gives -1, which becomes 0, the first tab. With general, safety,
  // network the key "network" gives 2.
  const int index = std::max<int>(0, static_cast<int>(keys_.indexOf(initial_page_)));
  selected_ = w.registry().put(std::make_shared<ui_core::ObservableText>(keys_.value(index)), kTabKeyTag);
  controller_ =
      w.registry().put(std::make_shared<SettingsPageController>(index), kControllerTag);
  connect(selected_.get(), &ui_core::ObservableText::changed, this, &SettingsPageState::selectedTabChanged);
  // A new index updates the key, but a new key does not move the index. Code that sets the key
  // therefore has to move the controller as well, as selectTab() and switch2page() do.
  connect(controller_.get(), &SettingsPageController::currentIndexChanged, this, [this] {
    const int i = controller_->currentIndex();
    if (i >= 0 && i < keys_.size()) selected_->set(keys_[i]);
  });

  // The callbacks below can run after the window is gone, so they hold a guarded pointer and
  // answer false once it is null.
  QPointer<ui_core::WindowContext> win(&w);
  block_ = std::make_unique<ui_core::RemoteBlockModel>(input_blocked_, [win](ui_core::ObservableBool& flag) {
    if (win) (void)win->shouldBeBlocked(flag, [win] {
      return win ? win->canBeBlocked() : QtFuture::makeReadyFuture(false);
    });
  });
  block_->mask = false;
  block_->product = flags_.product;
  connect(input_blocked_.get(), &ui_core::ObservableBool::changed, block_.get(), &ui_core::RemoteBlockModel::changed);
  connect(input_blocked_.get(), &ui_core::ObservableBool::changed, this, &SettingsPageState::blockChanged);
  // dimmed() also depends on the window's count of video connections, so a change of that state
  // has to announce it too.
  connect(&w.state(), &ui_core::StateGlobal::changed, this, &SettingsPageState::blockChanged);
  if (qGuiApp)
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      if (s == Qt::ApplicationActive) resumed();
    });

  // A picker set beforehand is kept. The shared pointer lets the function be copied, and the
  // copies use one picker.
  if (!pickFolder) {
    auto picker = std::shared_ptr<ui_home::FolderPicker>(ui_home::qml_folder_picker(w.engine()));
    pickFolder = [picker](const QString& title, const QString& start) { return picker->pick(title, start); };
  }
  // This comes after the fields above are set, because a tab may use the page in its constructor;
  // the Network tab reads flags() there. A tab without a maker, or whose maker returns null, has
  // no entry, and tabState() gives null for it.
  for (const QString& key : keys_)
    if (const TabPage* t = find_tab(key); t && t->make) {
      if (auto state = t->make(*this)) tab_states_[key] = std::move(state);
    }
  poll_ = ui_core::periodic_immediate(w.timers(), kCanBeBlockedPollMs, [this] { poll(); });
  // The first key was set before the listener was connected, so views are told about it here, once
  // the tabs' states exist.
  emit started();
  emit selectedTabChanged();
}

bool SettingsPageState::userSignedIn() const {
  // A hook that is set decides alone. Otherwise a missing window or global object counts as not
  // signed in.
  if (signedIn) return signedIn();
  return w_ && w_->globalFFI() && w_->globalFFI()->model<ui_models::UserModel>(*w_).isLogin();
}

QFuture<bool> SettingsPageState::askSignIn() {
  if (loginDialog) return loginDialog();
  if (!w_) return QtFuture::makeReadyFuture(false);
  // Cancelled, or no dialog in this look: not signed in.
  return ui_core::loginDialog(*w_).then([](const std::optional<bool>& ok) { return ok.value_or(false); });
}

void SettingsPageState::reloadAllWindows() {
  if (reloadAll)
    reloadAll();
  else if (w_)
    w_->rebuild();
}

void SettingsPageState::poll() {
  if (!w_) return;
  bridge::when_done(
      w_->canBeBlocked(), this,
      [this](bool can) {
        // Only a changed answer is announced, so the repeated poll does not refresh the views each
        // time. If the call fails, the last answer stays in force.
        if (can == can_be_blocked_) return;
        can_be_blocked_ = can;
        emit blockChanged();
      },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "canBeBlocked: {}", e.what()); });
}

void SettingsPageState::resumed() {
  if (!w_) return;
  // The result is not waited for: it arrives through input_blocked_, whose change signal updates
  // the views.
  QPointer<ui_core::WindowContext> win(w_);
  (void)w_->shouldBeBlocked(*input_blocked_, [win] {
    return win ? win->canBeBlocked() : QtFuture::makeReadyFuture(false);
  });
}

bool SettingsPageState::dimmed() const { return w_ && can_be_blocked_ && w_->state().videoConnCount() > 0; }

bool SettingsPageState::inputBlocked() const { return input_blocked_->value(); }

QObject* SettingsPageState::blockModel() const { return block_.get(); }

QVariantList SettingsPageState::tabs() const {
  QVariantList out;
  for (const QString& key : keys_) {
    const TabPage* t = find_tab(key);
    if (!t) continue;
    out.append(QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("label"), w_ ? w_->translate(t->label) : t->label},
                           {QStringLiteral("icon"), t->icon},
                           {QStringLiteral("symbol"), t->symbol}});
  }
  return out;
}

QObject* SettingsPageState::tabState(const QString& key) const {
  auto it = tab_states_.find(key);
  return it == tab_states_.end() ? nullptr : it->second.get();
}

QUrl SettingsPageState::tabView(const QString& key) const {
  // A tab that the build leaves out gives an empty URL, even when tab_pages() has an entry for it.
  const TabPage* t = keys_.contains(key) ? find_tab(key) : nullptr;
  if (!t) return {};
  return QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Settings/") + t->view);
}

void SettingsPageState::selectTab(const QString& key) {
  if (!controller_) return;
  const int index = static_cast<int>(keys_.indexOf(key));
  // The product look jumps even if the key is already selected, which brings a differing index
  // back in line. The other look skips the jump in that case. In both, a different key that is not
  // among the tabs changes nothing.
  if (flags_.product) {
    if (index < 0) return;
    controller_->jumpToPage(index);
    selected_->set(key);
    return;
  }
  if (key != selected_->value()) {
    if (index < 0) return;
    controller_->jumpToPage(index);
  }
  selected_->set(key);
}

// A key outside the visible tabs does nothing, not even call add_setting. For an open page
// add_setting runs first and the selection moves after it; with no page registered, add_setting is
// all that happens. An exception is logged and does not reach the caller.
void switch2page(ui_core::WindowContext& w, const QString& key,
                 const std::function<void(const QString&)>& add_setting) {
  try {
    const int index = static_cast<int>(tabKeys(w).indexOf(key));
    if (index < 0) return;
    auto& r = w.registry();
    if (r.is_registered<SettingsPageController>(kControllerTag) &&
        r.is_registered<ui_core::ObservableText>(kTabKeyTag)) {
      if (add_setting) add_setting(key);
      if (auto t = r.find<ui_core::ObservableText>(kTabKeyTag)) (*t)->set(key);
      if (auto c = r.find<SettingsPageController>(kControllerTag)) (*c)->jumpToPage(index);
      return;
    }
    if (add_setting) add_setting(key);
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "switch2page: {}", e.what());
  }
}

}  // namespace ui_settings
