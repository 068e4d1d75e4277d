// The pointer region over a session with a loopback peer, offscreen: real Qt mouse, key,
// wheel and gesture events reach the stand-in core's call log in the peer's words, and
// once the peer withdraws the keyboard nothing more that drives it is called.
#include <gtest/gtest.h>

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include "core_standin/standin.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_models/pointer_region.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

using ui_core::testing::process_until;

constexpr const char* kPeer = R"({"peers": [{"id": "one", "displays": [{"width": 640, "height": 360}]}]})";
constexpr const char* kInputOps[] = {"session_send_mouse", "session_send_pointer",
                                     "session_handle_ui_key_event", "session_input_key"};

struct Loopback {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::shared_ptr<FFI> ffi;
  std::unique_ptr<QQuickWindow> owned_view;
  QQuickWindow& view;
  PointerRegion* region = nullptr;

  Loopback() : owned_view((ui_core::testing::gui_app(), std::make_unique<QQuickWindow>())), view(*owned_view) {
    quillon_testing::reset_process_state_for_tests();
    auto scenario = core_standin::parse_scenario(kPeer);
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 3);
    ffi = std::make_shared<FFI>(*t->w);
    ffi->start(StartArgs{.id = "one"});
    EXPECT_TRUE(process_until([&] { return !ffi->ffiModel()->pi.displays.empty(); }));
    region = new PointerRegion(view.contentItem());
    region->setSize(QSizeF(640, 360));
    region->setInputModel(ffi->inputModel());
    view.resize(640, 360);
    view.show();
    EXPECT_TRUE(process_until([&] { return view.isExposed(); }));
  }
  ~Loopback() {
    view.close();
    delete region;
    owned_view.reset();
    ffi->close();
    ffi->finishClose();
    ffi.reset();
    t.reset();
    core.reset();
  }
  // The arguments of every input call so far, "op: args".
  std::vector<std::string> input_calls() const {
    std::vector<std::string> out;
    for (const auto& e : core->calls().entries())
      for (const char* op : kInputOps)
        if (e.op == op) out.push_back(e.op + ": " + e.args);
    return out;
  }
  bool wait_calls(std::size_t n) {
    return process_until([&] { return input_calls().size() >= n; });
  }
  nlohmann::json control(const std::string& fault) {
    return core_standin::run_control_command(
        *core, R"({"cmd":"loopback","peer":"one","fault":")" + fault + "\"}");
  }
  void wheel(QPointF delta, Qt::ScrollPhase phase, bool pixels) {
    const QPointF at(200, 100);
    QWheelEvent e(at, view.mapToGlobal(at), pixels ? delta.toPoint() : QPoint(),
                  pixels ? QPoint() : delta.toPoint(), Qt::NoButton, Qt::NoModifier, phase, false);
    QCoreApplication::sendEvent(region, &e);
  }
  void zoom(Qt::NativeGestureType type, double value) {
    static const QPointingDevice pad("pad", 7, QInputDevice::DeviceType::TouchPad,
                                     QPointingDevice::PointerType::Finger,
                                     QInputDevice::Capability::Position, 2, 0);
    const QPointF at(200, 100);
    QNativeGestureEvent e(type, &pad, 2, at, at, view.mapToGlobal(at), value, QPointF(), 0);
    QCoreApplication::sendEvent(region, &e);
  }
};

bool has(const std::vector<std::string>& calls, const std::string& part) {
  for (const auto& c : calls)
    if (c.find(part) != std::string::npos) return true;
  return false;
}

TEST(PointerRegionOffscreen, MouseKeysWheelAndPinchReachThePeerUntilTheKeyboardIsWithdrawn) {
  Loopback s;
  QTest::mouseMove(&s.view, QPoint(100, 50));
  QTest::mousePress(&s.view, Qt::LeftButton, {}, QPoint(100, 50));
  QTest::mouseMove(&s.view, QPoint(120, 60));
  QTest::mouseRelease(&s.view, Qt::LeftButton, {}, QPoint(120, 60));
  QTest::mouseClick(&s.view, Qt::RightButton, {}, QPoint(130, 70));
  ASSERT_TRUE(s.wait_calls(5));
  QTest::keyClick(&s.view, Qt::Key_A);
  s.wheel(QPointF(0, 120), Qt::NoScrollPhase, false);  // one step away from the user
  s.wheel({}, Qt::ScrollBegin, true);
  s.wheel(QPointF(0, 40), Qt::ScrollUpdate, true);
  s.wheel({}, Qt::ScrollEnd, true);
  s.zoom(Qt::BeginNativeGesture, 0);
  s.zoom(Qt::ZoomNativeGesture, 0.05);
  s.zoom(Qt::ZoomNativeGesture, std::numeric_limits<double>::infinity());
  s.zoom(Qt::EndNativeGesture, 0);
  ASSERT_TRUE(process_until([&] { return has(s.input_calls(), R"("t":"scale","v":0})"); }))
      << ::testing::PrintToString(s.input_calls());
  const auto calls = s.input_calls();
  for (const char* part :
       // Where on the peer's display is the mapping table's business; here each kind arrives.
       {R"("buttons":"","type":"")", R"("buttons":"left","type":"down")", R"("buttons":"left","type":"")",
        R"("buttons":"left","type":"up")", R"("buttons":"right","type":"down")",
        R"("buttons":"right","type":"up")", R"("type": "wheel", "x": "0", "y": "1")",
        R"("type": "trackpad", "x": "0", "y": ")", R"("t":"scale","v":50)"})
    EXPECT_TRUE(has(calls, part)) << part << "\n" << ::testing::PrintToString(calls);
  EXPECT_TRUE(has(calls, "session_handle_ui_key_event")) << ::testing::PrintToString(calls);

  // A second button during a drag: Qt's press carries both, the peer hears of the right
  // one alone, and the drag goes on with the left.
  const std::size_t dragged = s.input_calls().size();
  QTest::mousePress(&s.view, Qt::LeftButton, {}, QPoint(300, 150));
  QTest::mousePress(&s.view, Qt::RightButton, {}, QPoint(300, 150));
  QTest::mouseRelease(&s.view, Qt::RightButton, {}, QPoint(300, 150));
  QTest::mouseRelease(&s.view, Qt::LeftButton, {}, QPoint(300, 150));
  ASSERT_TRUE(s.wait_calls(dragged + 4));
  std::vector<std::string> order;
  const auto all = s.input_calls();
  for (std::size_t i = dragged; i < all.size(); ++i)
    for (const char* m : {R"("buttons":"left","type":"down")", R"("buttons":"right","type":"down")",
                          R"("buttons":"right","type":"up")", R"("buttons":"left","type":"up")"})
      if (all[i].find(m) != std::string::npos) order.push_back(m);
  EXPECT_EQ(order, (std::vector<std::string>{R"("buttons":"left","type":"down")",
                                             R"("buttons":"right","type":"down")",
                                             R"("buttons":"right","type":"up")",
                                             R"("buttons":"left","type":"up")"}))
      << ::testing::PrintToString(all);

  ASSERT_EQ(s.control("keyboard-off").value("ok", false), true);
  ASSERT_TRUE(process_until([&] { return !s.ffi->ffiModel()->keyboard(); }));
  const std::size_t before = s.input_calls().size();
  QTest::mouseMove(&s.view, QPoint(300, 200));
  QTest::mouseClick(&s.view, Qt::LeftButton, {}, QPoint(300, 200));
  QTest::keyPress(&s.view, Qt::Key_B);
  s.wheel(QPointF(0, -120), Qt::NoScrollPhase, false);
  s.wheel({}, Qt::ScrollBegin, true);
  s.wheel(QPointF(9, 0), Qt::ScrollUpdate, true);
  s.zoom(Qt::ZoomNativeGesture, 0.5);
  // A call through no gate, after the events: once it is logged, so is anything before it.
  auto markers = [&] {
    std::size_t n = 0;
    for (const auto& e : s.core->calls().entries()) n += e.op == "session_get_keyboard_mode";
    return n;
  };
  const std::size_t marked = markers();
  s.ffi->inputModel()->updateKeyboardMode();
  ASSERT_TRUE(process_until([&] { return markers() > marked; }));
  EXPECT_EQ(s.input_calls().size(), before) << ::testing::PrintToString(s.input_calls());
  EXPECT_EQ(s.control("keyboard-on").value("refused_input", -1), 0);
}

}  // namespace
}  // namespace ui_models
