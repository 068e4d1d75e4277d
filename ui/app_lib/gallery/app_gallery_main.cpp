// The app's windows for a person: the main window (in the classic look also with its
// Settings tab), a session window with two tabs and its close question, a session window
// asking for its password, the connection-manager and the install window, in the classic and
// the product look, light and dark, English and Chinese (each shown text checked: filled in
// and in the window's language), over the stand-in core in a temporary HOME. Run on a
// display (ui/testing/with-xvfb); each window is saved with `import -window` as
// <dir>/<look>-<theme>/app-<scene>.png, a session page also as
// <dir>/session/<look>-<theme>/app-session-page.png, beside the session's Reconnect
// countdown, relay hint and waiting-for-image dialogs.
#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSysInfo>

#include <cstdio>

#include "bridge/frame_view.hpp"
#include "cm_session/cm_session_double.hpp"
#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "ui_cm/desktop_server_page.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_core/close_confirm.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "gallery_shots.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"

// fontconfig, libdbus and Qt's GL batch renderer keep allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:QSGBatchRenderer::Renderer::"
         "nodeWasAdded\n";
}

namespace {

using ui_core::testing::process_until;

struct Gallery {
  QString dir;
  core_standin::StandinCore* core = nullptr;
  // Puts a core of that role in place of the current one.
  std::function<void(app_core::ProcessRole)> set_role;
  int shots = 0, failures = 0;
  bool zh = false;

  // A word of the boxes looked for, as the look's language says it.
  QString said(const char* en, const char* in_zh) const { return QString::fromUtf8(zh ? in_zh : en); }

  void fail(const char* what, const QString& where) {
    std::fprintf(stderr, "app gallery: %s (%s)\n", what, qPrintable(where));
    ++failures;
  }

  // Shown, exposed, every item's entry played, one more frame drawn.
  bool settle(QQuickWindow* window) {
    if (!window || !process_until([&] { return window->isExposed(); }, std::chrono::seconds(10))) return false;
    process_until(
        [&] {
          for (QQuickItem* i : ui_core::testing::all_items(window->contentItem()))
            for (QQuickItem* p = i; p; p = p->parentItem())
              if (p->isVisible() && (p->opacity() < 1 && p->opacity() > 0)) return false;
          return true;
        },
        std::chrono::seconds(5));
    bool swapped = false;
    auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window->update();
    const bool drawn = process_until([&] { return swapped; }, std::chrono::seconds(5));
    QObject::disconnect(c);
    return drawn;
  }

  void shoot(QQuickWindow* window, const QString& sub, const QString& scene) {
    const QString file = dir + "/" + sub + "/app-" + scene + ".png";
    if (!settle(window)) return fail("window not shown", file);
    QDir().mkpath(dir + "/" + sub);
    const int code = QProcess::execute("import", {"-window", QString::number(window->winId()), file});
    if (code != 0) return fail("import failed", file);
    ++shots;
    // Every text of the window filled in, and in the window's language; the scenario's
    // peers, the host name they report (their tabs' labels), the device's name and the
    // recording folder below the temporary HOME (a path, shown as it is) are data.
    const QStringList data{QSysInfo::machineHostName(), "one", "two", "pw", "loopback", "/Applications/Quillon.app",
                           temporary_password(), QDir::homePath() + "/Movies/Quillon"};
    for (const QString& fault : ui_core::testing::shown_text_faults(window, sub.endsWith("-zh"), data))
      fail(qPrintable(fault), file);
  }

  // Runs `use` with a context of the gallery's own, beside the windows' (which read the
  // options when they start).
  template <class Use>
  static void with_own_context(Use use) {
    static ui_core::DesktopServices desktop;
    ui_core::WindowContext w(desktop.services(), QStringLiteral("main"), 0);
    w.init();
    use(w);
  }

  static void set_option(const QString& key, const QString& value) {
    with_own_context([&](ui_core::WindowContext& w) {
      QFuture<void> f = w.ffi().impl()->mainSetLocalOption(key, value);
      process_until([&] { return f.isFinished(); });
    });
  }

  // The one-time password the main window shows: random letters and digits, data rather
  // than words of a language.
  static QString temporary_password() {
    QString password;
    with_own_context([&](ui_core::WindowContext& w) {
      QFuture<QString> f = w.ffi().impl()->mainGetTemporaryPassword();
      process_until([&] { return f.isFinished(); });
      if (f.isFinished() && f.resultCount() > 0) password = f.result();
    });
    return password;
  }

  // The view of a dialog whose model is a `Model`.
  template <class Model>
  static QQuickItem* dialog_item(QQuickWindow* window) {
    for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
      if (qobject_cast<Model*>(item->property("model").value<QObject*>())) return item;
    return nullptr;
  }
  // The dialog has played its entry: it and its frames are fully shown, at their size.
  template <class Model>
  static bool dialog_shown(QQuickWindow* window) {
    QQuickItem* item = dialog_item<Model>(window);
    for (QQuickItem* i = item; i; i = i->parentItem())
      if (i->opacity() < 1 || i->scale() != 1) return false;
    return item != nullptr;
  }

  bool fault(const char* peer, const char* what) {
    const std::string line =
        std::string(R"({"cmd":"loopback","peer":")") + peer + R"(","fault":")" + what + "\"}";
    return core_standin::run_control_command(*core, line)["ok"] == true;
  }

  // The open message box of the window whose text or buttons name `word`, fully shown.
  static ui_core::MessageBoxModel* box_with(QQuickWindow* window, const QString& word) {
    if (!dialog_shown<ui_core::MessageBoxModel>(window)) return nullptr;
    for (QQuickItem* item : ui_core::testing::all_items(window->contentItem())) {
      auto* box = qobject_cast<ui_core::MessageBoxModel*>(item->property("model").value<QObject*>());
      if (!box) continue;
      if (box->text.contains(word, Qt::CaseInsensitive)) return box;
      for (QObject* o : box->buttons())
        if (qobject_cast<ui_core::DialogButtonModel*>(o)->label().contains(word, Qt::CaseInsensitive)) return box;
    }
    return nullptr;
  }

  // The selected tab's session ("two") dropped with its peer gone, then back without
  // pictures, then told to try the relay; its frames go on at the end.
  void shoot_session_dialogs(QQuickWindow* session, const QString& sub) {
    const QString where = "session/" + sub;
    constexpr auto kWait = std::chrono::seconds(15);
    if (!fault("two", "offline")) return fail("no offline fault", where);
    if (!process_until([&] { return box_with(session, said("Reconnect", "重连")) != nullptr; }, kWait))
      return fail("no Reconnect countdown", where);
    shoot(session, where, "reconnect-countdown");
    fault("two", "no-frames");
    fault("two", "online");
    if (!process_until([&] { return box_with(session, said("waiting for image", "等待画面")) != nullptr; }, kWait))
      return fail("no waiting-for-image dialog", where);
    shoot(session, where, "waiting-for-image");
    fault("two", "relay-hint");
    ui_core::MessageBoxModel* hint = nullptr;
    if (!process_until([&] { return (hint = box_with(session, said("Connect via relay", "通过中继连接"))) != nullptr; }, kWait))
      return fail("no relay hint", where);
    shoot(session, where, "relay-hint");
    fault("two", "frames");
    const auto buttons = hint->buttons();
    qobject_cast<ui_core::DialogButtonModel*>(buttons.back())->press();
    if (!process_until([&] { return !dialog_item<ui_core::MessageBoxModel>(session); }, kWait))
      fail("the session did not come back", where);
  }

  static QQuickItem* visible_item(QQuickWindow* window, const QString& name) {
    for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
      if (item->objectName() == name && item->isVisible()) return item;
    return nullptr;
  }

  void run_look(bool product, bool dark, bool zh) {
    set_option(QStringLiteral("vqk-classic-ui"), product ? QString() : QStringLiteral("Y"));
    set_option(QStringLiteral("theme"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
    set_option(QStringLiteral("lang"), zh ? QStringLiteral("zh-CN") : QStringLiteral("en"));
    this->zh = zh;
    const QString sub = QString(product ? "product" : "classic") + "-" + (dark ? "dark" : "light") + (zh ? "-zh" : "");
    {
      ui_app::AppRun run(ui_app::BootKind::Main, {});
      run.start();
      QQuickWindow* main = run.windows().window(0);
      shoot(main, sub, "main");
      if (!product) {
        QQuickItem* icon = nullptr;
        if (!process_until([&] { return (icon = visible_item(main, "settingsIcon")) != nullptr; }) ||
            !QMetaObject::invokeMethod(icon, "tapped") ||
            !process_until([&] { return visible_item(main, "tab:Settings") != nullptr; }))
          return fail("no Settings tab", sub);
        shoot(main, sub, "main-settings");
      }
      ui_core::CorvellaMultiWindowManager& manager = *run.manager();
      for (const char* peer : {"one", "two"}) {
        ui_core::CorvellaMultiWindowManager::SessionArgs a;
        a.remoteId = QString::fromLatin1(peer);
        manager.newRemoteDesktop(a, true);
        process_until([&] {
          auto ids = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop);
          return !ids.empty() && run.windows().bus().has_handler(ids.front());
        });
      }
      auto ids = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop);
      QQuickWindow* session = ids.empty() ? nullptr : run.windows().window(ids.front());
      if (!session) return fail("no session window", sub);
      // Both tabs in, the second one's first frame drawn.
      process_until([&] {
        QFuture<QJsonValue> f = run.windows().bus().call(0, ids.front(), QStringLiteral("get_remote_list"));
        process_until([&] { return f.isFinished(); }, std::chrono::seconds(5));
        return f.resultCount() > 0 && f.result().toString() == QLatin1String("one,two");
      });
      shoot(session, sub, "session-two-tabs");
      // The selected tab's session page with the peer's picture drawn, for the session
      // pages' own folder.
      if (!process_until([&] {
            for (QQuickItem* item : ui_core::testing::all_items(session->contentItem()))
              if (auto* view = qobject_cast<bridge::FrameView*>(item); view && view->isVisible() && view->frameCount() > 0)
                return true;
            return false;
          }, std::chrono::seconds(10)))
        return fail("no frame in the session page", sub);
      shoot(session, "session/" + sub, "session-page");
      shoot_session_dialogs(session, sub);
      session->close();  // the window manager's close button
      if (!process_until([&] { return dialog_shown<ui_core::CloseConfirmModel>(session); }, std::chrono::seconds(10)))
        return fail("no close question", sub);
      shoot(session, sub, "close-confirm");
      auto* confirm = qvariant_cast<ui_core::CloseConfirmModel*>(dialog_item<ui_core::CloseConfirmModel>(session)->property("model"));
      qobject_cast<ui_core::DialogButtonModel*>(confirm->buttons().at(0))->press();
      ui_core::CorvellaMultiWindowManager::SessionArgs locked;
      locked.remoteId = QStringLiteral("pw");
      manager.newRemoteDesktop(locked, false);
      QQuickWindow* asking = nullptr;
      if (!process_until([&] {
            for (std::int64_t id : manager.findWindowsByType(ui_core::WindowType::RemoteDesktop))
              if (QQuickWindow* w = run.windows().window(id); w && dialog_shown<ui_core::ConnectDialogModel>(w))
                asking = w;
            return asking != nullptr;
          }, std::chrono::seconds(10)))
        return fail("no password dialog", sub);
      shoot(asking, sub, "session-password");
    }
    {
      // The connection manager with a request: a core in its role and a session on its
      // channel (without one the window hides at its first tick).
      set_role(app_core::ProcessRole::ConnectionManager);
      {
        ui_app::AppRun run(ui_app::BootKind::ConnectionManager, {});
        run.start();
        std::unique_ptr<quillon_testing::CmSessionDouble> session;
        process_until(
            [&] {
              try {
                session = std::make_unique<quillon_testing::CmSessionDouble>(std::chrono::milliseconds(500));
              } catch (const std::exception&) {
              }
              return session != nullptr;
            },
            std::chrono::seconds(20));
        ipc::LoginNotice login;
        login.id = 1;
        login.peer_id = "one";
        login.name = "one";
        login.keyboard = login.clipboard = login.file = true;
        if (!session || !session->send(ipc::Data{ipc::data::Login{login}}) ||
            !process_until([&] { return run.cmPage() && run.cmPage()->card(1); }, std::chrono::seconds(20)))
          fail("no connection in the connection manager", sub);
        else
          shoot(run.windows().window(0), sub, "cm");
      }
      set_role(app_core::ProcessRole::Main);
    }
    {
      ui_app::AppRun run(ui_app::BootKind::Install, {"--install"});
      run.start();
      shoot(run.windows().window(0), sub, "install");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_app_gallery <directory>\n");
    return 2;
  }
  qputenv("QUILLON_UI_ON_DISPLAY", "1");
  qputenv("QML_DISABLE_DISK_CACHE", "1");
  ui_core::testing::gui_app();
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  auto scenario = core_standin::parse_scenario(R"({"peers": [
      {"id": "one", "displays": [{"width": 640, "height": 360}]},
      {"id": "two", "displays": [{"width": 640, "height": 360}]},
      {"id": "pw", "password": "gallery-pw", "displays": [{"width": 640, "height": 360}]}]})");
  if (!scenario) {
    std::fprintf(stderr, "app gallery: %s\n", scenario.error().message.c_str());
    return 1;
  }
  // The connection manager's channel below the gallery's own directory.
  quillon_testing::TempDir sockets;
  (void)jvq_common::config::set_ipc_socket_root(sockets.path().string());
  auto core = std::make_unique<core_standin::StandinCore>(*scenario);
  core->install();
  int shots = 0, failures = 0;
  {
    Gallery g{QString::fromLocal8Bit(argv[1]), core.get(), {}};
    g.set_role = [&](app_core::ProcessRole role) {
      core.reset();
      core = std::make_unique<core_standin::StandinCore>(*scenario, role);
      core->install();
      g.core = core.get();
    };
    for (bool product : {false, true})
      for (bool dark : {false, true})
        for (bool zh : {false, true}) g.run_look(product, dark, zh);
    shots = g.shots;
    failures = g.failures;
  }
  std::printf("app gallery: %d shots in %s, %d failed\n", shots, argv[1], failures);
  return failures == 0 && shots > 0 ? 0 : 1;
}
