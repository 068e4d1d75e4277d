#pragma once
// The product look's frame of the main window: the sidebar's navigation, the top bar and
// one page at a time. It owns the home screen's one connection-status poll (every
// second), whose online flag and count of video connections into this device feed the
// sidebar, the top bar and the device page, and it takes over the classic Settings tab.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"
#include "ui_home/connection_page.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_shell {

class VqkTopbar;
class VqkDevicePage;
class VqkAssistPage;
class WifiLatency;
class VqkPeersPage;

// In declaration order; the order is the page index the view shows.
enum class VqkNav { device, allDevices, assist, favorites, automation, settings };

// What the shell keeps of the polls.
struct ShellStatus {
  bool online = false;
  std::int64_t videoConnCount = 0;
  // When the count last went from 0 to above 0 (ms since the epoch).
  std::optional<std::int64_t> controlledSinceMs;
  bool operator==(const ShellStatus&) const = default;
};

// A count above this is no count of this device's connections.
inline constexpr std::int64_t kMaxVideoConnCount = 10'000;

// The state after an answer at `now_ms`; none when the answer is unreadable (not a JSON
// object, no integer "status_num", a count that is no whole number in 0..10 000), which
// leaves the state as it was.
std::optional<ShellStatus> next_shell_status(const ShellStatus& old, const QString& answer, std::int64_t now_ms);

class ShellModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int page READ page NOTIFY pageChanged)
  Q_PROPERTY(QString settingsTab READ settingsTab NOTIFY pageChanged)
  Q_PROPERTY(bool online READ online NOTIFY statusChanged)
  Q_PROPERTY(int videoConnCount READ videoConnCount NOTIFY statusChanged)
  Q_PROPERTY(QString deviceName READ deviceName CONSTANT)
  Q_PROPERTY(QString sidebarDeviceLabel READ sidebarDeviceLabel CONSTANT)
  Q_PROPERTY(bool devicesExpanded READ devicesExpanded NOTIFY sectionsChanged)
  Q_PROPERTY(bool assistExpanded READ assistExpanded NOTIFY sectionsChanged)
  Q_PROPERTY(bool toolsExpanded READ toolsExpanded NOTIFY sectionsChanged)
  Q_PROPERTY(QObject* topbar READ topbarObject CONSTANT)
  Q_PROPERTY(QObject* device READ deviceObject CONSTANT)
  Q_PROPERTY(QObject* assist READ assistObject NOTIFY pageChanged)
  Q_PROPERTY(QObject* update READ updateObject CONSTANT)
  Q_PROPERTY(QObject* wifi READ wifiObject NOTIFY pageChanged)
  Q_PROPERTY(QObject* peers READ peersObject NOTIFY pageChanged)
 public:
  static constexpr std::int64_t kPollMs = 1000;

  // `connect` opens the session windows the assist page asks for; `user_name` is the
  // signed-in user (empty: nobody), which the top bar and device page follow (null: the
  // window's user model's);
  // `start_update` starts the process-wide update check, last in the shell's start.
  ShellModel(ui_core::WindowContext& w, ui_home::ConnectFn connect,
             std::shared_ptr<ui_core::ObservableText> user_name, const std::function<void()>& start_update = {});
  ~ShellModel() override;

  int page() const { return static_cast<int>(page_); }
  VqkNav nav() const { return page_; }
  const QString& settingsTab() const { return settings_tab_; }
  const ShellStatus& status() const { return status_; }
  bool online() const { return status_.online; }
  int videoConnCount() const { return static_cast<int>(status_.videoConnCount); }
  const QString& deviceName() const { return device_name_; }
  QString sidebarDeviceLabel() const { return device_name_.isEmpty() ? QStringLiteral("...") : device_name_; }
  bool devicesExpanded() const { return expanded_[0]; }
  bool assistExpanded() const { return expanded_[1]; }
  bool toolsExpanded() const { return expanded_[2]; }
  VqkTopbar& topbar() { return *topbar_; }
  VqkDevicePage& device() { return *device_; }
  // Made while the assist page is shown.
  VqkAssistPage* assist() { return assist_.get(); }
  QObject* topbarObject();
  QObject* deviceObject();
  QObject* assistObject();
  // The process's update state, which the version badge, the dot and the About row show.
  QObject* updateObject();
  // The Wi-Fi card's state, made while the settings page shows its Network tab.
  WifiLatency* wifi() { return wifi_.get(); }
  QObject* wifiObject();
  // The peers page's state, made while All devices or Favorites is shown.
  VqkPeersPage* peers() { return peers_.get(); }
  QObject* peersObject();

  Q_INVOKABLE void navigate(int page);
  // 0 devices, 1 remote assist, 2 tools.
  Q_INVOKABLE void toggleSection(int section);
  // The settings page on `tab`.
  void openSettings(const QString& tab);
  // The top bar's: About while the update dot shows, else General.
  Q_INVOKABLE void openSettingsFromTopbar();
  Q_INVOKABLE void disconnectAll();
  Q_INVOKABLE void showControlWindow();

  // One poll; completes when its answer was taken (or failed).
  QFuture<void> poll();
  // A poll's answer; one older by sequence than the last taken is dropped.
  void on_status(std::uint64_t seq, const QString& answer);
  // Polls whose answer (or failure) has been handled.
  int pollsAnswered() const { return answered_; }
  // Closes a classic "Settings" tab and shows the shell's settings page instead.
  void takeOverSettingsTab();

  // Whether the settings button shows the update dot (tests set their own).
  std::function<bool()> updateDotVisible;

 signals:
  void pageChanged();
  void statusChanged();
  void sectionsChanged();

 private:
  void set_page(VqkNav nav);
  void emit_page_changed();
  void drop_later(std::unique_ptr<QObject> o);

  ui_core::WindowContext& w_;
  ui_home::ConnectFn connect_;
  std::shared_ptr<ui_core::ObservableText> user_name_;
  VqkNav page_ = VqkNav::device;
  QString settings_tab_ = QStringLiteral("general");
  ShellStatus status_;
  QString device_name_;
  bool expanded_[3] = {true, true, true};
  std::uint64_t sent_ = 0, taken_ = 0;
  int answered_ = 0;
  std::unique_ptr<VqkTopbar> topbar_;
  std::unique_ptr<VqkDevicePage> device_;
  std::unique_ptr<VqkAssistPage> assist_;
  std::unique_ptr<WifiLatency> wifi_;
  std::unique_ptr<VqkPeersPage> peers_;
  std::unique_ptr<ui_core::Timer> poll_timer_;
};

}  // namespace ui_shell
