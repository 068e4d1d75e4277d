// The rows against the recording core: the option check box's read, fixed, reverse and
// fake values, its awaited write and re-read; the gate; the count-down button on a fake
// clock; the number field's filter.
#include <gtest/gtest.h>

#include "controls.hpp"
#include "recording_core.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

struct ControlsTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  ControlsTest() { t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock); }
  ~ControlsTest() override { t.reset(); }
  void store(const char* key, const char* value) {
    core.answers[std::string("mainGetOptionSync:") + key] = Value{std::string(value)};
  }
  bool done(QFuture<void> f) { return process_until([&] { return f.isFinished(); }); }
};

TEST_F(ControlsTest, ReadFixedReverseAndFakeDecideWhatTheBoxShows) {
  struct Case {
    const char* name;
    const char* key;
    const char* stored;
    bool fixed, reverse;
    std::optional<bool> fake;
    bool shown, active, greyed;
  };
  const Case cases[] = {
      {"on", "enable-abr", "", false, false, {}, true, true, false},
      {"off", "enable-abr", "N", false, false, {}, false, true, false},
      {"allow- is off unless Y", "allow-auto-disconnect", "", false, false, {}, false, true, false},
      {"fixed shows the store, not greyed", "enable-abr", "N", true, false, {}, false, false, false},
      {"reverse: stored N ticks the box", "enable-lan-discovery", "N", false, true, {}, true, true, false},
      {"fake wins and greys", "enable-keyboard", "N", false, false, true, true, false, true},
      {"fake is not negated", "enable-lan-discovery", "", false, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    store(c.key, c.stored);
    core.answers[std::string("mainIsOptionFixed:") + c.key] = Value{c.fixed};
    OptionCheckBox::Options o;
    o.reverse = c.reverse;
    o.fakeValue = c.fake;
    OptionCheckBox box(*t->w, "label", c.key, o, {});
    EXPECT_EQ(box.value(), c.shown) << c.name;
    EXPECT_EQ(box.active(), c.active) << c.name;
    EXPECT_EQ(box.greyed(), c.greyed) << c.name;
    core.answers.erase(std::string("mainIsOptionFixed:") + c.key);
  }
}

TEST_F(ControlsTest, AChangeWritesAwaitsRereadsAndUpdatesWithTheStoredValue) {
  store("enable-lan-discovery", "");
  std::vector<bool> updates;
  OptionCheckBox::Options o;
  o.reverse = true;
  o.update = [&](bool stored) { updates.push_back(stored); };
  OptionCheckBox box(*t->w, "Deny LAN discovery", "enable-lan-discovery", o, {});
  EXPECT_FALSE(box.value());
  QFuture<void> f = box.change(true);
  store("enable-lan-discovery", "N");  // what the store holds once the write lands
  ASSERT_TRUE(done(f));
  auto writes = core.calls_of("mainSetOption");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].text(0), "enable-lan-discovery");
  EXPECT_EQ(writes[0].text(1), "N");
  EXPECT_TRUE(box.value());
  EXPECT_EQ(updates, std::vector<bool>{false});  // the stored value, not the shown one
  // A store that keeps nothing leaves the box where it was.
  store("enable-lan-discovery", "N");
  f = box.change(false);
  ASSERT_TRUE(done(f));
  EXPECT_TRUE(box.value());
  // A missing value does nothing.
  ASSERT_TRUE(done(box.change(std::nullopt)));
  EXPECT_EQ(core.calls_of("mainSetOption").size(), 2u);
}

TEST_F(ControlsTest, LocalStoreFakeAndAClosedGateWriteNothingOrTheLocalOption) {
  core.answers["mainGetLocalOption:enable-check-update"] = Value{std::string("")};
  OptionCheckBox::Options local;
  local.isServer = false;
  OptionCheckBox box(*t->w, "x", "enable-check-update", local, {});
  ASSERT_TRUE(done(box.change(false)));
  ASSERT_EQ(core.calls_of("mainSetLocalOption").size(), 1u);
  EXPECT_EQ(core.calls_of("mainSetLocalOption")[0].text(1), "N");

  OptionCheckBox::Options fake;
  fake.fakeValue = true;
  OptionCheckBox faked(*t->w, "x", "enable-keyboard", fake, {});
  ASSERT_TRUE(done(faked.change(false)));
  bool open = false;
  OptionCheckBox gated(*t->w, "x", "enable-abr", {}, [&] { return open; });
  gated.toggle();
  ASSERT_TRUE(done(gated.change(false)));
  EXPECT_TRUE(core.calls_of("mainSetOption").empty());
  open = true;
  ASSERT_TRUE(done(gated.change(false)));
  EXPECT_EQ(core.calls_of("mainSetOption").size(), 1u);
}

TEST_F(ControlsTest, TheCountDownButtonRunsOnceAndIsIdleAgainSixSecondsLater) {
  int pressed = 0;
  SettingsCountDownButton b(clock, "Test", 5, [&] { ++pressed; }, {});
  EXPECT_EQ(b.label(), "Test");
  b.press();
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(b.label(), "5 s");
  EXPECT_FALSE(b.active());
  b.press();
  EXPECT_EQ(pressed, 1);
  for (int s = 4; s >= 0; --s) {
    clock.advance(1000);
    EXPECT_EQ(b.label(), QString::number(s) + " s");
  }
  clock.advance(1000);
  EXPECT_EQ(b.label(), "Test");
  EXPECT_TRUE(b.active());
  b.press();
  EXPECT_EQ(pressed, 2);
}

TEST(PortText, OnlyWholeNumbersUpTo65535WithoutLeadingZeros) {
  const std::pair<const char*, bool> cases[] = {{"0", true},     {"65535", true}, {"65536", false}, {"01", false},
                                                {"", true},      {"21118", true}, {"-1", false},    {" 1", false},
                                                {"1e3", false},  {"99999", false}, {"6553", true},   {"٣", false}};
  for (const auto& [text, ok] : cases) EXPECT_EQ(accepted_port_text(QString::fromUtf8(text)), ok) << text;
}

TEST(NumberField, ApplyWaitsForAnEditAndStoresTheTextAsTyped) {
  std::vector<QString> applied;
  NumberRow row("Port", "21118", "21118", true,
                [&](const QString& s) {
                  applied.push_back(s);
                  return QtFuture::makeReadyFuture();
                },
                {});
  EXPECT_FALSE(row.applyActive());
  EXPECT_FALSE(row.edit("65536"));
  EXPECT_EQ(row.text(), "21118");
  EXPECT_FALSE(row.applyActive());
  EXPECT_TRUE(row.edit(""));
  EXPECT_TRUE(row.applyActive());
  row.apply();
  EXPECT_EQ(applied, std::vector<QString>{""});
  EXPECT_FALSE(row.applyActive());
  row.apply();
  EXPECT_EQ(applied.size(), 1u);
}

}  // namespace
}  // namespace ui_settings
