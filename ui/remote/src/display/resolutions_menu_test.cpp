// The resolutions menu: its rules as tables over what it reads of a session, then a menu
// over a recording core on a fake clock: what reaches the peer, the refit 3 s later only at
// the size asked for, the custom size's checks and the window's memory of a custom choice.
#include "ui_remote/resolutions_menu.hpp"

#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_core/state_global.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/session_snapshot.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;
using ui_models::Resolution;

// Each row spells out its whole input, because the four rules are checked independently. The best
// fit is the local size when the list holds it: 1920x1200 is found, 1366x768 is not. On a virtual
// display the local size is the best fit even when unlisted, as 2560x1440 shows.
TEST(ResolutionRules, WhenTheMenuShowsAndWhatFitsLocal) {
  struct Case {
    const char* name;
    ResolutionView v;
    bool shown;
    std::optional<Resolution> best;
    // Also true when there is no best fit at all, so false means there is a better size to offer.
    bool fitsLocal;
    QString group;
  };
  // The remembered group value defaults to none, so only the "remembered custom" row passes one;
  // there it wins over the 1440x900 that the rectangle would give.
  auto view = [](int display, std::vector<Resolution> list, std::optional<QRectF> rect,
                 double scale, bool isVirtual, bool keyboard, std::optional<Resolution> local,
                 std::optional<QString> last = std::nullopt) {
    ResolutionView v;
    v.currentDisplay = display;
    v.resolutions = std::move(list);
    v.rect = rect;
    v.scale = scale;
    v.isVirtual = isVirtual;
    v.keyboard = keyboard;
    v.localResolution = local;
    v.lastGroupValue = last;
    return v;
  };
  const std::vector<Resolution> two{{1920, 1200}, {1440, 900}};
  // In peer pixels. The group value divides by the scale: 2880x1800 gives "1440x900" at scale 2
  // and stays "2880x1800" at scale 1.
  const QRectF retina(0, 0, 2880, 1800);
  const Case cases[] = {
      {"scale 2", view(0, two, retina, 2, false, true, Resolution{1920, 1200}), true,
       Resolution{1920, 1200}, false, "1440x900"},
      {"at the local size", view(0, two, retina, 2, false, true, Resolution{1440, 900}), true,
       Resolution{1440, 900}, true, "1440x900"},
      {"no exact match", view(0, two, retina, 2, false, true, Resolution{1366, 768}), true,
       std::nullopt, true, "1440x900"},
      {"no local display", view(0, two, retina, 2, false, true, std::nullopt), true, std::nullopt,
       true, "1440x900"},
      {"all displays", view(-1, two, retina, 1, false, true, std::nullopt), false, std::nullopt,
       true, "2880x1800"},
      {"no keyboard", view(0, two, retina, 1, false, false, std::nullopt), false, std::nullopt,
       true, "2880x1800"},
      {"one resolution", view(0, {{1920, 1080}}, QRectF(0, 0, 1920, 1080), 1, false, true,
                              std::nullopt), false, std::nullopt, true, "1920x1080"},
      {"one on a virtual display", view(0, {{1920, 1080}}, QRectF(0, 0, 1920, 1080), 1, true,
                                        true, Resolution{2560, 1440}), true,
       Resolution{2560, 1440}, false, "1920x1080"},
      {"remembered custom", view(0, two, retina, 2, true, true, std::nullopt, "custom"), true,
       std::nullopt, true, "custom"},
      {"no rectangle", view(0, two, std::nullopt, 1, false, true, Resolution{1920, 1200}), true,
       Resolution{1920, 1200}, false, "0x0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolutionsMenuShown(c.v), c.shown);
    EXPECT_EQ(bestFitResolution(c.v), c.best);
    EXPECT_EQ(isRemoteResolutionFitLocal(c.v), c.fitsLocal);
    EXPECT_EQ(resolutionGroupValue(c.v), c.group);
  }
}

TEST(ResolutionRules, TheLocalDisplayAndTypedSizesArePositiveWholeNumbers) {
  struct Case {
    const char* json;
    std::optional<Resolution> local;
  } cases[] = {
      {"", std::nullopt},
      {"{", std::nullopt},
      {"[1920,1080]", std::nullopt},
      {R"({"w":1920,"h":1080})", Resolution{1920, 1080}},
      {R"({"w":0,"h":1080})", std::nullopt},
      {R"({"w":-1920,"h":1080})", std::nullopt},
      {R"({"w":1920.5,"h":1080})", std::nullopt},
      {R"({"w":1920})", std::nullopt},
      {R"({"w":1e12,"h":1080})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(localResolutionOf(c.json), c.local) << c.json;
  struct Typed {
    const char *w, *h;
    std::optional<Resolution> r;
  } typed[] = {
      {"1280", "720", Resolution{1280, 720}}, {"0", "720", std::nullopt},
      {"1280", "", std::nullopt},             {"12a", "720", std::nullopt},
      {"12800", "720", std::nullopt},         {"-1", "720", std::nullopt},
      {"9999", "9999", Resolution{9999, 9999}},
  };
  for (const Typed& t : typed) EXPECT_EQ(customResolutionOf(t.w, t.h), t.r) << t.w << "x" << t.h;
  // Only the text shown gets the multiplication sign; the group values compared elsewhere in these
  // tests keep the plain letter x.
  EXPECT_EQ(resolutionDisplayText("1920x1080"), QString::fromUtf8("1920×1080"));
}

struct Resolutions : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  // The window is given the address of the fake clock, so the clock has to be declared above it
  // and outlive it.
  std::unique_ptr<ui_core::testing::TestWindow> t =
      std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
  std::shared_ptr<ui_models::FFI> ffi = std::make_shared<ui_models::FFI>(*t->w);
  int refits = 0;
  // Read through a callback at the moment the menu asks, so a test can change it after the menu
  // was made.
  bool maximized = false;
  std::unique_ptr<ResolutionsMenu> menu;

  // The starting state is a display of 2880x1800 at scale 2, shown as 1440x900, which is also its
  // original size. The local display is 1920x1200, a size the peer supports but does not show, so
  // fit local has something to offer.
  void SetUp() override {
    core.answers["mainGetMainDisplay"] = ui_abi::Value{std::string(R"({"w":1920,"h":1200})")};
    auto& pi = ffi->ffiModel()->pi;
    pi.platform = "Mac OS";
    ui_models::Display d;
    d.width = 2880;
    d.height = 1800;
    d.scale = 2;
    d.originalWidth = 1440;
    d.originalHeight = 900;
    pi.displays = {d};
    pi.currentDisplay = 0;
    pi.resolutions = {{1920, 1200}, {1440, 900}};
    menu = makeMenu();
  }
  // Reverse order of construction: the menu was made from the session and the session from the
  // window.
  void TearDown() override {
    menu.reset();
    ffi.reset();
    t.reset();
  }
  // The callbacks capture the fixture, and adjusting is reported as possible at once. What can
  // still hold back a refit is therefore the landed size, full screen or the maximized flag.
  std::unique_ptr<ResolutionsMenu> makeMenu() {
    WindowRefit refit;
    refit.canBeAdjusted = [] { return QtFuture::makeReadyFuture(true); };
    refit.isWindowMaximized = [this] { return std::optional<bool>(maximized); };
    refit.doAdjustWindow = [this] { ++refits; };
    return std::make_unique<ResolutionsMenu>("123456789", *ffi, refit);
  }
  // Takes a new view of the session on each call, so a test changes the peer info first and then
  // builds.
  ResolutionsMenu::Items build() {
    auto reads = bridgeReadsOf(*ffi);
    return menu->items(menu->view(*reads));
  }
  // Pending events are run first, since a request need not have reached the core when the choice
  // returns. Each call becomes one line without its first argument, for example "0,1920,1200" for
  // display 0, width and height.
  std::vector<std::string> sent() {
    QCoreApplication::processEvents();
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("sessionChangeResolution")) {
      std::string line;
      for (std::size_t i = 1; i < c.args.size(); ++i)
        line += (i > 1 ? "," : "") + std::to_string(std::get<std::int64_t>(c.args[i]));
      out.push_back(line);
    }
    return out;
  }
  // The scale and the original size stay as they are. At scale 2, 3840x2400 therefore counts as
  // 1920x1200 shown.
  void peerSwitchesTo(int width, int height) {
    ffi->ffiModel()->pi.displays[0].width = width;
    ffi->ffiModel()->pi.displays[0].height = height;
  }
};

TEST_F(Resolutions, AtScaleTwoTheShownSizeSendsNothingAndAnotherIsRefittedWhenItLands) {
  const auto items = build();
  ASSERT_TRUE(items.shown);
  EXPECT_EQ(items.groupValue, "1440x900");
  ASSERT_EQ(items.resolutions.size(), 2u);
  EXPECT_TRUE(items.resolutions[1].selected());
  // The original (1440 x 900) is the size shown: no original entry; fit local offers 1920.
  EXPECT_FALSE(items.showOriginal);
  EXPECT_TRUE(items.showFitLocal);
  EXPECT_TRUE(items.divider);
  // Choosing the entry already selected must not bother the peer with a request.
  items.resolutions[1].onChanged(items.resolutions[1].value);
  EXPECT_TRUE(sent().empty());

  struct Case {
    const char* name;
    // Compared unscaled: 3840x2400 at scale 2 is shown as 1920x1200, yet it is not the size
    // requested and brings no refit. Without a value the display stays at 2880x1800.
    std::optional<QSize> landed;  // what the peer reports within 3 s
    bool fullscreen, maximized;
    int refits;
  } cases[] = {
      {"lands exactly", QSize(1920, 1200), false, false, 1},
      {"lands scaled", QSize(3840, 2400), false, false, 0},
      {"never lands", std::nullopt, false, false, 0},
      {"full screen", QSize(1920, 1200), true, false, 0},
      {"maximised", QSize(1920, 1200), false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls and refits pile up across cases, so both are cleared before the exact counts below.
    core.seen.clear();
    refits = 0;
    // Back to 1440x900 shown. The "lands scaled" case leaves 1920x1200 shown, the very size that
    // the next case chooses.
    peerSwitchesTo(2880, 1800);
    maximized = c.maximized;
    t->w->state().setFullscreen(c.fullscreen, false);
    items.resolutions[0].onChanged(items.resolutions[0].value);
    ASSERT_TRUE(process_until([&] { return sent().size() == 1; }));
    EXPECT_EQ(sent(), std::vector<std::string>{"0,1920,1200"});
    if (c.landed) peerSwitchesTo(c.landed->width(), c.landed->height());
    // One millisecond short of the delay nothing may have happened yet; the next step reaches 3000
    // exactly.
    clock.advance(2999);
    EXPECT_EQ(refits, 0);
    clock.advance(1);
    EXPECT_EQ(refits, c.refits);
  }
}

TEST_F(Resolutions, TheRefitGoesWithThePage) {
  build().resolutions[0].onChanged("1920x1200");
  ASSERT_TRUE(process_until([&] { return sent().size() == 1; }));
  // The raw size has to equal the request for the refit to run, whatever the display's scale is.
  peerSwitchesTo(1920, 1200);
  menu.reset();  // the drop-down closed: the refit stays
  clock.advance(3000);
  EXPECT_EQ(refits, 1);
  menu = makeMenu();
  build().resolutions[1].onChanged("1440x900");
  // The recorded calls are not cleared in this test, so the first request still counts and the
  // second makes two.
  ASSERT_TRUE(process_until([&] { return sent().size() == 2; }));
  ffi.reset();
  clock.advance(3000);
  EXPECT_EQ(refits, 1);
}

TEST_F(Resolutions, ACustomSizeOnAVirtualDisplayIsCheckedAndRemembered) {
  auto& d = ffi->ffiModel()->pi.displays[0];
  // An original size of 0 makes this a virtual display. That is why the menu still shows with the
  // single resolution set below, which would hide it on an ordinary display.
  d.originalWidth = d.originalHeight = 0;
  d.scale = 1;
  d.width = 1920;
  d.height = 1080;
  ffi->ffiModel()->pi.resolutions = {{1920, 1080}};
  auto items = build();
  ASSERT_TRUE(items.shown);
  ASSERT_TRUE(items.custom);
  // The fields start with the size shown, so the user edits from there.
  EXPECT_EQ(menu->customWidth(), "1920");
  EXPECT_EQ(menu->customHeight(), "1080");
  EXPECT_FALSE(items.custom->selected());
  // Sizes that fail the check give a toast and no request. The size already shown gives neither,
  // because it is valid but changes nothing.
  struct Case {
    const char *w, *h;
    std::vector<std::string> sent;
    bool toast;
  } cases[] = {
      {"0", "720", {}, true},
      {"1280", "", {}, true},
      {"1920", "1080", {}, false},  // the size shown
      {"1280", "720", {"0,1280,720"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.w) + "x" + c.h);
    core.seen.clear();
    clock.advance(5000);  // the last case's toast is gone
    ASSERT_TRUE(process_until([&] { return t->w->toasts().entries().isEmpty(); }));
    menu->setCustomWidth(c.w);
    menu->setCustomHeight(c.h);
    items.custom->onChanged("custom");
    QCoreApplication::processEvents();
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(!t->w->toasts().entries().isEmpty(), c.toast);
  }
  // The choice outlives the drop-down for this peer and display.
  menu = makeMenu();
  // This menu is new and nobody chose anything in it, so "custom" can only come from what was
  // stored outside the old one. Without that memory the group value would be the display's
  // 1920x1080.
  items = build();
  EXPECT_EQ(items.groupValue, "custom");
  EXPECT_TRUE(items.custom->selected());
}

// The two calls go round the hidden entries on purpose: the menu itself has to refuse when no
// single display is current, not just leave out its items.
TEST_F(Resolutions, WithAllDisplaysShownNothingIsOfferedOrSent) {
  ffi->ffiModel()->pi.currentDisplay = -1;
  EXPECT_FALSE(build().shown);
  menu->onChanged(QStringLiteral("1920x1200"));
  menu->changeResolution(1920, 1200);
  EXPECT_TRUE(sent().empty());
}

TEST_F(Resolutions, TheOriginalEntryNeedsTheOriginalAmongTheSupported) {
  peerSwitchesTo(3840, 2400);  // 1920 x 1200 shown; the original is 1440 x 900
  auto items = build();
  EXPECT_TRUE(items.showOriginal);
  ASSERT_TRUE(items.original);
  items.original->action();
  ASSERT_TRUE(process_until([&] { return sent().size() == 1; }));
  EXPECT_EQ(sent(), std::vector<std::string>{"0,1440,900"});
  // The sizes still differ, so the original is still shown, but 1440x900 has left the list and
  // there is nothing to request: the flag stays true while the entry is empty.
  ffi->ffiModel()->pi.resolutions = {{1920, 1200}, {1280, 800}};
  items = build();
  EXPECT_TRUE(items.showOriginal);
  EXPECT_FALSE(items.original);
}

}  // namespace
}  // namespace ui_remote
