#include <gtest/gtest.h>

#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <functional>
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

  bool engage() {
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
    centre = window.mapToGlobal(QPoint(200, 150));
    return host.invoke("enableNativeRelativeMouseMode", {}).result().toBool();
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

}  // namespace
}  // namespace ui_core
