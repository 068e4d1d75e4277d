#pragma once
// The windows of one process: the main window with the home page (and the
// session windows it opens), the install page, or the connection-manager window.
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <memory>

#include "ui_app/boot.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_core/frames.hpp"
#include "ui_core/multi_window.hpp"
#include "ui_core/services.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/uni_links.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core/windows.hpp"
#include "ui_home/home_page.hpp"
#include "ui_home/install_page.hpp"

namespace ui_cm {
class CmWindow;
class DesktopServerPage;
}  // namespace ui_cm

namespace ui_app {

class AppRun : public QObject {
  Q_OBJECT
 public:
  static constexpr QSize kCmSize{300, 490};
  static constexpr QSize kInstallSize{800, 600};
  // How long the end waits for the main window's frame to be stored.
  static constexpr int kSaveWaitMs = 2000;

  AppRun(BootKind kind, QStringList bootArgs);
  ~AppRun() override;
  // Builds and shows the process's first window.
  void start();
  // Arguments a second start of this role handed over: their links, else the main window
  // comes forward.
  void on_forwarded(const QStringList& args);
  // Ends every window; the caller leaves the event loop.
  void close_all();
  ui_core::QtWindowSystem& windows() { return windows_; }
  // The install window's page; null in the other processes.
  ui_home::InstallPage* installPage() { return install_.get(); }
  // The main window's registry; null in the other processes.
  ui_core::CorvellaMultiWindowManager* manager() { return manager_.get(); }
  // The main window's connecting and links; null in the other processes.
  ui_core::Connector* connector() { return connector_.get(); }
  // The main window's home page; null in the other processes.
  ui_home::DesktopHomePageState* home() { return home_.get(); }
  // The connection manager's page; null in the other processes.
  ui_cm::DesktopServerPage* cmPage() { return cm_page_.get(); }

 private:
  void start_main();
  // The main window's pages made again in the UI language now chosen.
  void reload_main_window();
  // The process's one window and its context: the connection-manager or install window,
  // titled with what it holds (a key of the translation table) and the app.
  void open_lone_window(const QString& app_type, QSize size, const QString& what);
  void start_cm();
  void start_install();
  void start_session(const QStringList& args);
  void windowOnTop();
  QFuture<void> onActiveWindowChanged();
  // A session's "close" link: every sub-window closes, then the main window and the app.
  void closeAllInstances();
  QQuickItem* create_item(ui_core::WindowContext& w, const QUrl& url, const QVariantMap& properties = {});
  QQuickItem* load_page(ui_core::WindowContext& w, QQuickWindow& window, const QString& page,
                        const QVariantMap& properties = {});
  // The item of a QML file anywhere, as load_page places a page.
  QQuickItem* load_item(ui_core::WindowContext& w, QQuickWindow& window, const QUrl& url,
                        const QVariantMap& properties = {});

  BootKind kind_;
  QStringList boot_args_;
  // Before the windows: its GPU texture renderer goes after the last of them.
  ui_core::DesktopServices desktop_;
  ui_core::QtWindowSystem windows_;
  std::unique_ptr<QQuickWindow> main_window_;
  std::unique_ptr<ui_core::WindowContext> main_;
  // The home page's state, after the page that shows it and before its window.
  std::unique_ptr<ui_home::DesktopHomePageState> home_;
  // The tab page owns its tabs' pages: after the page that shows it, before the home state.
  std::unique_ptr<ui_core::DesktopTabPage> tab_page_;
  // The install window's page and its folder picker, likewise.
  std::unique_ptr<ui_home::FolderPicker> picker_;
  std::unique_ptr<ui_home::InstallPage> install_;
  // The connection manager's showing and hiding, and its page.
  std::unique_ptr<ui_cm::CmWindow> cm_window_;
  std::unique_ptr<ui_cm::DesktopServerPage> cm_page_;
  // Before the engine that made it and the window it is drawn in.
  std::unique_ptr<QQuickItem> main_page_;
  std::unique_ptr<ui_core::BridgeFrameStore> store_;
  std::unique_ptr<ui_core::WindowFrames> frames_;
  std::unique_ptr<ui_core::CorvellaMultiWindowManager> manager_;
  std::unique_ptr<ui_core::MainWindowHandler> handler_;
  std::unique_ptr<ui_core::TabbedWindow> closer_;
  ui_core::ArgumentLinks links_{boot_args_};
  std::unique_ptr<ui_core::Connector> connector_;
  // A link of the start is being confirmed: once it opens, the main window hides.
  bool hide_after_link_ = false;
  std::unique_ptr<ui_core::Timer> poll_;
  bool quitting_ = false;
};

}  // namespace ui_app
