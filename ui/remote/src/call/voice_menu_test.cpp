// The running call's toolbar menu, drawn in both looks, light and dark: the audio inputs the
// core lists (the system's sound first when it can be captured) above "End call", the
// current one checked, a long name cut short; choosing the system's sound stores the
// default as empty text; with no devices and no capture only the divider and "End call"
// remain. Kept for a person in build/ui-screenshots/chat/audio-menu-*.png.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "toolbar/toolbar_testing.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_models/voice_call.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/toolbar_submenu_button.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace voice_menu_test {

using ui_abi::Value;
using ui_core::testing::process_until;
using ui_core::testing::shown_item;

// The visible rows of the open menu, by their labels, top to bottom.
QStringList menuLabels(QQuickWindow* window) {
  // Pairs of scene height and label: the item tree need not be in visual order, so the rows are
  // sorted by height, and by label where heights are equal.
  std::vector<std::pair<double, QString>> rows;
  for (QQuickItem* i : ui_core::testing::all_items(window->contentItem())) {
    if (!i->isVisible()) continue;
    // Rows carry one of two object name prefixes. Cutting it off leaves the label, so
    // "menuItem:End call" gives "End call", and the tests can use the same labels in both looks.
    for (const char* prefix : {"menuItem:", "vqkMenuRow:"})
      if (i->objectName().startsWith(QLatin1String(prefix)))
        rows.emplace_back(i->mapToScene(QPointF()).y(), i->objectName().mid(int(strlen(prefix))));
  }
  std::sort(rows.begin(), rows.end());
  QStringList out;
  for (const auto& r : rows) out << r.second;
  return out;
}

// Finds a row by its whole label as shown, so a shortened name has to be given in its cut form.
// Gives null when no visible row matches.
QQuickItem* menuRow(QQuickWindow* window, const QString& text) {
  for (QQuickItem* i : ui_core::testing::all_items(window->contentItem()))
    if (i->isVisible() && (i->objectName() == "menuItem:" + text || i->objectName() == "vqkMenuRow:" + text)) return i;
  return nullptr;
}

void click(QQuickWindow* window, QQuickItem* item) {
  const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, c.toPoint());
}

// A toolbar with a connected call over a recording core that answers with the given devices. The
// answers are set before the window and toolbar are built, so they are ready at the first
// question.
struct CallMenu {
  testing::ToolbarCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<ui_models::FFI> session;
  std::unique_ptr<ToolbarState> state;
  std::unique_ptr<RemoteToolbar> tb;

  CallMenu(const testing::ToolbarLookCase& look, bool loopback, std::vector<std::string> devices) {
    // Empty text selects the product look and "Y" the classic one.
    core.localOptions["vqk-classic-ui"] = look.product ? "" : "Y";
    core.answers["mainAudioSupportLoopback"] = Value{loopback};
    ui_abi::Array list;
    for (auto& d : devices) list.push_back(Value{d});
    core.answers["mainGetSoundInputs"] = Value{list};
    core.answers["getVoiceCallInputDevice"] = Value{std::string("USB Headset")};
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 9, &clock);
    EXPECT_TRUE(t->show());
    t->w->theme().setDark(look.dark);
    session = std::make_unique<ui_models::FFI>(*t->w);
    session->id = "peer";
    session->ffiModel()->pi.isSet = true;
    state = std::make_unique<ToolbarState>(*t->w);
    tb = std::make_unique<RemoteToolbar>(*t->w, QStringLiteral("peer"), *session, *state, ToolbarHooks{}, page(),
                                         nullptr);
    // Set after the toolbar is built, so the toolbar learns of the call as a change of the model.
    ui_models::VoiceCallModel::of(*session).setStatus(ui_models::VoiceCallStatus::connected);
  }
  // Reverse order of building: the toolbar was given references to the state, the session and the
  // window, so it goes first and the window last.
  ~CallMenu() {
    tb.reset();
    state.reset();
    session.reset();
    t.reset();
  }
  QQuickItem* page() const { return qvariant_cast<QQuickItem*>(t->view->property("page")); }
  // The call button pressed, its menu open with `rows` rows.
  bool open(qsizetype rows) {
    QQuickItem* voice = nullptr;
    // Waits for a real width as well as visibility, because a click on a button not laid out yet
    // would miss it.
    if (!process_until([&] {
          voice = shown_item(t->view.get(), "toolbarSlot9:button");
          return voice && voice->width() > 0 && tb->shown();
        }))
      return false;
    click(t->view.get(), voice);
    // The row count has to match exactly, so a menu still filling up keeps the wait going.
    return process_until([&] { return menuLabels(t->view.get()).size() == rows; });
  }
};

class VoiceMenuShots : public ::testing::TestWithParam<testing::ToolbarLookCase> {};

TEST_P(VoiceMenuShots, TheInputsStandAboveEndCallAndTheDefaultIsStoredEmpty) {
  const std::string long_name = "Microphone array of the docking station behind the second monitor";
  // The tags in the first name are part of the name and have to come through in the label as plain
  // characters.
  CallMenu m(GetParam(), true, {"Built-in <b>Mic</b>", "USB Headset", long_name});
  // Five rows: the system's sound, three devices and "End call".
  ASSERT_TRUE(m.open(5));
  const QStringList labels = menuLabels(m.t->view.get());
  EXPECT_EQ(labels.mid(0, 3), (QStringList{"System Sound", "Built-in <b>Mic</b>", "USB Headset"}));
  // U+2026 is the ellipsis that Qt puts where it cuts the text. The exact cut depends on the font,
  // so the test checks the ending and that the label is shorter than the name.
  EXPECT_TRUE(labels[3].endsWith(QChar(0x2026))) << labels[3].toStdString();
  EXPECT_LT(labels[3].size(), int(long_name.size()));
  EXPECT_EQ(labels[4], "End call");
  // Lets pending events and redraws run before the picture is taken.
  for (int i = 0; i < 5; ++i) QTest::qWait(20);
  ui_core::testing::save_screenshot(m.t->view.get(), QString::fromStdString("chat/audio-menu-" + GetParam().name()));
  click(m.t->view.get(), menuRow(m.t->view.get(), "System Sound"));
  ASSERT_TRUE(process_until([&] { return m.core.calls_of("setVoiceCallInputDevice").size() == 1; }));
  const auto set = m.core.calls_of("setVoiceCallInputDevice")[0];
  EXPECT_EQ(std::get<bool>(set.args.at(0)), false) << "the controlling side's";
  // The row reads "System Sound", but the stored value is empty text, not that label.
  EXPECT_EQ(set.text(1), "");
  // Choosing a device also closes the menu.
  EXPECT_TRUE(process_until([&] { return menuLabels(m.t->view.get()).isEmpty(); }));
}

TEST_P(VoiceMenuShots, NoDevicesAndNoCaptureLeaveEndCallAlone) {
  CallMenu m(GetParam(), false, {});
  // Without capture or devices, "End call" is the single labelled row.
  ASSERT_TRUE(m.open(1));
  // The answer is in: nothing more comes.
  for (int i = 0; i < 5; ++i) QTest::qWait(20);
  EXPECT_EQ(menuLabels(m.t->view.get()), QStringList{"End call"});
  click(m.t->view.get(), menuRow(m.t->view.get(), "End call"));
  // The menu ends the call through the same core call as the HUD's button.
  EXPECT_TRUE(process_until([&] { return m.core.calls_of("sessionCloseVoiceCall").size() == 1; }));
}

// Runs both tests once for each look, with the look in the test's name.
INSTANTIATE_TEST_SUITE_P(Looks, VoiceMenuShots, testing::toolbarLooks(), testing::toolbarLookName);

}  // namespace voice_menu_test
}  // namespace ui_remote
