#include "ui_app/settings_check.hpp"

#include <unistd.h>

#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cerrno>
#include <cstring>
#include <memory>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_app {

namespace {

constexpr const char* kMessageQml = R"(
import QtQuick
import QtQuick.Window
Window {
    id: root
    required property string heading
    required property string message
    required property string okText
    signal done()
    width: 480
    height: body.implicitHeight + 48
    minimumWidth: 320
    title: heading
    color: "#FFFFFF"
    onClosing: root.done()
    Column {
        id: body
        x: 24; y: 24
        width: root.width - 48
        spacing: 16
        focus: true
        Keys.onReturnPressed: root.done()
        Keys.onEnterPressed: root.done()
        Keys.onEscapePressed: root.done()
        Text {
            width: parent.width
            text: root.heading
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 16
            font.bold: true
            color: "#1C1C1E"
        }
        Text {
            objectName: "message"
            width: parent.width
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            font.pixelSize: 13
            color: "#3A3A3C"
        }
        Rectangle {
            anchors.right: parent.right
            width: Math.max(88, okLabel.implicitWidth + 32); height: 32; radius: 6
            color: okArea.pressed ? "#1F5FC4" : "#2E7CF6"
            Text { id: okLabel; anchors.centerIn: parent; text: root.okText; textFormat: Text.PlainText; color: "#FFFFFF"; font.pixelSize: 13 }
            MouseArea { id: okArea; anchors.fill: parent; onClicked: root.done() }
        }
    }
}
)";

}  // namespace

std::optional<SettingsProblem> check_settings_dir(const std::filesystem::path& dir) {
  if (dir.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return SettingsProblem{dir, ec.message(), true};
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return SettingsProblem{dir, std::strerror(errno), false};
  return std::nullopt;
}

StartupMessage settings_message(const SettingsProblem& p, bool zh) {
  struct Texts {
    const char *title_zh, *title_en, *text_zh, *text_en;
  };
  static constexpr Texts kNotSaved{
      "设置无法保存", "Settings are not saved",
      "无法写入设置目录 %1（%2）。Quillon 照常运行，但设置的修改只保留到它退出为止。",
      "The settings folder %1 cannot be written (%2). Quillon runs, but changes to its settings "
      "last only until it quits."};
  static constexpr Texts kCannotStart{
      "Quillon 无法启动", "Quillon cannot start",
      "Quillon 的设置保存在 %1，该目录无法使用（%2）。请让当前用户可以写入它，然后重新启动 "
      "Quillon。",
      "Quillon keeps its settings in %1, which cannot be used (%2). Make it writable for your "
      "user, then start Quillon again."};
  const Texts& t = p.fatal ? kCannotStart : kNotSaved;
  auto pick = [zh](const char* in_zh, const char* in_en) {
    return QString::fromUtf8(zh ? in_zh : in_en);
  };
  return {pick(t.title_zh, t.title_en),
          pick(t.text_zh, t.text_en)
              .arg(QString::fromStdString(p.dir.string()), QString::fromStdString(p.reason)),
          pick("确定", "OK")};
}

void show_startup_message(const StartupMessage& m) {
  QQmlEngine engine;
  QQmlComponent c(&engine);
  c.setData(kMessageQml, QUrl(QStringLiteral("qrc:/ui_app/startup_message.qml")));
  std::unique_ptr<QObject> window(
      c.isReady() ? c.createWithInitialProperties({{QStringLiteral("heading"), m.title},
                                                   {QStringLiteral("message"), m.text},
                                                   {QStringLiteral("okText"), m.ok}})
                  : nullptr);
  auto* w = qobject_cast<QQuickWindow*>(window.get());
  if (!w) {
    JVQ_ERROR(kLogTarget, "the start-up message could not be shown: {}",
              c.errorString().toStdString());
    return;
  }
  QEventLoop loop;
  QObject::connect(w, SIGNAL(done()), &loop, SLOT(quit()));
  w->show();
  w->requestActivate();
  loop.exec();
  w->hide();
}

}  // namespace ui_app
