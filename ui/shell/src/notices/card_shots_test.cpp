// The previews, permission guide, notice cards, update and Wi-Fi views drawn in both
// themes; with QUILLON_UI_SCREENSHOTS=dir each is saved there as shell/<name>-<theme>.png
// for a person to look at.
#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQuickItem>

#include "recording_core.hpp"
#include "testing/testing.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/previews.hpp"
#include "ui_shell/notices.hpp"
#include "ui_shell/shell_module.hpp"
#include "ui_shell/update.hpp"
#include "ui_shell/wifi.hpp"
#include "window_fixture.hpp"

namespace ui_shell {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// A desktop of sorts: a gradient with two windows on it.
QImage fake_desktop() {
  QImage img(960, 540, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 960, 540);
  g.setColorAt(0, QColor(0x2b, 0x5f, 0x9e));
  g.setColorAt(1, QColor(0x8e, 0x44, 0xad));
  p.fillRect(img.rect(), g);
  p.fillRect(QRect(80, 60, 420, 280), QColor(0xf5, 0xf5, 0xf7));
  p.fillRect(QRect(80, 60, 420, 28), QColor(0xd1, 0xd1, 0xd6));
  p.fillRect(QRect(560, 180, 320, 240), QColor(0x1e, 0x1e, 0x1e));
  p.fillRect(QRect(0, 510, 960, 30), QColor(255, 255, 255, 80));
  return img;
}

struct CardShotsWindow {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<ui_core::testing::TestWindow> t;
  QString theme;
  std::vector<std::unique_ptr<QObject>> models;
  std::vector<std::unique_ptr<QQuickItem>> views;
  explicit CardShotsWindow(bool dark) : theme(dark ? "dark" : "light") {
    core.answers["mainGetLocalOption:theme"] = Value{theme.toStdString()};
    core.answers["mainGetAppNameSync"] = Value{std::string("Quillon")};
    core.answers["mainIsCanScreenRecording"] = Value{false};
    core.answers["mainIsProcessTrusted"] = Value{true};
    core.answers["mainIsCanInputMonitoring"] = Value{true};
    // The notices' texts as the app's translation table has them.
    core.answers["translate:install_daemon_tip"] = Value{std::string("To start with the system, install the system service.")};
    core.answers["translate:install_tip"] = Value{std::string("Install Quillon to start it with the system.")};
    core.answers["translate:config_input"] = Value{std::string(
        "To control your desktop remotely with the keyboard, grant Quillon the \"Input Monitoring\" permission.")};
    VqkUpdate::resetForTests();
    PermissionGuideCard::resetGuideOpenedForTests();
    register_shell_module();
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    EXPECT_TRUE(t->show());
  }
  ~CardShotsWindow() {
    t->w->dialogs().dismissAll();
    process_until([&] { return t->w->dialogs().tags().isEmpty(); });
    views.clear();
    models.clear();
    VqkUpdate::resetForTests();
    t.reset();
  }
  QQuickItem* place(const char* qml, QVariantMap props = {}) {
    QQmlComponent c(&t->w->engine());
    c.setData(qml, QUrl(QStringLiteral("qrc:/test/shot.qml")));
    auto* item = qobject_cast<QQuickItem*>(c.createWithInitialProperties(props));
    if (!item) {
      ADD_FAILURE() << c.errorString().toStdString();
      return nullptr;
    }
    item->setParentItem(t->view->property("page").value<QQuickItem*>());
    views.emplace_back(item);
    return item;
  }
  void clear() {
    t->w->dialogs().dismissAll();
    process_until([&] { return t->w->dialogs().tags().isEmpty(); });
    views.clear();
  }
  // Until the item named `name` is shown in full: a dialog's entrance (opacity and scale)
  // has played.
  void settle(const char* name) {
    QQuickItem* root = t->view->contentItem();
    EXPECT_TRUE(process_until([&] {
      for (QQuickItem* i : ui_core::testing::all_items(root)) {
        if (i->objectName() != QLatin1String(name) || !i->isVisible()) continue;
        double opacity = 1, scale = 1;
        for (QQuickItem* p = i; p; p = p->parentItem()) {
          opacity *= p->opacity();
          scale *= p->scale();
        }
        return opacity > 0.999 && std::abs(scale - 1) < 0.001;
      }
      return false;
    })) << name;
  }
  void shoot(const QString& name) {
    // Let animations and loaders settle: two frames after the layout.
    for (int i = 0; i < 3; ++i) {
      bool swapped = false;
      auto c = QObject::connect(t->view.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
      t->view->update();
      process_until([&] { return swapped; }, std::chrono::seconds(2));
      QObject::disconnect(c);
    }
    const QByteArray dir = qgetenv("QUILLON_UI_SCREENSHOTS");
    if (dir.isEmpty()) return;
    const QString out = QString::fromLocal8Bit(dir) + "/shell";
    QDir().mkpath(out);
    EXPECT_TRUE(t->view->grabWindow().save(out + "/" + name + "-" + theme + ".png"));
  }
};

constexpr const char* kShotPreviewsQml = R"qml(
import QtQuick
import Quillon.Core
Rectangle {
  width: 720; height: 480
  color: UiCore.theme.background
  Row {
    x: 24; y: 24; spacing: 24
    Repeater {
      model: [{"label": "peer 123 456 789 (stored)", "peer": "123456789"}, {"label": "peer 555 (no preview: fallback)", "peer": "555"}]
      delegate: Column {
        required property var modelData
        spacing: 8
        Rectangle {
          width: 320; height: 200; radius: 12; clip: true
          color: "transparent"; border.color: UiCore.theme.dialogBorder
          VqkDesktopPreview {
            anchors.fill: parent; anchors.margins: 1
            peerId: modelData.peer
            fallback: Component { Rectangle { color: "#8E8E93"; PlainText { anchors.centerIn: parent; text: "fallback cover"; color: "white" } } }
          }
        }
        PlainText { text: modelData.label; color: UiCore.theme.subText }
      }
    }
  }
  Column {
    x: 24; y: 270; spacing: 8
    Rectangle {
      width: 672; height: 160; radius: 12; clip: true; color: "transparent"
      VqkDesktopPreview { anchors.fill: parent; fallback: Component { Rectangle { color: "#C7C7CC" } } }
    }
    PlainText { text: "latest preview, fit cover (hero)"; color: UiCore.theme.subText }
  }
}
)qml";

constexpr const char* kShotNoticesQml = R"(
import QtQuick
import Quillon.Shell
Column {
  width: 720; spacing: 0
  property var cards: []
  Repeater { model: parent.cards; delegate: VqkNoticeCard { required property var modelData; model: modelData; width: 720 } }
}
)";

TEST(CardShots, PreviewsPermissionsNoticesUpdateAndWifi) {
  for (bool dark : {false, true}) {
    CardShotsWindow s(dark);
    ui_core::WindowContext& w = *s.t->w;

    ASSERT_TRUE(ui_core::DesktopPreviews::save_now(ui_core::DesktopPreviews::directory(), "123456789", fake_desktop()));
    QQuickItem* previews = s.place(kShotPreviewsQml);
    ASSERT_TRUE(previews);
    ASSERT_TRUE(process_until([&] {
      int shown = 0;
      for (QQuickItem* i : ui_core::testing::all_items(previews))
        if (auto* p = qobject_cast<ui_core::DesktopPreview*>(i)) shown += p->showing();
      return shown == 2;
    }));
    s.shoot("previews");
    s.clear();

    auto card = std::make_unique<PermissionGuideCard>(w);
    s.place("import QtQuick\nimport Quillon.Shell\nVqkPermissionGuideCard { width: 720 }",
            {{"card", QVariant::fromValue<QObject*>(card.get())}});
    s.clock.advance(0);  // the first frame: the guide opens
    ASSERT_TRUE(ui_core::testing::open_dialog_content<PermissionGuideBody>(w.dialogs()));
    s.settle("guideNote");
    s.shoot("permissions");
    s.clear();
    card.reset();

    auto notice = [&](NoticeCard::Keys keys, bool closable) {
      auto m = std::make_unique<NoticeCard>(w, std::move(keys), [] {}, closable ? std::function<void()>([] {}) : nullptr);
      QObject* o = m.get();
      s.models.push_back(std::move(m));
      return QVariant::fromValue(o);
    };
    QVariantList cards{
        notice({"", "install_daemon_tip", "Install", std::nullopt, std::nullopt}, false),
        notice({"", "install_tip", "Install", std::nullopt, std::nullopt}, false),
        notice({"Status", "There is a newer version of Quillon (9.9.9).", "Update", QStringLiteral("Changelog"),
                QStringLiteral("https://quillon.app/changelog/9.9.9")},
               true),
        notice({"Permissions", "config_input", "Configure", QStringLiteral("Help"), QStringLiteral("https://quillon.app/help")},
               false),
    };
    s.place(kShotNoticesQml, {{"cards", cards}});
    s.shoot("notices");
    s.clear();

    s.core.answers["mainGetCommon:vqk-update-check"] = Value{std::string(
        R"({"available": true, "version": "2.19.0", "notes": "Faster file transfer.\nFixes for the clipboard on reconnect.\nNew Wi-Fi low-latency option."})")};
    VqkUpdate& u = VqkUpdate::instance();
    u.start(w);
    ASSERT_TRUE(process_until([&] { return !u.checking() && u.available(); }));
    s.place(R"(
import QtQuick
import Quillon.Core
import Quillon.Shell
Rectangle {
  width: 720; height: 480; color: UiCore.theme.background
  property var update
  Column {
    x: 24; y: 24; width: 300; spacing: 16
    VqkVersionBadge { update: parent.parent.update; width: 200 }
    VqkUpdateRow { update: parent.parent.update; width: 300 }
    VqkUpdateDot { update: parent.parent.update; width: 28; height: 28
      Rectangle { width: 28; height: 28; radius: 6; color: UiCore.theme.dialogBorder } }
  }
}
)",
            {{"update", QVariant::fromValue<QObject*>(&u)}});
    u.showDialog(false);
    ASSERT_TRUE(ui_core::testing::open_dialog_content<UpdateDialogModel>(w.dialogs()));
    s.settle("updateNotes");
    s.shoot("update");
    s.clear();
    u.showDialog(true);
    ASSERT_TRUE(ui_core::testing::open_dialog_content<UpdateDialogModel>(w.dialogs()));
    s.settle("updateNotes");
    s.shoot("update-forced");
    s.clear();

    s.core.answers["mainGetCommon:vqk-wifi-status"] = Value{std::string(R"({"installed": true, "up": false})")};
    s.core.answers["mainGetOptionSync:vqk-wifi-low-latency"] = Value{std::string("Y")};
    // Two cards of one guard (on): the service there and AWDL paused, then missing.
    auto on = std::make_unique<WifiLatency>(w);
    s.clock.advance(0);
    ASSERT_TRUE(process_until([&] { return !on->busy(); }));
    s.core.answers["mainGetCommon:vqk-wifi-status"] = Value{std::string(R"({"installed": false, "up": null})")};
    auto off = std::make_unique<WifiLatency>(w);
    s.clock.advance(0);
    ASSERT_TRUE(process_until([&] { return !off->busy(); }));
    s.place(R"(
import QtQuick
import Quillon.Core
import Quillon.Shell
Rectangle {
  width: 720; height: 480; color: UiCore.theme.background
  property var a
  property var b
  Column { x: 24; y: 16; width: 672; spacing: 18
    VqkWifiLatency { card: parent.parent.a; width: 672 }
    VqkWifiLatency { card: parent.parent.b; width: 672 }
  }
}
)",
            {{"a", QVariant::fromValue<QObject*>(on.get())}, {"b", QVariant::fromValue<QObject*>(off.get())}});
    s.shoot("wifi");
    s.clear();
  }
}

}  // namespace
}  // namespace ui_shell
