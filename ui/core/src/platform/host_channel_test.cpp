#include <gtest/gtest.h>

#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

#include <functional>
#include <optional>
#include <vector>

#include "ui_core/services.hpp"
#include "ui_core_testing.hpp"

namespace ui_core {
namespace {

struct Grabbed {
  QGuiApplication& app = testing::gui_app();
  QtHostChannel host;
  QWindow window;
  std::vector<QPoint> deltas;
  QPoint centre;

  // `at`: the centre asked for, on the screen; none: the window's.
  bool engage(std::optional<QPoint> at = std::nullopt,
              std::optional<QPoint> expected = std::nullopt) {
    window.setGeometry(100, 80, 400, 300);
    window.show();
    window.requestActivate();
    if (!testing::process_until([&] { return QGuiApplication::focusWindow() == &window; },
                                std::chrono::seconds(10)))
      return false;
    host.set_call_handler([this](const QString& method, const QVariantMap& args) {
      if (method == QLatin1String("onMouseDelta"))
        deltas.emplace_back(args.value("dx").toInt(), args.value("dy").toInt());
    });
    centre = expected.value_or(window.mapToGlobal(QPoint(200, 150)));
    QVariantMap args;
    if (at) args = {{"x", at->x()}, {"y", at->y()}};
    return host.invoke("enableNativeRelativeMouseMode", args).result().toBool();
  }
  void move_to(QPoint global) {
    QMouseEvent ev(QEvent::MouseMove, QPointF(window.mapFromGlobal(global)), QPointF(global),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &ev);
  }
  bool blank_cursor() const {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c && c->shape() == Qt::BlankCursor;
  }
};

TEST(QtHostChannel, NativeRelativeModeReportsOffsetsFromTheCentreAndPutsThePointerBack) {
  Grabbed g;
  ASSERT_TRUE(g.engage());
  EXPECT_EQ(g.host.relative_mouse_window(), &g.window);
  EXPECT_TRUE(g.blank_cursor());
  EXPECT_EQ(QCursor::pos(), g.centre);
  g.move_to(g.centre + QPoint(5, -3));
  EXPECT_EQ(QCursor::pos(), g.centre);
  // The move the recentring itself causes reports nothing.
  g.move_to(g.centre);
  EXPECT_EQ(g.deltas, std::vector<QPoint>{QPoint(5, -3)});
  g.host.invoke("disableNativeRelativeMouseMode", {});
  EXPECT_EQ(g.host.relative_mouse_window(), nullptr);
  EXPECT_FALSE(g.blank_cursor());
  g.move_to(g.centre + QPoint(7, 7));
  EXPECT_EQ(g.deltas.size(), 1u);
}

TEST(QtHostChannel, ThePointerIsHeldAtTheCentreAskedForWhenItLiesInTheWindow) {
  struct Case {
    const char* name;
    QPoint at;  // relative to the window's top left on the screen
    std::optional<QPoint> held;
  };
  const Case cases[] = {{"inside", {30, 40}, QPoint(30, 40)}, {"outside", {30, 900}, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grabbed g;
    g.window.setGeometry(100, 80, 400, 300);
    const QPoint origin = g.window.mapToGlobal(QPoint(0, 0));
    ASSERT_TRUE(g.engage(origin + c.at, c.held ? std::optional(origin + *c.held) : std::nullopt));
    EXPECT_EQ(QCursor::pos(), g.centre);
    g.move_to(g.centre + QPoint(1, 2));
    EXPECT_EQ(g.deltas, std::vector<QPoint>{QPoint(1, 2)});
    EXPECT_EQ(QCursor::pos(), g.centre);
  }
}

TEST(QtHostChannel, LosingTheWindowReleasesTheGrabAndTheBlankCursor) {
  struct Case {
    const char* name;
    std::function<void(QWindow&)> lose;
  };
  const Case cases[] = {
      {"blur",
       [](QWindow& w) {
         QFocusEvent ev(QEvent::FocusOut);
         QCoreApplication::sendEvent(&w, &ev);
       }},
      {"minimise", [](QWindow& w) { w.showMinimized(); }},
      {"hide", [](QWindow& w) { w.hide(); }},
      {"close", [](QWindow& w) { w.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grabbed g;
    ASSERT_TRUE(g.engage());
    c.lose(g.window);
    EXPECT_TRUE(testing::process_until([&] { return g.host.relative_mouse_window() == nullptr; },
                                       std::chrono::seconds(5)));
    EXPECT_FALSE(g.blank_cursor());
    g.move_to(g.centre + QPoint(2, 2));
    EXPECT_TRUE(g.deltas.empty());
  }
}

TEST(QtHostChannel, NoFocusedWindowAnswersFalse) {
  testing::gui_app();
  QtHostChannel host;
  QWindow hidden;
  if (QGuiApplication::focusWindow()) GTEST_SKIP() << "a window of another test has the focus";
  EXPECT_FALSE(host.invoke("enableNativeRelativeMouseMode", {}).result().toBool());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// On a real X display (ui/testing/with-xvfb with QUILLON_UI_ON_DISPLAY=1): the X pointer
// that xdotool moves comes back to the window's centre while the mode is on, and no more
// once it is off.
std::optional<QPoint> x_pointer() {
  QProcess p;
  p.start("xdotool", {"getmouselocation"});
  if (!p.waitForFinished(5000)) return std::nullopt;
  const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).split(' ');
  if (parts.size() < 2) return std::nullopt;
  return QPoint(parts[0].section(':', 1).toInt(), parts[1].section(':', 1).toInt());
}

bool xdotool(const QStringList& args) {
  QProcess p;
  p.start("xdotool", args);
  return p.waitForFinished(5000) && p.exitCode() == 0;
}

TEST(QtHostChannel, OnAnXDisplayTheNativeModeKeepsThePointerAtTheCentreUntilReleased) {
  testing::gui_app();
  if (QGuiApplication::platformName() != QLatin1String("xcb") ||
      QStandardPaths::findExecutable("xdotool").isEmpty())
    GTEST_SKIP() << "needs an X display and xdotool";
  Grabbed g;
  ASSERT_TRUE(g.engage());
  const auto at_centre = [&] { return x_pointer() == g.centre; };
  ASSERT_TRUE(testing::process_until(at_centre, std::chrono::seconds(10)));
  ASSERT_TRUE(xdotool({"mousemove_relative", "--", "25", "10"}));
  ASSERT_TRUE(testing::process_until([&] { return !g.deltas.empty() && at_centre(); },
                                     std::chrono::seconds(10)));
  QPoint sum;
  for (const QPoint& d : g.deltas) sum += d;
  EXPECT_EQ(sum, QPoint(25, 10));

  g.host.invoke("disableNativeRelativeMouseMode", {});
  ASSERT_TRUE(xdotool({"mousemove_relative", "--", "25", "10"}));
  const QPoint moved = g.centre + QPoint(25, 10);
  EXPECT_TRUE(
      testing::process_until([&] { return x_pointer() == moved; }, std::chrono::seconds(10)));
  EXPECT_EQ(sum, QPoint(25, 10));
}

}  // namespace
}  // namespace ui_core
