// The port-forward window over the stand-in core and its loopback peer: a rule added on
// the page carries TCP to an echo server on 127.0.0.1 and only from 127.0.0.1, a rule the
// core refuses shows as a toast and not as a rule, a deleted rule stops listening, and a
// window whose argument names no mode closes without a session.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "testing/tcp_echo.hpp"
#include "ui_core/widgets.hpp"
#include "ui_core/window_context.hpp"
#include "ui_forward/port_forward_page.hpp"
#include "ui_models/session.hpp"
#include "standin_run_testing.hpp"
#include "testing/testing.hpp"
#include "ui_core_testing.hpp"
#include "x_display_testing.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_app {
namespace {

using ui_core::testing::process_until;

struct ForwardWindowRun : testing::StandinAppRun {
  ForwardWindowRun() : StandinAppRun(R"({"peers": [{"id": "fw"}]})") {}
  void open(std::optional<bool> rdp) {
    ui_core::CorvellaMultiWindowManager::SessionArgs a;
    a.remoteId = "fw";
    a.isRDP = rdp;
    run->manager()->newSession(ui_core::WindowType::PortForward, "new_port_forward", a, true);
  }
  QQuickWindow* window() const {
    auto ids = run->manager()->findWindowsByType(ui_core::WindowType::PortForward);
    return ids.empty() ? nullptr : run->windows().window(ids.front());
  }
  ui_forward::PortForwardPage* page() const {
    QQuickWindow* w = window();
    if (!w) return nullptr;
    for (QQuickItem* item : ui_core::testing::all_items(w->contentItem()))
      if (item->objectName() == QLatin1String("portForwardPage"))
        return qobject_cast<ui_forward::PortForwardPage*>(item->property("page").value<QObject*>());
    return nullptr;
  }
};

QStringList toasts(ui_core::WindowContext& w) {
  QStringList out;
  for (QObject* o : w.toasts().entries()) out << o->property("text").toString();
  return out;
}

TEST(ForwardWindow, ARuleCarriesLoopbackTcpARefusedOneToastsAndADeletedOneStopsListening) {
  ForwardWindowRun s;
  quillon_testing::EchoServer echo;
  quillon_testing::HeldPort local;
  s.open(false);
  ui_forward::PortForwardPage* page = nullptr;
  ASSERT_TRUE(process_until([&] { return (page = s.page()) != nullptr; }));
  EXPECT_FALSE(page->rdp());
  EXPECT_TRUE(page->rules().empty());
  EXPECT_EQ(s.calls("session_add_sync"), 1);

  page->setLocalPort(QString::number(local.port()));
  page->setRemotePort(QString::number(echo.port()));
  page->add();
  ASSERT_TRUE(process_until([&] { return page->rules().size() == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(page->rules().front(), (ui_forward::PortForwardRule{local.port(), "localhost", echo.port()}));
  EXPECT_EQ(page->localPort(), "");
  std::string bytes(64 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 256);
  std::string back;
  // The listener opens once the session is up: a bounded wait for it.
  ASSERT_TRUE(process_until([&] { return (back = quillon_testing::round_trip(local.port(), "x")) == "x"; },
                            std::chrono::seconds(10)));
  EXPECT_TRUE(quillon_testing::round_trip(local.port(), bytes) == bytes) << "64 KiB back byte for byte";
  EXPECT_EQ(quillon_testing::round_trip(local.port(), "y", "127.0.0.2"), "") << "only this machine's 127.0.0.1";

  // A host the peer cannot reach: the core's refusal as a toast, the fields kept, no rule.
  quillon_testing::HeldPort other;
  page->setLocalPort(QString::number(other.port()));
  page->setRemoteHost("192.0.2.1");
  page->setRemotePort("80");
  const int reads = s.calls("main_get_peer_sync");
  page->add();
  ASSERT_TRUE(process_until([&] { return !toasts(page->ffi().window()).isEmpty(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(toasts(page->ffi().window()).front().contains("192.0.2.1"));
  EXPECT_EQ(page->remoteHost(), "192.0.2.1");
  EXPECT_EQ(page->localPort(), QString::number(other.port()));
  EXPECT_TRUE(process_until([&] { return s.calls("main_get_peer_sync") > reads; }));
  EXPECT_EQ(page->rules().size(), 1u);
  EXPECT_EQ(quillon_testing::round_trip(other.port(), "x"), "");
  // The whole window with its tab for a person (build/ui-screenshots/forward/).
  EXPECT_FALSE(page->ffi().window().translate("not_close_tcp_tip").startsWith("not_close"));
  ui_core::testing::save_screenshot(s.window(), "forward/window-with-a-rule");

  // The peer asked for again: no second session.
  s.open(false);
  process_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(s.calls("session_add_sync"), 1);

  // Deleted: the port is refused again.
  page->remove(local.port());
  ASSERT_TRUE(process_until([&] { return page->rules().empty(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(process_until([&] { return quillon_testing::round_trip(local.port(), "x").empty(); },
                            std::chrono::seconds(10)));
}

TEST(ForwardWindow, AWindowWhoseArgumentNamesNoModeClosesWithoutASession) {
  ForwardWindowRun s;
  s.open(std::nullopt);
  // The window came and went again.
  process_until([&] { return s.window() != nullptr; }, std::chrono::seconds(3));
  EXPECT_TRUE(process_until([&] { return !s.window() || !s.window()->isVisible(); }, std::chrono::seconds(5)));
  EXPECT_EQ(s.page(), nullptr);
  EXPECT_EQ(s.calls("session_add_sync"), 0);
}

// A person's walk on a real display: the local port typed (a leading 0 is not taken), the
// remote port typed, Add clicked; the rule carries TCP; the pointer on the rule shows its
// delete button, whose click removes it.
TEST(ForwardOnDisplay, ARuleTypedAndAddedWithTheMouseCarriesTcpAndItsDeleteRemovesIt) {
  using x_display::xdotool;
  if (!x_display::on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  ForwardWindowRun s;
  quillon_testing::EchoServer echo;
  quillon_testing::HeldPort local;
  s.open(false);
  ui_forward::PortForwardPage* page = nullptr;
  ASSERT_TRUE(process_until([&] { return (page = s.page()) != nullptr && s.window()->isExposed(); }));
  QQuickWindow* window = s.window();
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(window->winId())}));
  auto shown = [&](const QString& name) { return ui_core::testing::shown_item(window, name); };
  auto point_at = [&](QQuickItem* item) {
    const QPoint g = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    return xdotool({"mousemove", QString::number(g.x()), QString::number(g.y())});
  };
  auto click = [&](const QString& name) {
    QQuickItem* item = nullptr;
    return process_until([&] { return (item = shown(name)) != nullptr; }) && point_at(item) &&
           xdotool({"click", "1"});
  };
  ASSERT_TRUE(click("pfField:localPort"));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "0"}));
  process_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(page->localPort(), "") << "a port has no leading 0";
  ASSERT_TRUE(xdotool({"type", "--delay", "40", QString::number(local.port())}));
  ASSERT_TRUE(click("pfField:remotePort"));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", QString::number(echo.port())}));
  EXPECT_TRUE(process_until([&] { return page->remotePort() == QString::number(echo.port()); }));
  EXPECT_EQ(page->localPort(), QString::number(local.port()));
  ui_core::testing::save_screenshot(window, "forward/walk-typed");
  ASSERT_TRUE(click("pfAdd"));
  ASSERT_TRUE(process_until([&] { return page->rules().size() == 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(process_until([&] { return quillon_testing::round_trip(local.port(), "walk") == "walk"; },
                            std::chrono::seconds(10)));

  // The pointer on the rule: its delete button fades in and takes the click.
  const QString row = QString("pfRule:%1").arg(local.port());
  QQuickItem* rule = nullptr;
  ASSERT_TRUE(process_until([&] { return (rule = shown(row)) != nullptr; }));
  // Onto the row, then within it, as a hand moves.
  ASSERT_TRUE(point_at(rule));
  process_until([] { return false; }, std::chrono::seconds(1));
  {
    const QPoint g = rule->mapToGlobal(QPointF(rule->width() / 3, rule->height() / 2)).toPoint();
    ASSERT_TRUE(xdotool({"mousemove", QString::number(g.x()), QString::number(g.y())}));
  }
  QQuickItem* del = nullptr;
  ASSERT_TRUE(process_until([&] {
    for (QQuickItem* i : ui_core::testing::all_items(rule))
      if (i->objectName() == QLatin1String("pfDelete")) del = i;
    return del && del->opacity() == 1;
  })) << "hovered " << rule->property("hovered").toBool();
  ui_core::testing::save_screenshot(window, "forward/walk-hovered");
  ASSERT_TRUE(point_at(del));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(process_until([&] { return page->rules().empty(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(process_until([&] { return quillon_testing::round_trip(local.port(), "x").empty(); },
                            std::chrono::seconds(10)));
  ui_core::testing::save_screenshot(window, "forward/walk-deleted");
}

}  // namespace
}  // namespace ui_app
