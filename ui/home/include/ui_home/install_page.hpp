#pragma once
// The install window's page (`quillon-app --install`): the installation folder and the
// options, handed to the core, or the app started without installing it.
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/tabs.hpp"

class QQmlEngine;

namespace ui_core {
class WindowContext;
}

namespace ui_home {

// The platform's folder picker.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // The folder chosen, or none when the picker was cancelled (or could not open).
  virtual QFuture<std::optional<QString>> pick(const QString& title, const QString& start) = 0;
};

// Qt Quick's folder dialog in the window's engine, opened over the engine's window; without
// that module every pick is cancelled, and logged.
std::unique_ptr<FolderPicker> qml_folder_picker(QQmlEngine& engine);

// The path shown for the core's folder: a last component "corvella" in any case becomes
// the display name.
QString display_install_path(const QString& path, const QString& displayName);
// The core's defaults ("STARTMENUSHORTCUTS", "DESKTOPSHORTCUTS", "PRINTER").
struct InstallOptions {
  bool startMenu = true, desktopIcon = true, printer = false;
  bool operator==(const InstallOptions&) const = default;
};
InstallOptions install_defaults(const QString& json);
// " startmenu", " desktopicon", " printer" for the set flags, in that order.
QString install_options_text(const InstallOptions& o);

class InstallPageBody : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool startMenu READ startMenu NOTIFY changed)
  Q_PROPERTY(bool desktopIcon READ desktopIcon NOTIFY changed)
  Q_PROPERTY(bool printer READ printer NOTIFY changed)
  Q_PROPERTY(bool installing READ installing NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(QString path READ path NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(bool showPrinter MEMBER show_printer CONSTANT)
  Q_PROPERTY(bool showRunWithoutInstall MEMBER show_run_without_install CONSTANT)
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString pathLabel MEMBER path_label CONSTANT)
  Q_PROPERTY(QString changePathLabel MEMBER change_path_label CONSTANT)
  Q_PROPERTY(QString startMenuLabel MEMBER start_menu_label CONSTANT)
  Q_PROPERTY(QString desktopIconLabel MEMBER desktop_icon_label CONSTANT)
  Q_PROPERTY(QString printerLabel MEMBER printer_label CONSTANT)
  Q_PROPERTY(QString cancelLabel MEMBER cancel_label CONSTANT)
  Q_PROPERTY(QString installLabel MEMBER install_label CONSTANT)
  Q_PROPERTY(QString runWithoutInstallLabel MEMBER run_without_install_label CONSTANT)
 public:
  InstallPageBody(ui_core::WindowContext& w, FolderPicker& picker);

  bool startMenu() const { return options_.startMenu; }
  bool desktopIcon() const { return options_.desktopIcon; }
  bool printer() const { return options_.printer; }
  bool installing() const { return installing_; }
  bool enabled() const { return enabled_; }
  const QString& path() const { return path_; }
  const QString& status() const { return status_; }

  // The option rows: each inverts its flag while the page is enabled.
  Q_INVOKABLE void toggleStartMenu();
  Q_INVOKABLE void toggleDesktopIcon();
  Q_INVOKABLE void togglePrinter();
  Q_INVOKABLE void selectInstallPath();
  Q_INVOKABLE void install();
  Q_INVOKABLE void runWithoutInstall();
  // Cancel: the window closes.
  Q_INVOKABLE void cancel();
  // The window's close event.
  void onWindowClose();

  // Stops preventing the close and closes the window (the process ends with it).
  std::function<void()> closeWindow;

  bool show_printer = true, show_run_without_install = true;
  QString title, path_label, change_path_label, start_menu_label, desktop_icon_label,
      printer_label, cancel_label, install_label, run_without_install_label;

 signals:
  void changed();

 private:
  void toggle(bool InstallOptions::*flag);

  ui_core::WindowContext& w_;
  FolderPicker& picker_;
  InstallOptions options_;
  bool installing_ = false, enabled_ = true;
  QString path_, status_;
};

// The page: a main tab controller with the one "install" tab, the window's controller
// while the page lives.
class InstallPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* body READ body CONSTANT)
 public:
  InstallPage(ui_core::WindowContext& w, FolderPicker& picker);
  ~InstallPage() override;
  InstallPageBody* body() { return body_.get(); }

 private:
  ui_core::WindowContext& w_;
  std::unique_ptr<InstallPageBody> body_;
};

}  // namespace ui_home
