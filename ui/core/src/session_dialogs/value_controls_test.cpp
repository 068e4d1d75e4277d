// The slider value controls on a fake clock: what each edit does to the caller's value and
// when the debounced handler hears of it; the opening values the quality control accepts.
#include "ui_core/value_controls.hpp"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace ui_core {
namespace {

TEST(Debouncer, HandsOnTheLastValueAfterTheQuietPeriodOnly) {
  FakeTimerFactory clock;
  std::vector<int> got;
  Debouncer<int> d(clock, 300, 100, [&](const int& v) { got.push_back(v); });
  d.set(100);  // the held value: nothing
  EXPECT_FALSE(d.pending());
  d.set(120);
  clock.advance(299);
  d.set(140);  // restarts the wait
  clock.advance(299);
  EXPECT_TRUE(got.empty());
  clock.advance(1);
  EXPECT_EQ(got, std::vector<int>{140});
  d.set(150);
  d.cancel();
  clock.advance(1000);
  EXPECT_EQ(got, std::vector<int>{140});
  d.set(160);
  d.flush();
  EXPECT_EQ(got, (std::vector<int>{140, 160}));
  clock.advance(1000);
  EXPECT_EQ(got.size(), 2u);
  d.reset(170);  // read later: held, nothing waiting
  d.set(170);
  clock.advance(1000);
  EXPECT_EQ(got.size(), 2u);
}

TEST(TrackpadSpeedWidget, EditsMoveTheValueAndOnlySliderOrEnterStoreIt) {
  // One edit after another on one control, which starts at 100 with only `onDebouncer`.
  using Slide = double;
  struct Type { QString text; };
  struct Enter { QString text; };
  using Step = std::variant<Slide, Type, Enter>;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int value;              // in the caller's holder after the steps
    QString text;           // the field
    std::vector<int> stored;  // 1 s later
  } cases[] = {
      {"slider clamps and stores once", {Slide{254.6}, Slide{1200.0}}, 1000, "1000", {1000}},
      {"typing 250 moves, stores nothing", {Type{"250"}}, 250, "250", {}},
      {"typing 5 leaves the value", {Type{"5"}}, 100, "5", {}},
      {"typing 1500 leaves the value", {Type{"1500"}}, 100, "1500", {}},
      {"Enter on 5 stores 10", {Type{"5"}, Enter{"5"}}, 10, "10", {10}},
      {"Enter on 1500 stores 1000", {Type{"1500"}, Enter{"1500"}}, 1000, "1000", {1000}},
      {"Enter on text does nothing", {Type{"abc"}, Enter{"abc"}}, 100, "abc", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTimerFactory clock;
    auto holder = std::make_shared<int>(100);
    std::vector<int> stored;
    TrackpadSpeedWidget w(clock, holder, [&](int v) { stored.push_back(v); });
    EXPECT_EQ(w.text(), "100");
    for (const Step& s : c.steps) {
      if (auto* v = std::get_if<Slide>(&s)) w.moveSlider(*v);
      if (auto* t = std::get_if<Type>(&s)) w.updateTextValue(t->text);
      if (auto* e = std::get_if<Enter>(&s)) w.submitTextValue(e->text);
    }
    EXPECT_EQ(*holder, c.value);
    EXPECT_EQ(w.text(), c.text);
    clock.advance(999);
    EXPECT_TRUE(stored.empty());
    clock.advance(1);
    EXPECT_EQ(stored, c.stored);
  }
}

TEST(TrackpadSpeedWidget, EnterGoesOnlyToTheSubmitHandlerWhenGiven) {
  FakeTimerFactory clock;
  auto holder = std::make_shared<int>(300);
  std::vector<QString> changed, submitted;
  std::vector<int> stored;
  TrackpadSpeedWidget w(
      clock, holder, [&](int v) { stored.push_back(v); },
      [&](const QString& t) { changed.push_back(t); },
      [&](const QString& t) { submitted.push_back(t); });
  w.submitTextValue("700");
  clock.advance(2000);
  EXPECT_EQ(submitted, std::vector<QString>{"700"});
  EXPECT_EQ(*holder, 300);
  EXPECT_TRUE(stored.empty());
  EXPECT_TRUE(changed.empty());
  // The slider tells `onChanged` after the value moved.
  w.moveSlider(400);
  EXPECT_EQ(changed, std::vector<QString>{"400"});
}

TEST(ValueThumb, PrintsTheRangeEndsAndTheFormattersNumber) {
  struct Case {
    double t;
    std::function<double(double)> formatter;
    const char* unit;
    QString shown;
  } cases[] = {
      {0, {}, "px", "20px"},
      {1, {}, "px", "150px"},
      {0.5, {}, "px", "85px"},
      {0.25, [](double t) { return t * 10 + 0.5; }, "%", "3%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rectValueThumbText(20, 150, c.t, c.unit, c.formatter), c.shown) << c.t;
}

TEST(EdgeThicknessControl, MovesCallTheHandlerAndNoHandlerDisables) {
  std::vector<double> got;
  EdgeThicknessControl c(100, [&](double v) { got.push_back(v); });
  EXPECT_TRUE(c.enabled());
  EXPECT_EQ(c.spokenValue(), "100px");
  c.move(42.4);
  EXPECT_EQ(got, std::vector<double>{42.4});
  EXPECT_EQ(c.spokenValue(), "42px");
  EdgeThicknessControl off(30);
  EXPECT_FALSE(off.enabled());
  off.move(60);
  EXPECT_EQ(off.value(), 30);
}

TEST(CustomImageQualityWidget, OpeningValuesOutOfRangeFallBack) {
  struct Case {
    double quality, fps;
    bool showMore;
    double opened_quality, opened_fps;
    bool more;
  } cases[] = {
      {5, 0, true, 50, 60, false},      {3000, 240, true, 50, 60, false},
      {150, 30, false, 50, 30, false},  {150, 30, true, 150, 30, true},
      {10, 5, false, 10, 5, false},     {2000, 120, true, 2000, 120, true},
  };
  FakeTimerFactory clock;
  auto same = [](const QString& t) { return t; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    CustomImageQualityWidget::Inputs in;
    in.quality = c.quality;
    in.fps = c.fps;
    in.showMore = c.showMore;
    auto w = customImageQualityWidget(clock, std::move(in), same);
    EXPECT_EQ(w->quality(), c.opened_quality);
    EXPECT_EQ(w->fps(), c.opened_fps);
    EXPECT_EQ(w->more(), c.more);
  }
}

TEST(CustomImageQualityWidget, MoreOffLowersToOneHundredAndStoresItASecondLater) {
  FakeTimerFactory clock;
  std::vector<double> stored;
  CustomImageQualityWidget::Inputs in;
  in.quality = 1500;
  in.showMore = true;
  in.onQuality = [&](double q) { stored.push_back(q); };
  auto w = customImageQualityWidget(clock, std::move(in), [](const QString& t) { return t; });
  ASSERT_TRUE(w->more());
  EXPECT_EQ(w->qualityMax(), 2000);
  w->onMoreChanged(QVariant());  // absent: ignored
  EXPECT_TRUE(w->more());
  w->onMoreChanged(false);
  EXPECT_EQ(w->quality(), 100);
  EXPECT_EQ(w->qualityMax(), 100);
  clock.advance(999);
  EXPECT_TRUE(stored.empty());
  clock.advance(1);
  EXPECT_EQ(stored, std::vector<double>{100});
  w->onMoreChanged(true);  // keeps the value: nothing new to store
  clock.advance(1000);
  EXPECT_EQ(w->quality(), 100);
  EXPECT_EQ(stored.size(), 1u);
  // Without a frame-rate handler its slider does nothing.
  w->setFps(30);
  EXPECT_EQ(w->fps(), 60);
}

}  // namespace
}  // namespace ui_core
