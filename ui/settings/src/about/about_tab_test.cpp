// The About tab asks the core, in order, for the build date, the fingerprint and the ID,
// each time it is shown; an older fetch that ends late changes nothing.
#include "about_tab.hpp"

#include <gtest/gtest.h>

#include "display/store_core_testing.hpp"
#include "ui_settings/settings_page.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

TEST(AboutTab, FetchesTheThreeTextsInOrderOnEveryRefresh) {
  reset_tab_keys_for_testing();
  testing::StoreCore core;
  core.set("mainGetLocalOption", "vqk-classic-ui", "Y");
  core.answers["mainGetBuildDate"] = Value{std::string("2026-12-01 10:00")};
  core.answers["mainGetFingerprint"] = Value{std::string("ab cd ef")};
  core.answers["mainGetMyId"] = Value{std::string("123456789")};
  ui_core::FakeTimerFactory clock;
  auto t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
  {
    SettingsPageState page(*t->w, QStringLiteral("about"));
    auto* about = qobject_cast<AboutTabState*>(page.tabState(QStringLiteral("about")));
    ASSERT_TRUE(about);
    ASSERT_TRUE(process_until([&] { return about->loaded(); }));
    EXPECT_EQ(about->buildDate(), "2026-12-01 10:00");
    EXPECT_EQ(about->fingerprint(), "ab cd ef");
    EXPECT_EQ(about->myId(), "123456789");
    EXPECT_EQ(about->version(), "2.18.2");
    EXPECT_FALSE(about->signedIn());
    std::vector<std::string> order;
    for (const std::string& op : core.ops())
      if (op == "mainGetBuildDate" || op == "mainGetFingerprint" || op == "mainGetMyId") order.push_back(op);
    EXPECT_EQ(order, (std::vector<std::string>{"mainGetBuildDate", "mainGetFingerprint", "mainGetMyId"}));
    core.answers["mainGetMyId"] = Value{std::string("987654321")};
    about->refresh();
    EXPECT_FALSE(about->loaded());
    about->refresh();
    ASSERT_TRUE(process_until([&] { return about->loaded(); }));
    EXPECT_EQ(about->myId(), "987654321");
    // The superseded fetch went no further than its first answer.
    EXPECT_EQ(core.calls_of("mainGetBuildDate").size(), 3u);
    EXPECT_EQ(core.calls_of("mainGetMyId").size(), 2u);
  }
  t.reset();
  reset_tab_keys_for_testing();
}

}  // namespace
}  // namespace ui_settings
