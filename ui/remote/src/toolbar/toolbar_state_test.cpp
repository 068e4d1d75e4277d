// The toolbar flags against a core that keeps the session toggles: the pin as the local
// option holds it, one read of the stored flags, a failed read, and switches that leave
// the stored toggle equal to what shows, also after an automatic collapse and when a
// second switch comes while the first one is stored.
#include <gtest/gtest.h>

#include <QUuid>

#include <functional>

#include "jvq_common/base/log.hpp"
#include "ui_core_testing.hpp"
#include "ui_remote/toolbar_state.hpp"
#include "toolbar/toolbar_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

struct StateFixture : ::testing::Test {
  testing::ToolbarCore core;
  ui_core::testing::TestWindow t{QStringLiteral("remote"), 3};
  const QUuid session = QUuid::createUuid();

  bool settle(const std::function<bool()>& done) { return process_until(done, std::chrono::seconds(5)); }
  void initialise(ToolbarState& s) {
    QFuture<void> f = s.init(session);
    ASSERT_TRUE(settle([&] { return f.isFinished(); }));
  }
  // Lets every held reply go, including those the replies start.
  void drain() {
    for (int i = 0; i < 50; ++i) {
      QCoreApplication::processEvents();
      if (!core.held.empty()) core.release_one();
    }
    settle([&] { return core.held.empty(); });
  }
};

TEST_F(StateFixture, PinComesFromTheStoredTextOrStaysOff) {
  struct Case {
    const char* text;
    bool pin;
    bool complaint;
  } cases[] = {
      {"", false, false},
      {"{}", false, false},
      {"null", false, false},
      {R"({"pin":true})", true, false},
      {R"({"pin":false})", false, false},
      {"[true]", false, true},
      {R"({"pin":1})", false, true},
      {"{pin", false, true},
      {"{},{}", false, true},
  };
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  auto before = jvq_common::log::current_sink();
  jvq_common::log::install_sink(sink, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sink->clear();
    core.answers["getLocalUiOption:remoteMenubarState"] = ui_abi::Value{std::string(c.text)};
    ToolbarState s(*t.w);
    EXPECT_EQ(s.pin(), c.pin);
    EXPECT_EQ(sink->contains("Failed to decode toolbar state "), c.complaint);
  }
  if (before) jvq_common::log::install_sink(before, true);
}

TEST_F(StateFixture, SwitchPinStoresTheNewFlagWithoutSpaces) {
  ToolbarState s(*t.w);
  s.switchPin();
  EXPECT_TRUE(s.pin());
  s.switchPin();
  EXPECT_FALSE(s.pin());
  ASSERT_TRUE(settle([&] { return core.calls_of("setLocalUiOption").size() == 2; }));
  auto writes = core.calls_of("setLocalUiOption");
  EXPECT_EQ(writes[0].text(0), "remoteMenubarState");
  EXPECT_EQ(writes[0].text(1), R"({"pin":true})");
  EXPECT_EQ(writes[1].text(1), R"({"pin":false})");
}

TEST_F(StateFixture, InitReadsTheStoredFlagsOnce) {
  core.toggles["hide-toolbar"] = true;
  ToolbarState s(*t.w);
  EXPECT_FALSE(s.initialized());
  QFuture<void> first = s.init(session);
  QFuture<void> second = s.init(session);
  EXPECT_TRUE(s.initializing());
  ASSERT_TRUE(settle([&] { return first.isFinished() && s.initialized(); }));
  EXPECT_TRUE(second.isFinished());
  (void)s.init(session);
  EXPECT_EQ(core.count("sessionGetToggleOption", "hide-toolbar"), 1);
  EXPECT_EQ(core.count("sessionGetToggleOption", "collapse_toolbar"), 1);
  EXPECT_TRUE(s.hide());
  EXPECT_FALSE(s.collapse());
  EXPECT_FALSE(s.initializing());
}

TEST_F(StateFixture, AFailedReadStillInitialisesWithTheDefaultsAndTellsTheCaller) {
  core.toggles["collapse_toolbar"] = true;
  core.failures["sessionGetToggleOption"] = "the store is away";
  ToolbarState s(*t.w);
  QFuture<void> f = s.init(session);
  ASSERT_TRUE(settle([&] { return f.isFinished(); }));
  EXPECT_TRUE(s.initialized());
  EXPECT_FALSE(s.collapse());
  EXPECT_FALSE(s.hide());
  bool threw = false;
  try {
    f.waitForFinished();
  } catch (const std::exception&) {
    threw = true;
  }
  EXPECT_TRUE(threw);
}

// What shows and what is stored after a few steps, starting from a stored value.
TEST_F(StateFixture, SwitchesLeaveTheStoredToggleEqualToWhatShows) {
  struct Case {
    const char* name;
    bool stored;
    std::function<void(ToolbarState&, const QUuid&)> steps;
    bool shown;
  } cases[] = {
      {"collapse", false, [](ToolbarState& s, const QUuid& id) { s.switchCollapse(id); }, true},
      {"collapse back", true, [](ToolbarState& s, const QUuid& id) { s.switchCollapse(id); }, false},
      // After an automatic collapse the handle's button expands, and the store stays expanded.
      {"after auto-collapse", false,
       [](ToolbarState& s, const QUuid& id) {
         s.setCollapse(true);
         s.switchCollapse(id);
       },
       false},
      {"twice", false,
       [](ToolbarState& s, const QUuid& id) {
         s.switchCollapse(id);
         s.switchCollapse(id);
       },
       false},
      {"three times", false,
       [](ToolbarState& s, const QUuid& id) {
         s.switchCollapse(id);
         s.switchCollapse(id);
         s.switchCollapse(id);
       },
       true},
  };
  for (bool hold : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (hold ? ", replies held" : ""));
      core.toggles.clear();
      core.toggles["collapse_toolbar"] = c.stored;
      ToolbarState s(*t.w);
      initialise(s);
      core.hold = hold;
      c.steps(s, session);
      EXPECT_EQ(s.collapse(), c.shown);
      drain();
      core.hold = false;
      EXPECT_EQ(core.toggles["collapse_toolbar"], c.shown);
      EXPECT_EQ(s.collapse(), c.shown);
    }
  }
}

TEST_F(StateFixture, AStateThatGoesRightAfterASwitchStillStoresIt) {
  auto s = std::make_unique<ToolbarState>(*t.w);
  initialise(*s);
  core.hold = true;
  s->switchCollapse(session);
  s.reset();
  drain();
  core.hold = false;
  EXPECT_TRUE(core.toggles["collapse_toolbar"]);
}

TEST_F(StateFixture, SwitchHideFlipsAndStoresHide) {
  ToolbarState s(*t.w);
  initialise(s);
  s.switchHide(session);
  EXPECT_TRUE(s.hide());
  ASSERT_TRUE(settle([&] { return core.toggles["hide-toolbar"]; }));
  EXPECT_EQ(core.count("sessionToggleOption", "hide-toolbar"), 1);
  EXPECT_EQ(core.count("sessionToggleOption", "collapse_toolbar"), 0);
}

}  // namespace
}  // namespace ui_remote
