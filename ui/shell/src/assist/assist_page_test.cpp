// The assist page against the recording core: its opening (forced relay off, the last
// remote ID into an empty field only), and what each action stores and connects.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_shell/assist_page.hpp"
#include "window_fixture.hpp"

namespace ui_shell {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// The rows cover grouped digits, blank input, an address that must stay as it is, and white space
// other than spaces at the ends.
TEST(AssistRules, TheNormalisedIdHasNoSpaces) {
  const std::pair<const char*, const char*> cases[] = {
      {"123 456 789", "123456789"}, {"  12 3  ", "123"}, {"   ", ""}, {"", ""},
      {"192.168.1.5", "192.168.1.5"}, {"\t123 456\n", "123456"},
  };
  for (const auto& [typed, id] : cases) EXPECT_EQ(vqk_normalised_id(typed), id) << typed;
}

// Owns the core, the clock and the window for one page at a time and collects what the page asks
// to connect. The window is given a pointer to the clock, so the clock is declared first and
// outlives it.
struct AssistTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::vector<ui_core::ConnectArgs> connects;
  std::unique_ptr<VqkAssistPage> page;

  AssistTest() {
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    EXPECT_TRUE(t->show());
  }
  // Builds the page with a connect function that only records its arguments. The new page is
  // constructed before the old one is released, so tests that open a second page reset the first
  // beforehand.
  VqkAssistPage& open() {
    page = std::make_unique<VqkAssistPage>(*t->w, [this](const ui_core::ConnectArgs& a) {
      connects.push_back(a);
      return QtFuture::makeReadyFuture();
    });
    return *page;
  }
  ~AssistTest() override {
    // The page keeps a reference to the window, so it has to go first.
    page.reset();
    t.reset();
  }
  // The "view_only" values stored, in order.
  std::vector<std::string> view_only() {
    // Gives entries such as "123456789=Y", or "123456789=" for a cleared value, and fails the test
    // if any other peer option was written.
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("mainSetPeerOption")) {
      EXPECT_EQ(c.text(1), "view_only");
      out.push_back(c.text(0) + "=" + c.text(2));
    }
    return out;
  }
};

TEST_F(AssistTest, OpeningClearsForcedRelayAndFillsOnlyAnEmptyField) {
  core.answers["mainGetLastRemoteId"] = Value{std::string("987654321")};
  VqkAssistPage& p = open();
  auto relay = core.calls_of("mainSetLocalOption");
  // Checked before any events run, so the option has to be cleared in the constructor itself.
  ASSERT_EQ(relay.size(), 1u);
  EXPECT_EQ(relay[0].text(0), "vqk-force-relay");
  EXPECT_EQ(relay[0].text(1), "");
  ASSERT_TRUE(process_until([&] { return p.text() == "987654321"; }));
  // Typing before the answer comes is kept.
  page.reset();
  VqkAssistPage& q = open();
  // The core still answers with 987654321, but the text is set before events are processed, so the
  // answer arrives at a field that is no longer empty.
  q.setText("1");
  const std::size_t asked = core.calls_of("mainGetLastRemoteId").size();
  // The calls of both pages add up, which shows that the second page did ask and then ignored the
  // answer.
  ASSERT_EQ(asked, 2u);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(q.text(), "1");
  // A failed call leaves the field.
  page.reset();
  core.failures["mainGetLastRemoteId"] = "down";
  VqkAssistPage& r = open();
  QCoreApplication::processEvents();
  EXPECT_EQ(r.text(), "");
}

TEST_F(AssistTest, EachActionConnectsItsKindAndOnlyDesktopsStoreViewOnly) {
  VqkAssistPage& p = open();
  p.setText(" 123 456 789 ");
  EXPECT_EQ(p.selectedId(), "123456789");
  struct Case {
    const char* mode;  // empty: Connect
    bool file, terminal, tunnel, camera;
    const char* stored;  // none: untouched
  };
  // The order counts: "viewOnly" stores Y first, so the plain Connect after it shows the setting
  // being cleared again.
  const Case cases[] = {
      {"viewOnly", false, false, false, false, "123456789=Y"},
      {"", false, false, false, false, "123456789="},
      {"files", true, false, false, false, nullptr},
      {"terminal", false, true, false, false, nullptr},
      {"portMapping", false, false, true, false, nullptr},
      {"camera", false, false, false, true, nullptr},
  };
  for (const Case& c : cases) {
    // Counted before the action, so each row is judged by what it added and not by earlier rows.
    const std::size_t stored = view_only().size();
    if (*c.mode)
      p.runMode(c.mode);
    else
      p.connectDesktop();
    ASSERT_FALSE(connects.empty()) << c.mode;
    const ui_core::ConnectArgs& a = connects.back();
    EXPECT_EQ(a.id, "123456789") << c.mode;
    EXPECT_EQ(a.isFileTransfer, c.file) << c.mode;
    EXPECT_EQ(a.isTerminal, c.terminal) << c.mode;
    EXPECT_EQ(a.isTcpTunneling, c.tunnel) << c.mode;
    EXPECT_EQ(a.isViewCamera, c.camera) << c.mode;
    EXPECT_FALSE(a.forceRelay) << c.mode;
    if (c.stored) {
      ASSERT_EQ(view_only().size(), stored + 1) << c.mode;
      EXPECT_EQ(view_only().back(), c.stored) << c.mode;
    } else {
      EXPECT_EQ(view_only().size(), stored) << c.mode;
    }
  }
  // Six rows, one connection each; a mode that connected twice would show here.
  EXPECT_EQ(connects.size(), 6u);
}

TEST_F(AssistTest, AnEmptyIdToastsAndConnectsNothing) {
  VqkAssistPage& p = open();
  for (const char* typed : {"", "   "}) {
    p.setText(typed);
    p.connectDesktop();
    p.runMode("files");
    const auto shown = t->w->toasts().entries();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last()->property("text").toString(), "Enter the remote ID");
  }
  EXPECT_TRUE(connects.empty());
  // The empty ID is caught before the view-only option is written, so nothing is stored under an
  // empty peer ID.
  EXPECT_TRUE(view_only().empty());
  // Choosing a recent peer writes its ID.
  p.select("555666777");
  EXPECT_EQ(p.text(), "555666777");
}

}  // namespace
}  // namespace ui_shell
