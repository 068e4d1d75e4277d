// The gallery for a person, over the stand-in core in a temporary HOME, its texts
// translated as the app shows them: every message-box type, the loading dialog, a toast, the
// strength bars, a two-factor error, the icons and radio entries, the remote-block mask
// and the home page's and peer lists' small pieces, in the classic and the product look,
// light and dark. Run on a display (ui/testing/with-xvfb); each scene is saved with
// `import -window` as <dir>/<look>-<theme>/<scene>.png.
#include <QDir>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSysInfo>

#include <cmath>
#include <cstdio>
#include <functional>

#include "core_standin/standin.hpp"
#include "testing/testing.hpp"
#include "jvq_common/config/options.hpp"
#include "ui_core/common_widgets.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_models/user_model.hpp"
#include "gallery_shots.hpp"
#include "window_fixture.hpp"

// fontconfig keeps the configuration it parsed for the first text, and libdbus (the X
// platform's session bus) a buffer, until the process ends; Qt's GL batch renderer keeps
// a few nodes of the layers it drew (the toast's blur) past its own end. LeakSanitizer
// reports all three.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:QSGBatchRenderer::Renderer::"
         "nodeWasAdded\n";
}

namespace {

using namespace ui_core;
using testing::process_until;

constexpr const char* kFieldsQml = R"(
import QtQuick
import Quillon.Core
Column {
  property var weak; property var medium; property var strong; property var code; property var password
  x: 40; y: 40; spacing: 16
  PlainText { text: UiCore.tr("Password strength"); font.pixelSize: 17 }
  StrengthBars { model: weak }
  StrengthBars { model: medium }
  StrengthBars { model: strong }
  Item { width: 1; height: 12 }
  PlainText { text: UiCore.tr("2FA code"); font.pixelSize: 17 }
  CodeField { model: code }
  PasswordField { model: password; autoFocus: false }
}
)";

constexpr const char* kBlockQml = R"(
import QtQuick
import Quillon.Core
RemoteBlock {
  property var blockModel
  model: blockModel
  anchors.fill: parent
  Column {
    x: 40; y: 40; spacing: 12
    PlainText { text: "Quillon"; font.pixelSize: 28; font.bold: true }
    PlainText { text: "ID 123 456 789"; font.pixelSize: 18 }
    Rectangle { width: 200; height: 34; radius: 8; color: UiCore.theme.accent
      PlainText { anchors.centerIn: parent; text: "Connect"; color: "white" } }
    Row { spacing: 8
      Badge { count: 12 }
      PlainText { text: "unread messages" } }
  }
}
)";

// The icon, the platform images (plain, tinted, and an empty platform's empty box) and
// radio entries, one disabled.
constexpr const char* kAssetsQml = R"qml(
import QtQuick
import Quillon.Core
Column {
  x: 40; y: 40; spacing: 14
  property string choice: "b"
  Row { spacing: 16
    AppIcon { size: 64 }
    PlainText { anchors.verticalCenter: parent.verticalCenter; text: "Quillon"; font.pixelSize: 19 } }
  Row { spacing: 18
    Repeater { model: ["Mac OS", "Linux", "Android", "Windows", ""]
      Column { required property string modelData; spacing: 4
        Rectangle { width: 40; height: 40; radius: 6; color: UiCore.theme.card
          PlatformImage { anchors.centerIn: parent; platform: modelData; size: 32; color: UiCore.theme.text } }
        PlainText { text: modelData === "" ? "(none)" : modelData; font.pixelSize: 11 } } } }
  Row { spacing: 18
    Repeater { model: ["Mac OS", "Linux", "Android", "Windows"]
      PlatformImage { required property string modelData; platform: modelData; size: 24; color: UiCore.theme.accent } } }
  Column { width: 280
    RadioEntry { width: 280; title: "Direct connection"; value: "a"; groupValue: choice; onChanged: (v) => choice = v }
    RadioEntry { width: 280; title: "Through the relay"; value: "b"; groupValue: choice; onChanged: (v) => choice = v }
    RadioEntry { width: 280; title: "Not offered here"; value: "c"; groupValue: choice; enabled: false } }
}
)qml";

// The controls of the style: radios, a check box, switches, a button row, a tool tip and
// scroll bars in their three states (the vertical one held, the horizontal one hovered
// by policy, a third idle).
constexpr const char* kControlsQml = R"qml(
import QtQuick
import QtQuick.Controls
import Quillon.Core
Item {
  anchors.fill: parent
  property bool tips: false
  Column {
    x: 40; y: 30; spacing: 6
    PlainText { text: "Radios, check boxes, switches"; font.pixelSize: 17 }
    RadioButton { text: "Direct connection"; checked: true }
    RadioButton { text: "Through the relay" }
    RadioButton { text: "Not offered here"; enabled: false }
    CheckBox { text: "Remember the password"; checked: true }
    CheckBox { text: "Trust this device" }
    Switch { text: "Keep awake during sessions"; checked: true }
    Switch { text: "Show the remote cursor" }
    Row { spacing: 8
      Button { text: "Connect"; highlighted: true }
      Button { text: "Cancel" } }
    Item { width: 1; height: 30 }
    Rectangle { width: 160; height: 24; color: UiCore.theme.card
      PlainText { anchors.centerIn: parent; text: "has a tool tip" }
      ToolTip.text: "<b>Shown as typed</b>"; ToolTip.delay: 0; ToolTip.visible: tips }
  }
  Repeater {
    model: [{ x: 380, pressed: true }, { x: 540, pressed: false }]
    Rectangle {
      required property var modelData
      x: modelData.x; y: 30; width: 140; height: 220; color: UiCore.theme.card; clip: true
      Flickable {
        id: flick; anchors.fill: parent; contentWidth: 400; contentHeight: 900
        Column { Repeater { model: 40; PlainText { required property int index
          text: "Row " + (index + 1) + " of a long list"; font.pixelSize: 13 } } }
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; pressed: modelData.pressed }
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOn }
      }
    }
  }
}
)qml";

// A busy page for the toasts, so that the product capsule has something to blur.
constexpr const char* kBackdropQml = R"(
import QtQuick
import Quillon.Core
Item {
  anchors.fill: parent
  Repeater {
    model: 12
    Rectangle {
      required property int index
      y: index * 40; width: parent.width; height: 40
      color: ["#FF9500", "#2E7CF6", "#34C759", "#AF52DE"][index % 4]
      opacity: 0.55
      PlainText { x: 16 + (index % 3) * 60; anchors.verticalCenter: parent.verticalCenter
        text: "Quillon remote desktop - device 123 456 789 - session " + (index + 1)
        color: "white"; font.pixelSize: 16; font.bold: true }
    }
  }
}
)";

// The install card's button (as is and pressed), the turning refresh mark, the error
// banner, the powered-by line, the preset-password warning and the network-error view.
constexpr const char* kCommonQml = R"(
import QtQuick
import Quillon.Core
Column {
  property var install; property var pressedInstall; property var turner; property var banner
  property var powered; property var warning; property var user
  x: 30; y: 24; width: 660; spacing: 14
  Rectangle {
    width: 660; height: 64; radius: 10; color: "#2D6CDF"
    Row {
      x: 16; anchors.verticalCenter: parent.verticalCenter; spacing: 16
      FixedWidthButton { model: install }
      FixedWidthButton { model: pressedInstall }
      AnimatedRotation {
        model: turner; anchors.verticalCenter: parent.verticalCenter; width: 24; height: 24
        PlainText { anchors.centerIn: parent; text: "\u21bb"; color: "white"; font.pixelSize: 22 }
      }
    }
  }
  ErrorBanner { width: 660; model: banner }
  PoweredBy { model: powered }
  PresetPasswordWarning { width: 660; model: warning }
  Loader {
    width: 660
    Component.onCompleted: setSource("qrc:/ui_models/NetWorkErrorView.qml", { user: user, width: 660 })
  }
}
)";

struct Gallery {
  QString dir;
  int shots = 0, failures = 0;

  // All entry animations done, then one more frame drawn.
  void settle(testing::TestWindow& t) {
    process_until(
        [&] {
          for (QQuickItem* i : testing::all_items(t.view->contentItem())) {
            // Exactly 1: an elastic motion passes 1 before it settles there.
            for (const char* p : {"shown", "motion"}) {
              QVariant v = i->property(p);
              if (v.isValid() && std::abs(v.toDouble() - 1) > 1e-6) return false;
            }
          }
          return true;
        },
        std::chrono::seconds(5));
    bool swapped = false;
    auto c = QObject::connect(t.view.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
    t.view->update();
    process_until([&] { return swapped; }, std::chrono::seconds(5));
    QObject::disconnect(c);
  }

  void shoot(testing::TestWindow& t, const QString& sub, const QString& scene) {
    settle(t);
    QDir().mkpath(dir + "/" + sub);
    const QString file = dir + "/" + sub + "/" + scene + ".png";
    const int code =
        QProcess::execute("import", {"-window", QString::number(t.view->winId()), file});
    if (code != 0) {
      std::fprintf(stderr, "gallery: import of %s failed (%d)\n", qPrintable(file), code);
      ++failures;
    } else {
      ++shots;
    }
    // Every text filled in: no argument left in braces, no key shown as it is.
    for (const QString& fault : testing::shown_text_faults(t.view.get(), false, {QSysInfo::machineHostName()})) {
      std::fprintf(stderr, "gallery: %s (%s)\n", qPrintable(fault), qPrintable(file));
      ++failures;
    }
  }

  // A page of QML over the window's page; none, its errors printed and counted, when it
  // does not load.
  std::unique_ptr<QObject> mount(testing::TestWindow& t, const char* qml, const char* name,
                                 const QVariantMap& properties = {}) {
    QQmlComponent c(&t.w->engine());
    c.setData(qml, QUrl(QStringLiteral("qrc:/gallery/") + name + QStringLiteral(".qml")));
    // A component that did not load would crash createWithInitialProperties.
    std::unique_ptr<QObject> o(c.isReady() ? c.createWithInitialProperties(properties) : nullptr);
    if (auto* item = qobject_cast<QQuickItem*>(o.get())) {
      item->setParentItem(t.view->contentItem()->childItems().at(0));
      return o;
    }
    for (const auto& e : c.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
    ++failures;
    return nullptr;
  }

  // The login and elevation dialogs of a session, some with what a user typed.
  void login_scenes(testing::TestWindow& t, const QString& sub) {
    WindowContext& w = *t.w;
    OverlayDialogManager& m = w.dialogs();
    const QUuid session = QUuid::createUuid();
    // The newest dialog's content once it is a T (the password dialogs ask the core first).
    auto shown = [&]<class T>(T*) {
      T* found = nullptr;
      process_until(
          [&] {
            const QStringList tags = m.tags();
            found = tags.isEmpty() ? nullptr : qobject_cast<T*>(m.find(tags.back())->content());
            return found != nullptr;
          },
          std::chrono::seconds(5));
      if (!found) ++failures;
      return found;
    };
    enterPasswordDialog(w, session, m);
    if (auto* d = shown(static_cast<ConnectDialogModel*>(nullptr))) {
      d->passwordField()->text = "hunter2";
      emit d->passwordField()->changed();
      shoot(t, sub, "login-password");
    }
    m.dismissAll();
    enterUserLoginAndPasswordDialog(w, session, m);
    if (auto* d = shown(static_cast<ConnectDialogModel*>(nullptr))) {
      d->submit();  // no user name yet: its error shows
      shoot(t, sub, "login-os-account-empty-username");
    }
    m.dismissAll();
    enter2FaDialog(w, session, m);
    if (auto* d = shown(static_cast<TwoFaDialogModel*>(nullptr))) {
      d->codeField().setText("123456");
      shoot(t, sub, "login-2fa");
    }
    wrongPasswordDialog(w, session, m, "re-input-password", "Wrong Password",
                        "Do you want to enter again?");
    shoot(t, sub, "login-wrong-password");
    showWindowsSessionsDialog(
        w, "Multiple Windows sessions found", "Please select the session you want to connect to", m,
        session, R"j([{"sid":"1","name":"Console (alice)"},{"sid":"2","name":"<b>x</b>"}])j");
    shoot(t, sub, "login-windows-sessions");
    m.dismissAll();
    showOnBlockDialog(w, session, "on-uac", "Prompt", "Elevation is in progress.", m);
    shoot(t, sub, "elevation-on-block");
    showRequestElevationDialog(w, session, m);
    if (auto* d = shown(static_cast<RequestElevationModel*>(nullptr))) {
      shoot(t, sub, "elevation-request");
      d->setMethod("logon");
      d->setUsername("admin");
      d->submit();  // no password yet: its error shows
      shoot(t, sub, "elevation-request-account");
    }
    showWaitUacDialog(w, session, m, "wait-uac");
    shoot(t, sub, "elevation-wait-uac");
    m.dismissAll();
    showElevationError(w, session, "elevation-error", "Elevation Error", "Failed to elevate", m);
    shoot(t, sub, "elevation-error");
    m.dismissAll();
  }

  void run_look(bool product, bool dark) {
    // The look and theme are read when a window starts: stored before it.
    const QString sub = testing::store_look(product, dark);
    testing::TestWindow t;
    // A window not exposed in time (a loaded machine) gets one more try.
    if (!t.show() && !t.show()) {
      std::fprintf(stderr, "gallery: the %s %s window did not show\n",
                   product ? "product" : "classic", dark ? "dark" : "light");
      ++failures;
      return;
    }
    t.view->setTitle(QStringLiteral("Quillon gallery"));
    WindowContext& w = *t.w;
    OverlayDialogManager& m = w.dialogs();

    struct Box {
      const char* scene;
      const char* type;
      const char* title;
      const char* text;
      const char* link;
      int reconnect;  // 0: none
    };
    const Box boxes[] = {
        {"msgbox-error-reconnect", "error", "Connection Error",
         "Failed to connect: connection refused", "", 5},
        {"msgbox-re-input-password", "re-input-password", "Wrong Password",
         "Do you want to enter again?", "", 0},
        {"msgbox-success", "success", "Successful", "Connected, waiting for image...", "", 0},
        {"msgbox-connecting", "connecting", "Connecting...", "Connection in progress. Please wait.",
         "", 0},
        {"msgbox-info-close", "custom-nook-nocancel-hasclose-info", "Prompt",
         "The peer is restarting.", "", 0},
        {"msgbox-wait-uac", "wait-uac", "Prompt", "Please wait for confirmation of UAC...", "", 0},
        {"msgbox-on-uac", "on-uac", "Prompt", "Elevation is in progress.", "", 0},
        {"msgbox-restarting-link", "restarting", "Restarting remote device",
         "Read more at https://example.test/docs/restart. Then wait.",
         "https://example.test/docs/restart", 0},
        {"msgbox-insecure", "insecure-connection", "Insecure connection",
         "The connection is not encrypted. Continue?", "", 0},
        {"msgbox-html-shown-plain", "info", "<b>Not bold</b>",
         "<img src=\"http://127.0.0.1:9/x\"> <i>text</i> stays as typed", "", 0},
    };
    for (const Box& b : boxes) {
      MsgBoxArgs a;
      a.session = QUuid::createUuid();
      a.type = b.type;
      a.title = b.title;
      a.text = b.text;
      a.link = b.link;
      if (b.reconnect) {
        a.reconnect = [](OverlayDialogManager&, const QUuid&, bool) {};
        a.reconnectTimeout = b.reconnect;
      }
      msgBox(w, m, a);
      shoot(t, sub, b.scene);
      m.dismissAll();
    }
    m.showLoading("Connecting...");
    shoot(t, sub, "loading");
    m.dismissAll();
    login_scenes(t, sub);

    std::unique_ptr<QObject> backdrop = mount(t, kBackdropQml, "backdrop");
    w.showToast(product ? "Copied to clipboard" : "Copied");
    shoot(t, sub, "toast");
    if (product) {
      w.showToast("Failed to connect");
      shoot(t, sub, "toast-error");
    }
    // The toasts leave on their own clock; the next scenes are shot without them.
    process_until([&] { return w.toasts().entries().isEmpty(); }, std::chrono::seconds(10));
    backdrop.reset();

    auto tr = [&w](const QString& s) { return w.translate(s); };
    StrengthModel weak(tr, product), medium(tr, product), strong(tr, product);
    weak.setPassword("abc");
    medium.setPassword("Summer2024");
    strong.setPassword("v8#Lq2!zR0@pW9x&Tm4");
    CodeFieldModel code(CodeFieldModel::TwoFa, tr);
    code.setText("1234567");
    PasswordFieldModel password(tr);
    password.text = "hunter2";
    password.setErrorText(tr("Wrong Password"));
    std::unique_ptr<QObject> page =
        mount(t, kFieldsQml, "fields",
              {{"weak", QVariant::fromValue<QObject*>(&weak)},
               {"medium", QVariant::fromValue<QObject*>(&medium)},
               {"strong", QVariant::fromValue<QObject*>(&strong)},
               {"code", QVariant::fromValue<QObject*>(&code)},
               {"password", QVariant::fromValue<QObject*>(&password)}});
    if (page) shoot(t, sub, "strength-and-2fa-error");
    page.reset();

    std::unique_ptr<QObject> images = mount(t, kAssetsQml, "assets");
    if (images) shoot(t, sub, "icons-and-radios");
    images.reset();
    std::unique_ptr<QObject> controls = mount(t, kControlsQml, "controls");
    if (controls) {
      controls->setProperty("tips", true);  // a tool tip opens in the window it is in
      shoot(t, sub, "controls-radios-scrollbars");
    }
    controls.reset();
    images.reset();

    auto flag = std::make_shared<ObservableBool>(true);
    RemoteBlockModel block(flag, [](ObservableBool&) {});
    block.product = product;
    block.text = w.lt(QString::fromUtf8("正在被远程控制\n此处只能用本机的鼠标键盘操作"),
                      "Remote input is blocked here\nUse this computer's mouse and keyboard");
    std::unique_ptr<QObject> blocked =
        mount(t, kBlockQml, "block", {{"blockModel", QVariant::fromValue<QObject*>(&block)}});
    if (blocked) shoot(t, sub, "remote-block");
    blocked.reset();

    FixedWidthButton install(w.translate("Install"), {}), pressed_install(w.translate("Install"), {});
    pressed_install.pointerDown();
    AnimatedRotationWidget turner({}, {});
    ErrorBanner banner({},
                       std::make_shared<ObservableText>(
                           "Failed to load the address book: connection refused"),
                       std::make_shared<ObservableBool>(false), tr);
    PoweredBy powered(w);
    PresetPasswordWarning warning(w);
    process_until([&] { return warning.state() != "waiting"; }, std::chrono::seconds(5));
    auto& user = w.globalFFI()->model<ui_models::UserModel>(w);
    user.networkError.set("Failed to reach https://api.example.test: connection refused");
    std::unique_ptr<QObject> common =
        mount(t, kCommonQml, "common",
              {{"install", QVariant::fromValue<QObject*>(&install)},
               {"pressedInstall", QVariant::fromValue<QObject*>(&pressed_install)},
               {"turner", QVariant::fromValue<QObject*>(&turner)},
               {"banner", QVariant::fromValue<QObject*>(&banner)},
               {"powered", QVariant::fromValue<QObject*>(&powered)},
               {"warning", QVariant::fromValue<QObject*>(&warning)},
               {"user", QVariant::fromValue<QObject*>(&user)}});
    if (common) shoot(t, sub, "common-widgets");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_core_gallery <directory>\n");
    return 2;
  }
  qputenv("QUILLON_UI_ON_DISPLAY", "1");
  testing::gui_app();
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  // A build with a preset permanent password, which the warning names.
  jvq_common::config::insert_preset_setting("password", "preset-password");
  core_standin::StandinCore core{core_standin::Scenario{}};
  core.install();
  Gallery g{QString::fromLocal8Bit(argv[1])};
  for (bool product : {false, true})
    for (bool dark : {false, true}) g.run_look(product, dark);
  std::printf("gallery: %d shots in %s, %d failed\n", g.shots, argv[1], g.failures);
  return g.failures == 0 && g.shots > 0 ? 0 : 1;
}
