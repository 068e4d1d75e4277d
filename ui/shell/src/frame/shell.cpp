/*
 * Keeps the state behind the main window's shell: the page shown, the settings tab, the open
 * sections and the last connect status taken. A timer drives poll(), which numbers its requests;
 * an answer goes through on_status() to next_shell_status(), which yields a complete new state or
 * none. Page changes meet in emit_page_changed(), which makes the state a page needs before the
 * signal and lets the network card and the old peers page go after it. A poll that ends, well or
 * badly, also turns an open settings tab into the shell's own settings page.
 */
#include "ui_shell/shell.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/server_model.hpp"
#include "ui_models/user_model.hpp"
#include "ui_shell/assist_page.hpp"
#include "ui_shell/device_page.hpp"
#include "ui_shell/peers_page.hpp"
#include "ui_shell/shell_module.hpp"
#include "ui_shell/topbar.hpp"
#include "ui_shell/update.hpp"
#include "ui_shell/wifi.hpp"

namespace ui_shell {

namespace {

const QString kSettingsTabKey = QStringLiteral("Settings");

// The device's name as the core gives it; any failure is the empty text.
QString read_device_name(ui_core::WindowContext& w) {
  auto* impl = w.ffi().impl();
  if (!impl) return {};
  const QString info = bridge::call_guarded(ui_abi::Op::mainGetLoginDeviceInfo, [&] {
    return impl->mainGetLoginDeviceInfo();
  });
  // Text that is not JSON parses to a null document, whose object is empty, so the name is
  // undefined; a name such as 7 fails isString(). Both end as the empty text.
  const QJsonValue name = QJsonDocument::fromJson(info.toUtf8()).object().value(QLatin1String("name"));
  return name.isString() ? name.toString() : QString();
}

}  // namespace

// Works on its arguments alone and takes an answer whole or not at all: with a bad count even a
// readable online state is dropped, and the caller keeps what it had.
std::optional<ShellStatus> next_shell_status(const ShellStatus& old, const QString& answer, std::int64_t now_ms) {
  auto read = ui_models::parse_connect_status(answer);
  if (!read || read->video_conn_count_malformed) return std::nullopt;
  const std::int64_t count = read->video_conn_count.value_or(0);
  if (count < 0 || count > kMaxVideoConnCount) return std::nullopt;
  ShellStatus next = old;
  next.online = read->status_num == 1;
  // The start belongs to a whole stretch of control: 0 -> 2 sets it to now, 2 -> 1 keeps it, and
  // reaching 0 clears it. Being offline does not touch it.
  if (count == 0)
    next.controlledSinceMs.reset();
  else if (old.videoConnCount == 0)
    next.controlledSinceMs = now_ms;
  next.videoConnCount = count;
  return next;
}

ShellModel::ShellModel(ui_core::WindowContext& w, ui_home::ConnectFn connect,
                       std::shared_ptr<ui_core::ObservableText> user_name, const std::function<void()>& start_update)
    : w_(w), connect_(std::move(connect)), user_name_(std::move(user_name)) {
  register_shell_module();
  // A replaceable function, so the dot can be driven without the process-wide update object.
  updateDotVisible = [] { return VqkUpdate::instance().dotVisible(); };
  // The window's user model outlives its home page and so this shell: not owned.
  if (!user_name_)
    user_name_ = std::shared_ptr<ui_core::ObservableText>(
        std::shared_ptr<void>(), &w.globalFFI()->model<ui_models::UserModel>(w).userName);
  // Read once per shell; a device renamed later keeps its old name here.
  device_name_ = read_device_name(w);
  topbar_ = std::make_unique<VqkTopbar>(w, *this, user_name_);
  device_ = std::make_unique<VqkDevicePage>(w, *this, user_name_);
  // Started after the top bar and the device page exist, because an answer can emit statusChanged
  // and change the page.
  poll_timer_ = ui_core::periodic_immediate(w.timers(), kPollMs, [this] { poll(); });
  if (start_update) start_update();
}

// Defaulted here, where the page types are complete, as deleting through unique_ptr requires.
ShellModel::~ShellModel() = default;

QObject* ShellModel::topbarObject() { return topbar_.get(); }
QObject* ShellModel::deviceObject() { return device_.get(); }
QObject* ShellModel::assistObject() { return assist_.get(); }
QObject* ShellModel::updateObject() { return &VqkUpdate::instance(); }
QObject* ShellModel::wifiObject() { return wifi_.get(); }
QObject* ShellModel::peersObject() { return peers_.get(); }

// The pointer is released before the parent is set, so there is one owner at a time. After that
// the event loop or the shell's destructor deletes the object, whichever comes first.
void ShellModel::drop_later(std::unique_ptr<QObject> o) {
  // Owned by the shell until then: it never outlives the window it uses.
  QObject* gone = o.release();
  gone->setParent(this);
  gone->deleteLater();
}

void ShellModel::emit_page_changed() {
  // The card polls only while its tab is shown. It is made before the tab shows; once the
  // tab went it goes after the tab's items, which may still read it until they are deleted.
  const bool network = page_ == VqkNav::settings && settings_tab_ == QLatin1String("network");
  if (network && !wifi_) wifi_ = std::make_unique<WifiLatency>(w_);
  // Each opening of a peers page starts afresh; the two never share a state.
  const bool peers = page_ == VqkNav::allDevices || page_ == VqkNav::favorites;
  std::unique_ptr<VqkPeersPage> old_peers;
  // Going from all devices to favorites keeps `peers` true, so the kind of the existing page is
  // compared as well. The old page is set aside and the new one is in place when pageChanged makes
  // the view read it.
  if (peers && (!peers_ || peers_->favorites() != (page_ == VqkNav::favorites))) {
    old_peers = std::move(peers_);
    peers_ = std::make_unique<VqkPeersPage>(w_, page_ == VqkNav::favorites, user_name_);
  }
  emit pageChanged();
  if (!network && wifi_) drop_later(std::move(wifi_));
  if (!peers && peers_) drop_later(std::move(peers_));
  if (old_peers) drop_later(std::move(old_peers));
}

void ShellModel::set_page(VqkNav nav) {
  // The page already shown is left alone and emits nothing; the exception is an assist page that
  // has no state yet.
  if (nav == page_ && !(nav == VqkNav::assist && !assist_)) return;
  page_ = nav;
  // The assist page's state lives while it is shown; the next opening starts afresh.
  if (nav == VqkNav::assist)
    assist_ = std::make_unique<VqkAssistPage>(w_, connect_);
  else
    assist_.reset();
  emit_page_changed();
}

void ShellModel::navigate(int page) {
  // Checked before the cast. Settings is the upper bound, so a value placed after it in VqkNav
  // would be refused here.
  if (page < 0 || page > static_cast<int>(VqkNav::settings)) return;
  set_page(static_cast<VqkNav>(page));
}

void ShellModel::toggleSection(int section) {
  if (section < 0 || section > 2) return;
  expanded_[section] = !expanded_[section];
  emit sectionsChanged();
}

// The tab is stored before the page changes, because emit_page_changed() reads it to decide on the
// network card. One call emits at most one signal, and none when this tab is already open.
void ShellModel::openSettings(const QString& tab) {
  const bool changed = settings_tab_ != tab;
  settings_tab_ = tab;
  if (page_ != VqkNav::settings)
    set_page(VqkNav::settings);
  else if (changed)
    emit_page_changed();
}

void ShellModel::openSettingsFromTopbar() {
  openSettings(updateDotVisible() ? QStringLiteral("about") : QStringLiteral("general"));
}

void ShellModel::disconnectAll() {
  w_.showToast(w_.lt(QStringLiteral("请在被控窗口中断开（一键断开即将支持）"),
                     QStringLiteral("Use the control window to disconnect")));
}

void ShellModel::showControlWindow() {
  w_.showToast(w_.lt(QStringLiteral("被控窗口在屏幕右侧（一键显示即将支持）"),
                     QStringLiteral("The control window is on the right side")));
}

// The future finishes on an answer and on a failure alike, so a waiter is not left hanging when
// the core is down.
QFuture<void> ShellModel::poll() {
  auto* impl = w_.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture();
  const std::uint64_t seq = ++sent_;
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> f = done->future();
  // Polls are not serialised: a slow answer may arrive after a later one.
  bridge::when_done(
      impl->mainGetConnectStatus(), this,
      [this, seq, done](const QString& answer) {
        // The state is settled before the counter moves and the future finishes, so whoever waits
        // on either sees the result of this poll.
        on_status(seq, answer);
        takeOverSettingsTab();
        ++answered_;
        done->finish();
      },
      [this, done](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "connect status failed: {}", e.what());
        takeOverSettingsTab();
        ++answered_;
        done->finish();
      });
  return f;
}

void ShellModel::on_status(std::uint64_t seq, const QString& answer) {
  // Only a lower number is stale; an equal one is taken again.
  if (seq < taken_) {
    JVQ_DEBUG(kLogTarget, "connect status of poll {} came after that of poll {}; dropped", seq, taken_);
    return;
  }
  auto next = next_shell_status(status_, answer, w_.timers().now_ms());
  if (!next) {
    JVQ_DEBUG(kLogTarget, "connect status is not readable; unchanged");
    return;
  }
  // Moved only by a readable answer: when poll 4 brings nonsense, a late answer of poll 3 still
  // counts.
  taken_ = seq;
  // An equal state still counts as taken but emits nothing, so the views are not rebuilt every
  // second.
  if (*next == status_) return;
  status_ = *next;
  emit statusChanged();
}

void ShellModel::takeOverSettingsTab() {
  ui_core::DesktopTabController* tabs = w_.tabs();
  // A window without tabs has nothing to take over.
  if (!tabs) return;
  const auto& list = tabs->tabs();
  if (std::none_of(list.begin(), list.end(), [](const ui_core::TabInfo& t) { return t.key == kSettingsTabKey; }))
    return;
  // The tab's requested page is not carried over.
  tabs->closeBy(kSettingsTabKey);
  openSettings(QStringLiteral("general"));
}

}  // namespace ui_shell
