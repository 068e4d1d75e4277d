#pragma once
// The connection-manager window for the tests: a "cm" window context whose container holds
// the server model and file log, the page over them and its view in a window; that window
// over the stand-in core in the connection manager's role with host sessions on its
// channel; and one connection's card over a recording core.
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "cm_session/cm_session_double.hpp"
#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "recording_core.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_cm/click_guard.hpp"
#include "ui_cm/cm_card.hpp"
#include "ui_cm/desktop_server_page.hpp"
#include "ui_core/timers.hpp"
#include "ui_models/cm_file_model.hpp"
#include "ui_models/server_model.hpp"
#include "ui_models/session.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_cm::testing {

using ui_core::testing::process_until;

struct CmView {
  ui_core::testing::RecordingServices services;
  ui_core::QtTimerFactory qt_timers;
  std::unique_ptr<ui_core::WindowContext> w;
  std::unique_ptr<DesktopServerPage> page;
  std::unique_ptr<QQuickWindow> view;
  std::unique_ptr<QQuickItem> root;

  explicit CmView(ui_core::TimerFactory* timers = nullptr) {
    ui_core::testing::gui_app();
    w = std::make_unique<ui_core::WindowContext>(services.with(timers ? *timers : qt_timers), QStringLiteral("cm"), 0);
    w->global_ffi_factory = ui_models::make_global_ffi;
    QFuture<void> started = w->init();
    process_until([&] { return started.isFinished(); });
  }
  ~CmView() {
    root.reset();
    page.reset();
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w.reset();
  }
  ui_models::ServerModel& server() { return w->globalFFI()->model<ui_models::ServerModel>(*w); }
  ui_models::CmFileModel& files() { return ui_models::CmFileModel::of(*w); }

  // The page made and shown at `size`; false when its view did not load.
  bool open(QSize size = QSize(300, 490)) {
    page = std::make_unique<DesktopServerPage>(*w, server(), &files());
    page->resizeWindow = [this](double width) {
      if (view) view->resize(static_cast<int>(width), view->height());
    };
    view = std::make_unique<QQuickWindow>();
    w->attachWindow(view.get());
    view->resize(size);
    QQmlComponent c(&w->engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Cm/DesktopServerPageView.qml")));
    QObject* o = c.isReady() ? c.createWithInitialProperties(
                                   {{QStringLiteral("page"), QVariant::fromValue<QObject*>(page.get())}})
                             : nullptr;
    root.reset(qobject_cast<QQuickItem*>(o));
    if (!root) {
      for (const auto& e : c.errors()) qWarning("%s", qPrintable(e.toString()));
      delete o;
      return false;
    }
    root->setParentItem(view->contentItem());
    root->setSize(size);
    QObject::connect(view.get(), &QWindow::widthChanged, root.get(), [this] { root->setWidth(view->width()); });
    QObject::connect(view.get(), &QWindow::heightChanged, root.get(), [this] { root->setHeight(view->height()); });
    view->show();
    return process_until([&] { return view->isExposed(); });
  }
  QQuickItem* shown(const QString& name) { return ui_core::testing::shown_item(view.get(), name); }
  bool click(const QString& name) {
    QQuickItem* item = nullptr;
    if (!process_until([&] { return (item = shown(name)) != nullptr; })) return false;
    ui_core::testing::click_item(view.get(), item);
    return true;
  }
};

// The window over the stand-in core in the connection manager's role, its sockets and HOME
// of its own, on fake time.
struct CmRun {
  quillon_testing::TempDir sockets, home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  ui_core::FakeTimerFactory timers;
  std::unique_ptr<CmView> v;
  int terminated = 0;

  explicit CmRun(core_standin::Scenario scenario = {}) {
    ui_core::testing::gui_app();
    EXPECT_TRUE(jvq_common::config::set_ipc_socket_root(sockets.path().string()));
    quillon_testing::reset_process_state_for_tests();
    core = std::make_unique<core_standin::StandinCore>(std::move(scenario), app_core::ProcessRole::ConnectionManager);
    core->install();
    v = std::make_unique<CmView>(&timers);
    EXPECT_TRUE(v->open());
    v->page->terminate = [this] { ++terminated; };
  }
  ~CmRun() {
    v.reset();
    quillon_testing::wait_for_background_stores();
    core.reset();
    (void)jvq_common::config::set_ipc_socket_root("/tmp");
  }
  // A session logged in, listed with its card.
  std::unique_ptr<quillon_testing::CmSessionDouble> login(const ipc::LoginNotice& n) {
    auto s = std::make_unique<quillon_testing::CmSessionDouble>();
    EXPECT_TRUE(s->send(ipc::Data{ipc::data::Login{n}}));
    EXPECT_TRUE(process_until([&] { return v->page->card(n.id) != nullptr; })) << n.id;
    // The card's first frame.
    timers.advance(0);
    return s;
  }
  // How many of the session's answers are of `kind`.
  static std::size_t count(quillon_testing::CmSessionDouble& s, std::string_view kind) {
    std::size_t n = 0;
    for (const ipc::Data& d : s.answers()) n += ipc::data_variant_name(d) == kind;
    return n;
  }
};

// One connection's card in a "cm" window over a recording core, its click guard taking
// every click for this computer's. `open` makes the window once the core's answers are set.
struct CardRig {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory timers;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<ui_models::ServerModel> server;
  std::unique_ptr<ClickGuard> guard;
  std::unique_ptr<ui_models::Client> client;
  std::unique_ptr<CmCardModel> card;

  void open(bool show = false) {
    t = std::make_unique<ui_core::testing::TestWindow>("cm", 0, &timers);
    if (show) {
      EXPECT_TRUE(t->show());
    }
    server = std::make_unique<ui_models::ServerModel>(*t->w);
    guard = std::make_unique<ClickGuard>(*t->w);
    guard->allowRemote = [] { return true; };
  }
  ~CardRig() {
    card.reset();
    client.reset();
    guard.reset();
    server.reset();
    t.reset();
  }
  CmCardModel& makeCard(ui_models::ClientFields f, CardEnv env = {}) {
    card.reset();
    client = std::make_unique<ui_models::Client>(std::move(f));
    card = std::make_unique<CmCardModel>(*t->w, *server, *client, *guard, std::move(env));
    return *card;
  }
  // The panel's rows, each its buttons' keys joined by ",", rows by "|".
  QString rows() const {
    QStringList out;
    for (const QVariant& row : card->buttonRows()) {
      QStringList keys;
      for (const QVariant& b : row.toList()) keys << b.toMap().value("key").toString();
      out << keys.join(',');
    }
    return out.join('|');
  }
};

}  // namespace ui_cm::testing
