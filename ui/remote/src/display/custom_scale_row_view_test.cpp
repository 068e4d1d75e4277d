// The custom scale row drawn in a window with the window's real timers: a drag of the
// slider, as a person's mouse does it, stores the percent once, 300 ms after the drag
// stops. On an X display (QUILLON_UI_ON_DISPLAY) xdotool moves the X pointer; elsewhere the
// window gets the same mouse events. Then the row for a person in both looks and themes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "recording_core.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/custom_scale_controls.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using namespace std::chrono_literals;
using ui_core::testing::process_until;

constexpr const char* kRow = R"(
import QtQuick
import Quillon.Core
import Quillon.Remote
Rectangle {
  property alias controls: row.controls
  width: 300; height: 60
  color: UiCore.theme.dialogBackground
  CustomScaleRow { id: row; x: 20; y: 12; width: 260 }
}
)";

bool onXDisplay() {
  return qEnvironmentVariableIsSet("QUILLON_UI_ON_DISPLAY") &&
         QGuiApplication::platformName() == QLatin1String("xcb");
}

bool xdotool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  return p.waitForFinished(10'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct RowWindow {
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t{"remote", 4};
  std::unique_ptr<ui_models::FFI> ffi;
  std::unique_ptr<CustomScaleControls> controls;
  std::unique_ptr<QQuickItem> row;

  ::testing::AssertionResult open(bool product = false, bool dark = false) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
    core.answers["sessionGetViewStyle"] = ui_abi::Value{std::string("custom")};
    if (!t.show()) return ::testing::AssertionFailure() << "no window";
    t.w->theme().setDark(dark);
    ffi = std::make_unique<ui_models::FFI>(*t.w);
    controls = std::make_unique<CustomScaleControls>(*ffi);
    controls->readStored();
    QQmlComponent c(&t.w->engine());
    c.setData(kRow, QUrl(QStringLiteral("qrc:/test/row.qml")));
    row.reset(qobject_cast<QQuickItem*>(c.create()));
    if (!row) return ::testing::AssertionFailure() << c.errorString().toStdString();
    row->setProperty("controls", QVariant::fromValue<QObject*>(controls.get()));
    row->setParentItem(qvariant_cast<QQuickItem*>(t.view->property("page")));
    if (!process_until([&] { return slider() && slider()->width() > 0; }))
      return ::testing::AssertionFailure() << "no slider";
    return ::testing::AssertionSuccess();
  }
  ~RowWindow() {
    row.reset();
    controls.reset();
    ffi.reset();
  }
  QQuickItem* slider() { return ui_core::testing::shown_item(t.view.get(), "customScaleSlider"); }
  // The slider's track at position `pos`, in window coordinates.
  QPoint at(double pos) {
    QQuickItem* s = slider();
    const double left = s->property("leftPadding").toDouble() + 26;
    const double span = s->property("availableWidth").toDouble() - 52;
    return s->mapToScene(QPointF(left + pos * span, s->height() / 2)).toPoint();
  }
  std::size_t stores() { return core.calls_of("sessionSetUiOption").size(); }
};

TEST(CustomScaleRowOnDisplay, ADragStoresOnce300msAfterItStops) {
  RowWindow r;
  ASSERT_TRUE(r.open());
  ASSERT_TRUE(process_until([&] { return !r.core.calls_of("sessionGetUiOption").empty(); }));
  const std::vector<double> path{1.0 / 3, 0.4, 0.5, 0.6, 0.7};
  // Since the slider last moved.
  QElapsedTimer since_move;
  double last_pos = r.controls->sliderPosition();
  QObject::connect(r.controls.get(), &CustomScaleControls::changed, [&] {
    if (r.controls->sliderPosition() == last_pos) return;
    last_pos = r.controls->sliderPosition();
    since_move.start();
  });
  if (onXDisplay()) {
    auto move = [&](double pos) {
      const QPoint p = r.t.view->mapToGlobal(r.at(pos));
      return xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
    };
    ASSERT_TRUE(move(path.front()));
    QTest::qWait(40);
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    for (double pos : path) {
      ASSERT_TRUE(move(pos));
      QTest::qWait(40);
    }
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
  } else {
    QTest::mousePress(r.t.view.get(), Qt::LeftButton, {}, r.at(path.front()));
    for (double pos : path) {
      QTest::mouseMove(r.t.view.get(), r.at(pos), 40);
    }
    QTest::mouseRelease(r.t.view.get(), Qt::LeftButton, {}, r.at(path.back()));
  }
  ASSERT_TRUE(process_until([&] { return r.controls->scaleValue() > 100; }, 5s));
  ASSERT_TRUE(process_until([&] { return r.stores() > 0; }, 5s));
  // The store waits for the rest after the last move, then comes once.
  EXPECT_GE(since_move.elapsed(), 280);  // a coarse timer may fire 5 % early
  QTest::qWait(600);
  ASSERT_EQ(r.stores(), 1u);
  EXPECT_EQ(r.core.calls_of("sessionSetUiOption")[0].text(2),
            std::to_string(r.controls->scaleValue()));
  EXPECT_NEAR(r.controls->sliderPosition(), 0.7, 0.02);
}

TEST(CustomScaleRowShots, InBothLooksAndThemes) {
  for (bool product : {false, true})
    for (bool dark : {false, true}) {
      SCOPED_TRACE(std::to_string(product) + std::to_string(dark));
      RowWindow r;
      ASSERT_TRUE(r.open(product, dark));
      r.controls->nudgeScale(+25);
      QTest::qWait(50);
      ui_core::testing::save_screenshot(
          r.t.view.get(), QStringLiteral("menus/custom-scale-row-%1-%2")
                              .arg(product ? "product" : "classic", dark ? "dark" : "light"));
    }
}

}  // namespace
}  // namespace ui_remote
