// The keyboard item on a shown remote page over the stand-in core's loopback peer,
// offscreen: its toolbar button opens the drop-down, and choosing a keyboard mode reaches
// the core's call log and comes back into the input model.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "core_standin/standin.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_core_testing.hpp"
#include "ui_remote/keyboard_menu.hpp"
#include "ui_remote/remote_page.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

constexpr const char* kKeyboardPeers = R"({"peers": [
    {"id": "kb", "platform": "Windows", "version": "1.3.0", "keyboard_modes": ["legacy", "map"],
     "displays": [{"width": 640, "height": 360}]}]})";

QQuickItem* itemNamed(QQuickItem* root, const QString& name) {
  for (QQuickItem* i : ui_core::testing::all_items(root))
    if (i->objectName() == name) return i;
  return nullptr;
}

TEST(KeyboardMenuOnPage, TheButtonOpensTheMenuAndAChosenModeReachesThePeer) {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  ui_core::testing::gui_app();
  quillon_testing::reset_process_state_for_tests();
  auto scenario = core_standin::parse_scenario(kKeyboardPeers);
  ASSERT_TRUE(scenario);
  core_standin::StandinCore core(std::move(*scenario));
  core.install();
  ui_core::testing::TestWindow t("remote", 5);
  ASSERT_TRUE(t.show());
  auto* area = qvariant_cast<QQuickItem*>(t.view->property("page"));
  ASSERT_TRUE(area);
  t.w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::remoteScreen, t.qt_timers));
  ui_core::TabInfo tab;
  tab.key = tab.label = QStringLiteral("kb");
  t.w->tabs()->add(tab);
  {
    RemotePage page(*t.w, QJsonObject{{"id", "kb"}, {"display", 0}}, PageOptions(area));
    ASSERT_TRUE(process_until([&] { return page.ffi().ffiModel()->pi.isSet; }, std::chrono::seconds(10)));
    ASSERT_TRUE(page.toolbar());
    auto* menu = qobject_cast<KeyboardMenu*>(page.toolbar()->slot(7));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->visible());

    // The drawn button opens the drop-down; the mode entries follow the mode's read.
    QQuickItem* button = nullptr;
    ASSERT_TRUE(process_until([&] {
      button = itemNamed(t.view->contentItem(), QStringLiteral("toolbarSlot7:button"));
      return button && button->width() > 0;
    }));
    menu->press(button);
    EXPECT_TRUE(menu->menuOpen());
    const auto hasMode = [&] {
      for (const KeyboardMenuRow& r : menu->rows())
        if (const auto* radio = std::get_if<TRadioMenu<QString>>(&r); radio && radio->value == QLatin1String("map"))
          return true;
      return false;
    };
    ASSERT_TRUE(process_until(hasMode));
    EXPECT_TRUE(menu->menuOpen());

    for (const KeyboardMenuRow& r : menu->rows())
      if (const auto* radio = std::get_if<TRadioMenu<QString>>(&r); radio && radio->value == QLatin1String("map"))
        radio->onChanged(radio->value);
    ASSERT_TRUE(process_until([&] { return page.ffi().inputModel()->keyboardMode == QLatin1String("map"); }));
    bool logged = false;
    for (const auto& e : core.calls().entries())
      logged |= e.op.find("session_set_keyboard_mode") != std::string::npos && e.args.find(R"(value="map")") != std::string::npos;
    EXPECT_TRUE(logged);
    menu->close();
    auto closed = page.close();
    ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
  }
}

}  // namespace
}  // namespace ui_remote
