// The local keyboard's layout type: never offered on this desktop, and its chooser over
// the recording core, drawn in both looks, light and dark (with QUILLON_UI_SCREENSHOTS
// set, as remote/kb-layout-chooser-<look>-<theme>.png).
#include <gtest/gtest.h>

#include <QQuickItem>

#include "recording_core.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_remote/kb_layout_type.hpp"
#include "ui_remote/image_view.hpp"
#include "ui_core_testing.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

struct ChooserWindow {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  explicit ChooserWindow(bool product = false, bool dark = false) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = Value{std::string(dark ? "dark" : "light")};
    core.answers["translate:Select local keyboard type"] = Value{std::string("Select local keyboard type")};
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
    KBLayoutType().set(QString());
  }
  ~ChooserWindow() {
    t.reset();
    KBLayoutType().set(QString());
  }
};

TEST(KBLayoutType, TheFirstImageOffersNothingForAnyPeerOnThisDesktop) {
  ChooserWindow w;
  ASSERT_TRUE(w.t->show());
  for (const char* peer : {"Mac OS", "Windows", "Linux", "Android", ""}) {
    EXPECT_EQ(getLocalPlatformForKBLayoutType(peer), "") << peer;
    showKBLayoutTypeChooserIfNeeded(*w.t->w, peer, w.t->w->dialogs());
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.t->w->dialogs().tags().isEmpty());
  // Nothing was even read: the type stays as the process last knew it.
  EXPECT_TRUE(w.core.calls_of("getLocalKbLayoutType").empty());
  EXPECT_EQ(KBLayoutType().value(), "");
}

TEST(KBLayoutType, ChoosingStoresTheOptionAndFollowsWhatTheCoreKeeps) {
  struct Case {
    const char* name;
    std::string stored_after;  // what the core reads back
    bool store_fails;
    QString chosen, shown;
  };
  const Case cases[] = {
      {"kept", "ISO", false, "ISO", "ISO"},
      {"the other kept", "Not ISO", false, "Not ISO", "Not ISO"},
      {"not kept: the previous type stays", "ISO", false, "Not ISO", "ISO"},
      {"the store fails: what the core holds", "", true, "ISO", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChooserWindow w;
    KBLayoutType().set(QStringLiteral("ISO"));
    w.core.answers["getLocalKbLayoutType"] = Value{c.stored_after};
    if (c.store_fails) w.core.failures["setLocalKbLayoutType"] = "read-only";
    KBLayoutTypeChooser chooser(*w.t->w, "Linux");
    EXPECT_EQ(chooser.title(), "Select local keyboard type (Linux)");
    int told = 0;
    QObject::connect(&chooser, &KBLayoutTypeChooser::changed, [&] { ++told; });
    QFuture<void> done = chooser.chooseAndWait(c.chosen);
    ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
    const auto stores = w.core.calls_of("setLocalKbLayoutType");
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].text(0), c.chosen.toStdString());
    EXPECT_EQ(chooser.value(), c.shown);
    EXPECT_EQ(KBLayoutType().value(), c.shown);
    EXPECT_GE(told, 1);
  }
  // An option that is no layout type stores nothing.
  ChooserWindow w;
  KBLayoutTypeChooser chooser(*w.t->w, "Linux");
  QFuture<void> done = chooser.chooseAndWait("ANSI");
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  EXPECT_TRUE(w.core.calls_of("setLocalKbLayoutType").empty());
}

struct ChooserLook {
  bool product, dark;
};

struct KBLayoutChooserShots : ::testing::TestWithParam<ChooserLook> {};

TEST_P(KBLayoutChooserShots, TheDialogAsDrawnWithTheChoiceHighlighted) {
  const ChooserLook l = GetParam();
  ChooserWindow w(l.product, l.dark);
  w.core.answers["getLocalKbLayoutType"] = Value{std::string("ISO")};
  register_remote_module();
  ASSERT_TRUE(w.t->show());
  QFuture<QVariant> closed = showKBLayoutTypeChooser(*w.t->w, "Linux", w.t->w->dialogs());
  auto* chooser = ui_core::testing::open_dialog_content<KBLayoutTypeChooser>(w.t->w->dialogs());
  ASSERT_TRUE(chooser);
  QQuickWindow* view = w.t->view.get();
  QQuickItem* image = nullptr;
  QQuickItem* choice = nullptr;
  ASSERT_TRUE(process_until([&] {
    image = ui_core::testing::shown_item(view, "kbImage0");
    choice = ui_core::testing::shown_item(view, "kbChoice1");
    return image && choice && image->width() > 0;
  }));
  // A click on the ISO drawing chooses it; the core keeps it.
  ui_core::testing::click_item(view, image);
  ASSERT_TRUE(process_until([&] { return KBLayoutType().value() == "ISO"; }));
  EXPECT_EQ(w.core.calls_of("setLocalKbLayoutType").at(0).text(0), "ISO");
  EXPECT_EQ(image->property("border").value<QObject*>()->property("color").value<QColor>(),
            w.t->w->theme().accent());
  // Drawn once the dialog's entry has played.
  process_until([&] {
    for (QQuickItem* i : ui_core::testing::all_items(view->contentItem()))
      if (i->property("grow").isValid() && i->property("shown").toDouble() < 1) return false;
    return true;
  });
  const QImage grab = view->grabWindow();
  // The drawing shows: the key colour somewhere inside the framed image.
  const QPointF inside = image->mapToScene(QPointF(20, image->height() / 2)) * view->effectiveDevicePixelRatio();
  EXPECT_NE(grab.pixelColor(inside.toPoint()), grab.pixelColor(QPoint(2, 2)));
  ui_core::testing::save_screenshot(
      view, QStringLiteral("remote/kb-layout-chooser-%1-%2").arg(l.product ? "product" : "classic", l.dark ? "dark" : "light"));
  // The name row chooses too; Close closes.
  w.core.answers["getLocalKbLayoutType"] = Value{std::string("Not ISO")};
  ui_core::testing::click_item(view, choice);
  ASSERT_TRUE(process_until([&] { return KBLayoutType().value() == "Not ISO"; }));
  EXPECT_FALSE(closed.isFinished());
  chooser->close();
  EXPECT_TRUE(process_until([&] { return closed.isFinished(); }));
}

INSTANTIATE_TEST_SUITE_P(Looks, KBLayoutChooserShots,
                         ::testing::Values(ChooserLook{false, false}, ChooserLook{false, true}, ChooserLook{true, false}, ChooserLook{true, true}),
                         [](const ::testing::TestParamInfo<ChooserLook>& i) {
                           return std::string(i.param.product ? "Product" : "Classic") + (i.param.dark ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace ui_remote
