// The custom scale row over a recording core on a fake clock: the slider's mapping and snap,
// when a percent is stored (300 ms after the last change, from the stored one, also when the
// row goes), the view style switched to "custom", and a first read that lands late.
#include "ui_remote/custom_scale_controls.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "recording_core.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

TEST(CustomScaleMapping, ThirdsOfTheTrackAndTheSnapAtOneHundred) {
  struct Case {
    double pos;
    int percent;
    double snapped;
  } cases[] = {
      {0, 5, 0},           {1, 1000, 1},          {-0.2, 5, 0},
      {1.5, 1000, 1},      {331.0 / 995, 100, 1.0 / 3}, {1.0 / 3 + 0.0059, 100, 1.0 / 3},
      {1.0 / 3 + 0.0061, 108, 1.0 / 3 + 0.0061}, {1.0 / 6, 53, 1.0 / 6}, {2.0 / 3, 550, 2.0 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(snapNormalizedPos(c.pos), c.snapped);
    EXPECT_EQ(mapPosToPercent(snapNormalizedPos(c.pos)), c.percent);
  }
  struct Back {
    int percent;
    double pos;
  } backs[] = {{5, 0}, {100, 1.0 / 3}, {1000, 1}, {1, 0}, {5000, 1}, {550, 2.0 / 3}};
  for (const Back& b : backs) EXPECT_DOUBLE_EQ(mapPercentToPos(b.percent), b.pos) << b.percent;
  for (int p = 5; p <= 1000; ++p) ASSERT_EQ(mapPosToPercent(mapPercentToPos(p)), p);
}

// Holds the stored-percent reads until the test lets them land.
struct ScaleCore : ui_core::testing::RecordingCore {
  std::optional<std::string> stored;
  std::deque<std::int64_t> reads;
  void on_async(std::int64_t port, core_abi::Call call) override {
    if (std::string(call.spec().method) != "sessionGetUiOption")
      return RecordingCore::on_async(port, std::move(call));
    seen.push_back({call.window, "sessionGetUiOption", call.args});
    reads.push_back(port);
  }
  void land() {
    while (!reads.empty()) {
      core_abi::post_ok(reads.front(), stored ? ui_abi::Value{*stored} : ui_abi::Value{});
      reads.pop_front();
    }
  }
  std::vector<std::string> storedPercents() const {
    std::vector<std::string> out;
    for (const auto& c : calls_of("sessionSetUiOption")) {
      EXPECT_EQ(c.text(1), "custom_scale_percent");
      out.push_back(c.text(2));
    }
    return out;
  }
};

struct CustomScale : ::testing::Test {
  ScaleCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t =
      std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
  std::shared_ptr<ui_models::FFI> ffi = std::make_shared<ui_models::FFI>(*t->w);
  std::vector<int> heard;
  std::unique_ptr<CustomScaleControls> row;

  void SetUp() override { core.answers["sessionGetViewStyle"] = ui_abi::Value{std::string("original")}; }
  void TearDown() override {
    row.reset();
    ffi.reset();
    t.reset();
  }
  void show(std::optional<std::string> stored) {
    core.stored = std::move(stored);
    row = std::make_unique<CustomScaleControls>(*ffi, [this](int p) { heard.push_back(p); });
    row->readStored();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};

TEST_F(CustomScale, ADragStoresOnce300msAfterItStopsAndSwitchesToCustom) {
  show("250");
  core.land();
  ASSERT_TRUE(process_until([&] { return row->scaleValue() == 250; }));
  EXPECT_DOUBLE_EQ(row->sliderPosition(), mapPercentToPos(250));
  for (int p : {325, 400, 475, 550}) {
    row->onSliderChanged(mapPercentToPos(p));
    clock.advance(200);
  }
  EXPECT_TRUE(core.storedPercents().empty());
  clock.advance(100);
  ASSERT_TRUE(process_until([&] { return heard.size() == 5; }, std::chrono::seconds(5)));
  EXPECT_EQ(core.storedPercents(), std::vector<std::string>{"550"});
  EXPECT_EQ(core.calls_of("sessionSetViewStyle").size(), 1u);
  EXPECT_EQ(core.calls_of("sessionSetViewStyle")[0].text(1), "custom");
  // Each move, then the store.
  EXPECT_EQ(heard, (std::vector<int>{325, 400, 475, 550, 550}));
}

TEST_F(CustomScale, TheStoredPercentIsTheStartAndOneHundredIsStoredOverIt) {
  show("250");
  core.land();
  ASSERT_TRUE(process_until([&] { return row->scaleValue() == 250; }));
  // Another spot of the same percent: nothing new to store.
  row->onSliderChanged(mapPercentToPos(250) + 0.0003);
  EXPECT_EQ(row->scaleValue(), 250);
  clock.advance(300);
  settle();
  EXPECT_TRUE(core.storedPercents().empty());
  row->onSliderChanged(331.0 / 995);
  EXPECT_EQ(row->scaleValue(), 100);
  EXPECT_EQ(row->sliderPosition(), 1.0 / 3);
  clock.advance(300);
  ASSERT_TRUE(process_until([&] { return !core.storedPercents().empty(); }));
  EXPECT_EQ(core.storedPercents(), std::vector<std::string>{"100"});
}

TEST_F(CustomScale, AReadLandingAfterAMoveIsDropped) {
  show("250");
  row->onSliderChanged(0.5);
  const int moved = row->scaleValue();
  core.land();
  settle();
  EXPECT_EQ(row->scaleValue(), moved);
  clock.advance(300);
  ASSERT_TRUE(process_until([&] { return !core.storedPercents().empty(); }));
  EXPECT_EQ(core.storedPercents(), std::vector<std::string>{std::to_string(moved)});
}

TEST_F(CustomScale, APendingPercentIsStoredWhenTheRowGoes) {
  show(std::nullopt);
  core.land();
  settle();
  EXPECT_EQ(row->scaleValue(), 100);
  row->onSliderChanged(0.9);
  const int chosen = row->scaleValue();
  clock.advance(100);
  row.reset();
  ASSERT_TRUE(process_until([&] { return !core.storedPercents().empty(); }));
  EXPECT_EQ(core.storedPercents(), std::vector<std::string>{std::to_string(chosen)});
  clock.advance(1000);
  settle();
  EXPECT_EQ(core.storedPercents().size(), 1u);
}

TEST_F(CustomScale, TheStepButtonsStopAtTheEndsAndStillTell) {
  struct Case {
    std::string stored;
    int step, shown;
  } cases[] = {{"5", -1, 5}, {"1000", +1, 1000}, {"99", +1, 100}, {"7", -1, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    heard.clear();
    show(c.stored);
    core.land();
    ASSERT_TRUE(process_until([&] { return row->scaleValue() == std::stoi(c.stored); }));
    row->nudgeScale(c.step);
    EXPECT_EQ(row->scaleValue(), c.shown);
    EXPECT_DOUBLE_EQ(row->sliderPosition(), mapPercentToPos(c.shown));
    EXPECT_EQ(heard, std::vector<int>{c.shown});
    row.reset();
  }
}

TEST_F(CustomScale, AFailedStoreIsLoggedAndTheViewStyleLeftAlone) {
  core.failures["sessionSetUiOption"] = "the store is away";
  show(std::nullopt);
  core.land();
  settle();
  const std::size_t styles = core.calls_of("sessionGetViewStyle").size();
  row->nudgeScale(+1);
  clock.advance(300);
  ASSERT_TRUE(process_until([&] { return !core.calls_of("sessionSetUiOption").empty(); }));
  settle();
  EXPECT_EQ(core.calls_of("sessionGetViewStyle").size(), styles);
  EXPECT_EQ(heard, std::vector<int>{101});
}

}  // namespace
}  // namespace ui_remote
