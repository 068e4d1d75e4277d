// The Network tab's automation group offscreen over the recording core: given a way to
// the automation page it is the short link whose Open takes it, else the automation
// settings themselves; the link saved for a person in both looks and languages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "recording_core.hpp"
#include "ui_automation/automation_settings.hpp"
#include "ui_automation/automation_module.hpp"
#include "view_testing.hpp"

namespace ui_automation {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;
using ui_core::testing::shown_item;

// The callback counts in a property of the root window, which the test can read from C++ by name.
constexpr const char* kLinkWindow = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
import Quillon.Automation
Window {
  id: root
  width: 640; height: 180; visible: true
  color: UiCore.theme.background
  property int opened: 0
  AutomationNetworkGroup { x: 32; y: 24; width: 560; openAutomation: function() { root.opened++ } }
}
)";

// Sets no openAutomation, which selects the inline settings, and no height, so the group's own
// height is what gets measured.
constexpr const char* kInlineWindow = R"(
import QtQuick
import QtQuick.Window
import Quillon.Automation
Window {
  width: 640; height: 900; visible: true
  AutomationNetworkGroup { objectName: "group"; width: 560 }
}
)";

// `core` comes before `t` so that it outlives the window that calls it.
struct LinkView {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  LinkView(const std::string& theme, const std::string& lang) {
    // A key of "method:argument" answers that one call; a bare method name, as for
    // mainAutomationControl below, answers the method's calls whatever their argument.
    core.answers["mainGetLocalOption:theme"] = Value{theme};
    core.answers["mainGetLocalOption:lang"] = Value{lang};
    core.answers["mainAutomationControl"] =
        Value{nlohmann::json{{"enabled", true}, {"grants", nlohmann::json::array()}}.dump()};
    // Has to come before a window's QML is loaded, since `import Quillon.Automation` needs the
    // types registered.
    register_automation_module();
    t = std::make_unique<ui_core::testing::TestWindow>();
  }
  QQuickItem* item(const char* name) { return shown_item(t->view.get(), QString::fromUtf8(name)); }
};

// Runs once for each pair of look and language, four in all, with a new core and window each time
// so no recorded call carries over.
TEST(AutomationLinkView, GivenAWayToThePageItIsTheLinkAndOpenTakesIt) {
  for (const char* theme : {"light", "dark"})
    for (const char* lang : {"en", "zh-CN"}) {
      SCOPED_TRACE(std::string(theme) + " " + lang);
      LinkView v(theme, lang);
      ASSERT_TRUE(v.t->show(kLinkWindow));
      QQuickItem* open = nullptr;
      // The width is awaited too: an item not yet laid out has no area for the click to hit.
      ASSERT_TRUE(
          process_until([&] { return (open = v.item("openAutomation")) && open->width() > 0; }));
      EXPECT_EQ(v.item("automationSettings"), nullptr) << "the link only, not the settings";
      // A call here would mean that a settings model had been created behind the link.
      EXPECT_TRUE(v.core.calls_of("mainAutomationControl").empty())
          << "the link asks the device side nothing";
      const bool zh = std::string(lang) == "zh-CN";
      EXPECT_EQ(v.item("automationSettingsLink")->property("subtitle").toString(),
                zh ? QStringLiteral("管理 AI 接入、设备授权与任务。")
                   : QStringLiteral("Manage AI clients, access and tasks."));
      ui_core::testing::save_screenshot(
          v.t->view.get(), QString::fromStdString("automation/settings-link-" + std::string(theme) +
                                                  "-" + (zh ? "zh" : "en")));
      ui_core::testing::click_item(v.t->view.get(), open);
      // Compared with exactly 1, so a click that calls the callback twice before the check does
      // not pass.
      EXPECT_TRUE(process_until([&] { return v.t->view->property("opened").toInt() == 1; }));
    }
}

// The settings inside the group have to load their state before their height means anything, hence
// the waits before the measurement.
TEST(AutomationLinkView, WithoutAWayToThePageTheSettingsShowInlineAsTallAsTheyAre) {
  LinkView v("light", "en");
  ASSERT_TRUE(v.t->show(kInlineWindow));
  ASSERT_TRUE(process_until([&] { return v.item("automationSettings") != nullptr; }));
  EXPECT_EQ(v.item("automationSettingsLink"), nullptr);
  QQuickItem* page = v.item("automationPage");
  ASSERT_NE(page, nullptr);
  // Gives null and not a wrong pointer when the property holds another type, which the next
  // assertion catches.
  auto* m = qvariant_cast<AutomationSettingsModel*>(page->property("model"));
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(process_until([&] { return m->hasState() && !m->busy(); }));
  // Nothing of it is cut off by a scroll area of its own.
  QQuickItem* settings = v.item("automationSettings");
  // Polled because the layout follows the new state a little later. Settings at y 20 with a height
  // of 600, for example, need a group at least 620 tall.
  EXPECT_TRUE(process_until([&] {
    return v.item("group")->height() >= settings->y() + settings->height();
  })) << v.item("group")->height()
      << " < " << settings->y() + settings->height();
}

}  // namespace
}  // namespace ui_automation
