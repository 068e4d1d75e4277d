#include "ui_home/install_page.hpp"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QWindow>

#include <nlohmann/json.hpp>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/value.hpp"
#include "log_target.hpp"
#include "ui_core/quick_dialogs.hpp"
#include "ui_core/window_context.hpp"

namespace ui_home {

namespace {

using ui_abi::Op;

constexpr const char* kFolderDialogQml = R"(
import QtQuick
import QtQuick.Dialogs
FolderDialog {}
)";

class QmlFolderPicker : public FolderPicker {
 public:
  explicit QmlFolderPicker(QQmlEngine& engine) : engine_(&engine) {}
  QFuture<std::optional<QString>> pick(const QString& title, const QString& start) override {
    if (!engine_) return QtFuture::makeReadyFuture(std::optional<QString>());
    const QVariantMap properties{{QStringLiteral("title"), title},
                                 {QStringLiteral("currentFolder"), QUrl::fromLocalFile(start)}};
    return ui_core::open_quick_dialog(*engine_, kFolderDialogQml, properties, "selectedFolder", "folder picker")
        .then([](const std::optional<QUrl>& folder) {
          return folder ? std::optional<QString>(folder->toLocalFile()) : std::nullopt;
        });
  }

 private:
  QPointer<QQmlEngine> engine_;
};

}  // namespace

std::unique_ptr<FolderPicker> qml_folder_picker(QQmlEngine& engine) {
  return std::make_unique<QmlFolderPicker>(engine);
}

QString display_install_path(const QString& path, const QString& displayName) {
  const QFileInfo info(path);
  if (info.fileName().toLower() != QLatin1String("corvella")) return path;
  return QDir(info.path()).filePath(displayName);
}

InstallOptions install_defaults(const QString& json) {
  InstallOptions o;
  auto parsed = jvq_common::json::parse_value(json.toStdString());
  if (!parsed || !parsed->is_object()) {
    JVQ_WARN(kLogTarget, "install options are not a JSON object; the defaults stay");
    return o;
  }
  auto is = [&](const char* key, const char* value) {
    auto it = parsed->find(key);
    return it != parsed->end() && it->is_string() && it->get<std::string>() == value;
  };
  o.startMenu = !is("STARTMENUSHORTCUTS", "0");
  o.desktopIcon = !is("DESKTOPSHORTCUTS", "0");
  o.printer = is("PRINTER", "1");
  return o;
}

QString install_options_text(const InstallOptions& o) {
  QString out;
  if (o.startMenu) out += QStringLiteral(" startmenu");
  if (o.desktopIcon) out += QStringLiteral(" desktopicon");
  if (o.printer) out += QStringLiteral(" printer");
  return out;
}

InstallPageBody::InstallPageBody(ui_core::WindowContext& w, FolderPicker& picker) : w_(w), picker_(picker) {
  auto tr = [&w](const QString& t) { return w.translate(t); };
  title = tr(QStringLiteral("Installation"));
  path_label = tr(QStringLiteral("Installation Path")) + QLatin1Char(':');
  change_path_label = tr(QStringLiteral("Change Path"));
  start_menu_label = tr(QStringLiteral("Create start menu shortcuts"));
  desktop_icon_label = tr(QStringLiteral("Create desktop icon"));
  printer_label = tr(QStringLiteral("Install {") + w.displayAppName() + QStringLiteral("} Printer"));
  cancel_label = tr(QStringLiteral("Cancel"));
  install_label = tr(QStringLiteral("Install"));
  run_without_install_label = tr(QStringLiteral("Run without install"));
  if (auto* impl = w.ffi().impl()) {
    options_ = install_defaults(
        bridge::call_guarded(Op::installInstallOptions, [&] { return impl->installInstallOptions(); }));
    path_ = display_install_path(
        bridge::call_guarded(Op::installInstallPath, [&] { return impl->installInstallPath(); }),
        w.displayAppName());
    show_printer = bridge::call_guarded(Op::mainGetBuildinOption, [&] {
                     return impl->mainGetBuildinOption(QStringLiteral("hide-remote-printer-settings"));
                   }) != QLatin1String("Y");
    show_run_without_install = !bridge::call_guarded(
        Op::installShowRunWithoutInstall, [&] { return impl->installShowRunWithoutInstall(); });
  }
}

void InstallPageBody::toggle(bool InstallOptions::*flag) {
  if (!enabled_) return;
  options_.*flag = !(options_.*flag);
  emit changed();
}

void InstallPageBody::toggleStartMenu() { toggle(&InstallOptions::startMenu); }
void InstallPageBody::toggleDesktopIcon() { toggle(&InstallOptions::desktopIcon); }
void InstallPageBody::togglePrinter() { toggle(&InstallOptions::printer); }

void InstallPageBody::selectInstallPath() {
  if (!enabled_) return;
  QPointer<InstallPageBody> self(this);
  picker_.pick(QString(), path_).then([self](std::optional<QString> folder) {
    if (!self || !folder) return;
    self->path_ = QDir(*folder).filePath(self->w_.displayAppName());
    emit self->changed();
  });
}

void InstallPageBody::install() {
  if (!enabled_) return;
  enabled_ = false;
  installing_ = true;
  status_.clear();
  emit changed();
  auto* impl = w_.ffi().impl();
  QFuture<void> f;
  if (impl)
    f = bridge::call_guarded(Op::installInstallMe,
                             [&] { return impl->installInstallMe(install_options_text(options_), path_); });
  auto failed = [this](const QString& why) {
    JVQ_WARN(kLogTarget, "installation not started: {}", why.toStdString());
    // The page comes back, so that the user can try again or leave.
    installing_ = false;
    enabled_ = true;
    status_ = w_.translate(QStringLiteral("Failed"));
    emit changed();
  };
  if (!f.isValid()) return failed(QStringLiteral("no core"));
  bridge::when_done(f, this, [] {}, [failed](const std::exception& e) { failed(QString::fromUtf8(e.what())); });
}

void InstallPageBody::runWithoutInstall() {
  if (!enabled_) return;
  if (auto* impl = w_.ffi().impl())
    bridge::call_guarded(Op::installRunWithoutInstall, [&] { return impl->installRunWithoutInstall(); });
}

void InstallPageBody::cancel() {
  if (enabled_ && closeWindow) closeWindow();
}

void InstallPageBody::onWindowClose() {
  if (closeWindow) closeWindow();
}

InstallPage::InstallPage(ui_core::WindowContext& w, FolderPicker& picker)
    : w_(w), body_(std::make_unique<InstallPageBody>(w, picker)) {
  auto tabs = std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::main, w.timers());
  ui_core::TabInfo tab;
  tab.key = QStringLiteral("install");
  tab.label = QStringLiteral("install");
  tab.closable = false;
  tab.page = body_.get();
  tabs->add(std::move(tab));
  w.set_tabs(std::move(tabs));
}

InstallPage::~InstallPage() { w_.set_tabs(nullptr); }

}  // namespace ui_home

