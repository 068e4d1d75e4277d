// The Display tab over a recording core that keeps what is written: its rows by the
// options, the fixed keys, the "other" defaults' stores, and the sliders' writes, one a
// second after the last move, also when the rows were rebuilt in between.
#include "display_tab.hpp"

#include <gtest/gtest.h>

#include "display/store_core_testing.hpp"
#include "ui_settings/settings_page.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// Each test first gives the core its stored options and answers, then calls open(), because the
// tab reads them while it builds its rows. Writes go to the recording core, which hands them back
// on the next read of the same key, so a rebuilt row shows what was just stored. The debouncers
// run on the fake clock: they move only with clock.advance(), while settle() delivers the core's
// answers. The page refers to the window, and the window to the core and the clock, hence the
// order of the members.
struct DisplayTest : ::testing::Test {
  testing::StoreCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<SettingsPageState> page;

  DisplayTest() {
    reset_tab_keys_for_testing();
    core.set("mainGetLocalOption", "vqk-classic-ui", "Y");
    // H264 is supported and H265 is not, so the codec card has five rows: auto, the three VP8, VP9
    // and AV1 rows, and h264.
    core.answers["mainSupportedHwdecodings"] = Value{std::string(R"({"h264":true,"h265":false})")};
    core.answers["mainSupportedPrivacyModeImpls"] = Value{std::string(R"([["mag","Magnifier"],["virt","Virtual"]])")};
    core.answers["mainDefaultPrivacyModeImpl"] = Value{std::string("virt")};
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
  }
  ~DisplayTest() override {
    // The page goes first, since it refers to the window and its closing may still store a waiting
    // value. Both are reset by hand so that the tab keys are reset only after the last user of
    // them is gone.
    page.reset();
    t.reset();
    reset_tab_keys_for_testing();
  }
  DisplayTabState& open() {
    // When a test calls open() again, the new page is constructed before the assignment destroys
    // the old one.
    page = std::make_unique<SettingsPageState>(*t->w, QStringLiteral("display"));
    return *qobject_cast<DisplayTabState*>(page->tabState(QStringLiteral("display")));
  }
  DisplayTabState& tab() { return *qobject_cast<DisplayTabState*>(page->tabState(QStringLiteral("display"))); }
  // Looks the row up afresh on every call. A rebuild replaces the rows, so a pointer from before a
  // rebuild must not be used after it.
  SettingsRow* row(const char* card, const QString& name) {
    SettingsCard* c = tab().card(QString::fromLatin1(card));
    return c ? c->row(name) : nullptr;
  }
  // Check boxes are listed by their option key, other rows by object name, which for a radio row
  // is "key:value", as in "image_quality:best". A missing card gives an empty list, the same as a
  // card without rows.
  QStringList row_names(const char* card) {
    QStringList out;
    if (SettingsCard* c = tab().card(QString::fromLatin1(card)))
      for (QObject* r : c->rows()) {
        auto* o = qobject_cast<OptionCheckBox*>(r);
        out << (o ? o->key() : r->objectName());
      }
    return out;
  }
  // Gives null when the card or row is missing, when the row is not a ControlRow, or when its
  // control is of another type; qobject_cast passes a null through.
  template <class T>
  T* control(const char* card, const char* name) {
    auto* r = qobject_cast<ControlRow*>(row(card, QString::fromLatin1(name)));
    return r ? qobject_cast<T*>(r->control()) : nullptr;
  }
  void settle() { testing::settle(); }
  // The answer is filed under "method:key", so only this one key becomes fixed. Call it before
  // open(), or rebuild the tab afterwards, for the rows to follow.
  void fixed(const std::string& key) { core.answers["mainIsOptionFixed:" + key] = Value{true}; }
};

TEST_F(DisplayTest, GroupsAndRowsFollowTheStoredOptions) {
  core.set("mainGetUserDefaultOption", "image_quality", "balanced");
  core.set("mainGetUserDefaultOption", "scroll_style", "scrollbar");
  DisplayTabState& s = open();
  QStringList cards;
  for (QObject* c : s.cards()) cards << c->objectName();
  EXPECT_EQ(cards, (QStringList{"viewStyle", "scrollStyle", "imageQuality", "codec", "trackpadSpeed", "privacyMode",
                                "other"}));
  EXPECT_EQ(row_names("imageQuality"), (QStringList{"image_quality:best", "image_quality:balanced", "image_quality:low",
                                                    "image_quality:custom", "qualityTip"}));
  EXPECT_EQ(row_names("scrollStyle"),
            (QStringList{"scroll_style:scrollauto", "scroll_style:scrollbar", "scroll_style:scrolledge"}));
  EXPECT_EQ(row_names("codec"), (QStringList{"codec-preference:auto", "codec-preference:vp8", "codec-preference:vp9",
                                             "codec-preference:av1", "codec-preference:h264"}));
  // The core's default implementation is selected while none is stored.
  auto* virt = qobject_cast<RadioRow*>(row("privacyMode", "privacy-mode-impl-key:virt"));
  ASSERT_TRUE(virt);
  EXPECT_TRUE(virt->selected());
  EXPECT_EQ(row_names("other").size(), 20);

  // Choosing Custom and ScrollEdge stores them and shows their controls at once.
  qobject_cast<RadioRow*>(row("imageQuality", "image_quality:custom"))->pick();
  qobject_cast<RadioRow*>(row("scrollStyle", "scroll_style:scrolledge"))->pick();
  settle();
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "image_quality"), std::vector<std::string>{"custom"});
  EXPECT_TRUE(control<ui_core::CustomImageQualityWidget>("imageQuality", "custom_image_quality"));
  EXPECT_TRUE(control<ui_core::EdgeThicknessControl>("scrollStyle", "edge-scroll-edge-thickness"));
  // Privacy mode goes to the server options.
  qobject_cast<RadioRow*>(row("privacyMode", "privacy-mode-impl-key:mag"))->pick();
  settle();
  EXPECT_EQ(core.written("mainSetOption", "privacy-mode-impl-key"), std::vector<std::string>{"mag"});
  // The core's default is still "virt", so "mag" can be selected only because the stored server
  // option was read back.
  EXPECT_TRUE(qobject_cast<RadioRow*>(row("privacyMode", "privacy-mode-impl-key:mag"))->selected());
}

TEST_F(DisplayTest, OneImplementationOrNoHardwareDecodingLeavesThoseOut) {
  // With a single implementation there is nothing to choose, so the whole card is left out. The
  // empty decoder object leaves the four codec rows that need no hardware: auto, vp8, vp9 and av1.
  core.answers["mainSupportedPrivacyModeImpls"] = Value{std::string(R"([["mag","Magnifier"]])")};
  core.answers["mainSupportedHwdecodings"] = Value{std::string("{}")};
  open();
  EXPECT_EQ(tab().card("privacyMode"), nullptr);
  EXPECT_EQ(row_names("codec").size(), 4);
}

TEST_F(DisplayTest, AFixedKeyShowsItsValueWithEveryChoiceInactive) {
  core.set("mainGetUserDefaultOption", "codec-preference", "vp9");
  core.set("mainGetUserDefaultOption", "image_quality", "custom");
  fixed("codec-preference");
  // Quality and frame rate share one widget but are fixed by separate keys. Only the quality key
  // is fixed here, so the frame rate must stay enabled.
  fixed("custom_image_quality");
  open();
  for (const QString& name : row_names("codec")) {
    auto* r = qobject_cast<RadioRow*>(row("codec", name));
    EXPECT_FALSE(r->active()) << name.toStdString();
    // Compared for each row, so the stored vp9 must be selected and no other row may be.
    EXPECT_EQ(r->selected(), name == "codec-preference:vp9") << name.toStdString();
  }
  auto* q = control<ui_core::CustomImageQualityWidget>("imageQuality", "custom_image_quality");
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->qualityEnabled());
  EXPECT_TRUE(q->fpsEnabled());
  // A fixed "other" key: shown, inactive, and a toggle writes nothing.
  fixed("disable_audio");
  tab().rebuild();
  // Fetched after the rebuild, both because the earlier row is gone and because the new one was
  // built with the key fixed.
  auto* mute = qobject_cast<OptionCheckBox*>(row("other", "disable_audio"));
  EXPECT_FALSE(mute->active());
  mute->toggle();
  settle();
  EXPECT_TRUE(core.written("mainSetUserDefaultOption", "disable_audio").empty());
}

TEST_F(DisplayTest, OtherDefaultsStoreTheirOffValuesAndTheTerminalClipboardLocally) {
  // Both options start on, so one toggle turns each off. Their off values differ: "N" for the file
  // copy option, an empty text for disable_audio.
  core.set("mainGetUserDefaultOption", "enable-file-copy-paste", "Y");
  core.set("mainGetUserDefaultOption", "disable_audio", "Y");
  open();
  qobject_cast<OptionCheckBox*>(row("other", "enable-file-copy-paste"))->toggle();
  settle();
  qobject_cast<OptionCheckBox*>(row("other", "disable_audio"))->toggle();
  settle();
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "enable-file-copy-paste"), std::vector<std::string>{"N"});
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "disable_audio"), std::vector<std::string>{""});
  EXPECT_FALSE(qobject_cast<OptionCheckBox*>(row("other", "disable_audio"))->value());
  // The terminal clipboard: "Y" and "N" in the local options, never a user default.
  auto* clip = qobject_cast<OptionCheckBox*>(row("other", "allow-terminal-clipboard-write"));
  // Nothing is stored at first, which counts as off: the first toggle writes "Y" and the second
  // "N". The row is looked up again for the second toggle, as the first write may have replaced
  // it.
  clip->toggle();
  settle();
  qobject_cast<OptionCheckBox*>(row("other", "allow-terminal-clipboard-write"))->toggle();
  settle();
  EXPECT_EQ(core.written("mainSetLocalOption", "allow-terminal-clipboard-write"), (std::vector<std::string>{"Y", "N"}));
  EXPECT_TRUE(core.written("mainSetUserDefaultOption", "allow-terminal-clipboard-write").empty());
}

TEST_F(DisplayTest, ACustomClientStoresNAndDisabledSettingsMakeTheTerminalClipboardReadOnly) {
  core.answers["isCustomClient"] = Value{true};
  core.answers["isDisableSettings"] = Value{true};
  core.set("mainGetUserDefaultOption", "disable_audio", "Y");
  open();
  EXPECT_FALSE(qobject_cast<OptionCheckBox*>(row("other", "allow-terminal-clipboard-write"))->active());
  // Disabled settings lock the terminal clipboard row but not this one. On a custom client,
  // turning it off stores "N" where the test above gets an empty text.
  qobject_cast<OptionCheckBox*>(row("other", "disable_audio"))->toggle();
  settle();
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "disable_audio"), std::vector<std::string>{"N"});
}

TEST_F(DisplayTest, UnreadableAndOutOfRangeNumbersShowTheDefaultOrTheNearestEndAndWriteNothing) {
  core.set("mainGetUserDefaultOption", "image_quality", "custom");
  core.set("mainGetUserDefaultOption", "scroll_style", "scrolledge");
  // The four stored texts, followed by what the controls must show for them.
  struct Case {
    const char *quality, *fps, *thickness, *speed;
    double shown_quality, shown_fps, shown_thickness;
    int shown_speed;
  };
  // Unreadable texts give the defaults 50, 60, 100 and 100; "1e999" counts as one because it
  // overflows a double. Out of range, the two kinds part ways: quality 3000 and frame rate 0 fall
  // back to 50 and 60, while thickness 300 and 5 go to the ends 150 and 20, and speed 5 and 1500
  // to 10 and 1000. Quality 150 is within range and stays.
  const Case cases[] = {{"nan", "inf", "1e999", "x", 50, 60, 100, 100},
                        {"3000", "0", "300", "5", 50, 60, 150, 10},
                        {"150", "240", "5", "1500", 150, 60, 20, 1000},
                        {"75.0", "30.0", "42", "250", 75, 30, 42, 250}};
  for (const Case& c : cases) {
    core.set("mainGetUserDefaultOption", "custom_image_quality", c.quality);
    core.set("mainGetUserDefaultOption", "custom-fps", c.fps);
    core.set("mainGetUserDefaultOption", "edge-scroll-edge-thickness", c.thickness);
    core.set("mainGetUserDefaultOption", "trackpad-speed", c.speed);
    open();
    EXPECT_EQ(control<ui_core::CustomImageQualityWidget>("imageQuality", "custom_image_quality")->quality(),
              c.shown_quality)
        << c.quality;
    EXPECT_EQ(control<ui_core::CustomImageQualityWidget>("imageQuality", "custom_image_quality")->fps(), c.shown_fps)
        << c.fps;
    EXPECT_EQ(control<ui_core::EdgeThicknessControl>("scrollStyle", "edge-scroll-edge-thickness")->value(),
              c.shown_thickness)
        << c.thickness;
    EXPECT_EQ(control<TrackpadSpeedRow>("trackpadSpeed", "trackpad-speed")->value(), c.shown_speed) << c.speed;
    // Two seconds is twice the debounce time, so a write caused by merely showing a corrected
    // value would have arrived by now. The core keeps its calls over the whole loop, so this
    // covers the earlier cases too.
    clock.advance(2000);
    settle();
    EXPECT_TRUE(core.calls_of("mainSetUserDefaultOption").empty()) << c.quality;
  }
  // A stored speed of 5 shows 10; moving the slider to 10 stores it.
  core.set("mainGetUserDefaultOption", "trackpad-speed", "5");
  open();
  // The slider already shows 10, so the move does not change the shown value. It must still be
  // stored, because the stored text is 5.
  control<TrackpadSpeedRow>("trackpadSpeed", "trackpad-speed")->moveSlider(10);
  clock.advance(1000);
  settle();
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "trackpad-speed"), std::vector<std::string>{"10"});
}

TEST_F(DisplayTest, ThreeMovesInASecondAreOneWriteASecondAfterTheLastAcrossARebuild) {
  core.set("mainGetUserDefaultOption", "image_quality", "custom");
  open();
  // Looked up at each use, since the rebuild in the middle replaces both controls.
  auto quality = [&] { return control<ui_core::CustomImageQualityWidget>("imageQuality", "custom_image_quality"); };
  auto speed = [&] { return control<TrackpadSpeedRow>("trackpadSpeed", "trackpad-speed"); };
  quality()->setQuality(60);
  speed()->moveSlider(200);
  clock.advance(300);
  quality()->setQuality(70);
  // Each value has its own debouncer: the frame rate is now due at 1300 ms, whatever the quality
  // and the speed do later.
  quality()->setFps(30);
  clock.advance(300);
  // A rebuild (another row's change) replaces the controls; they show the waiting values.
  tab().rebuild();
  settle();
  EXPECT_EQ(quality()->quality(), 70);
  EXPECT_EQ(quality()->fps(), 30);
  EXPECT_EQ(speed()->value(), 200);
  quality()->setQuality(80);
  speed()->moveSlider(300);
  // The last moves of quality and speed were at 600 ms, so they are due at 1600 ms. This stops at
  // 1599 ms, one millisecond short.
  clock.advance(999);
  settle();
  EXPECT_TRUE(core.written("mainSetUserDefaultOption", "custom_image_quality").empty());
  EXPECT_TRUE(core.written("mainSetUserDefaultOption", "trackpad-speed").empty());
  // The frame rate rested since its move at 300 ms.
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "custom-fps"), std::vector<std::string>{"30.0"});
  clock.advance(1);
  settle();
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "custom_image_quality"), std::vector<std::string>{"80.0"});
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "trackpad-speed"), std::vector<std::string>{"300"});
  clock.advance(5000);
  settle();
  // One write each for quality, frame rate and speed. The passed values 60, 70 and 200 are never
  // stored, not even by a debouncer left over from the replaced controls.
  EXPECT_EQ(core.calls_of("mainSetUserDefaultOption").size(), 3u);
  // More off at 1500 shows 100 and stores 100.0 a second later.
  quality()->onMoreChanged(true);
  quality()->setQuality(1500);
  // Lets 1500 be stored first; otherwise the 100 that follows would replace it while it waits, and
  // the list below would lack "1500.0".
  clock.advance(1000);
  quality()->onMoreChanged(false);
  EXPECT_EQ(quality()->quality(), 100);
  clock.advance(1000);
  settle();
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "custom_image_quality"),
            (std::vector<std::string>{"80.0", "1500.0", "100.0"}));
}

TEST_F(DisplayTest, AWaitingValueIsStoredWhenThePageCloses) {
  open();
  control<TrackpadSpeedRow>("trackpadSpeed", "trackpad-speed")->moveSlider(420);
  // The clock is not advanced, so the write can only come from closing the page. The window and
  // the core are still there to take it.
  page.reset();
  settle();
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "trackpad-speed"), std::vector<std::string>{"420"});
}

TEST_F(DisplayTest, TypingMovesTheSliderButOnlyEnterOrAMoveStores) {
  open();
  TrackpadSpeedRow* s = control<TrackpadSpeedRow>("trackpadSpeed", "trackpad-speed");
  s->updateTextValue("250");
  EXPECT_EQ(s->value(), 250);
  clock.advance(2000);
  settle();
  EXPECT_TRUE(core.calls_of("mainSetUserDefaultOption").empty());
  // Typing 1500 and pressing Enter stores the upper end, 1000. The 250 typed earlier is not stored
  // at all, though two seconds passed.
  s->updateTextValue("1500");
  s->submitTextValue("1500");
  clock.advance(1000);
  settle();
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "trackpad-speed"), std::vector<std::string>{"1000"});
}

TEST_F(DisplayTest, EdgeThicknessStoresEveryMoveAsAWholeNumber) {
  core.set("mainGetUserDefaultOption", "scroll_style", "scrolledge");
  open();
  auto* edge = control<ui_core::EdgeThicknessControl>("scrollStyle", "edge-scroll-edge-thickness");
  // The clock stands still here, so these writes are not debounced. Two moves give two writes,
  // rounded to the nearest whole number: 41.6 becomes 42, where cutting off the fraction would
  // give 41.
  edge->move(40.4);
  edge->move(41.6);
  settle();
  EXPECT_EQ(core.written("mainSetUserDefaultOption", "edge-scroll-edge-thickness"),
            (std::vector<std::string>{"40", "42"}));
}

}  // namespace
}  // namespace ui_settings
