// The port-forward page in the product and the classic look, light and dark: three rules
// with the pointer on the second, no rules, and an RDP page (build/ui-screenshots/forward/
// when QUILLON_UI_SCREENSHOTS is set). Both looks list the same stored rules; the classic
// table stripes its first and third rule.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

#include "recording_core.hpp"
#include "ui_core/tabs.hpp"
#include "ui_forward/port_forward_page.hpp"
#include "view_testing.hpp"

// fontconfig keeps the configuration it parsed for the first text until the process ends,
// which LeakSanitizer reports as a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_forward {
namespace {

using ui_core::testing::process_until;

constexpr const char* kPageRootQml = R"(
import QtQuick
import QtQuick.Window
Window {
  width: 900; height: 600; visible: true
  property alias page: page
  Item { id: page; anchors.fill: parent }
}
)";

constexpr const char* kRules =
    R"({"port_forwards":[[8080,"localhost",80],[2222,"build-server.internal.example.lan",22],[5433,"<b>db</b>",5432]]})";

struct Shot {
  const char* name;
  const char* record;
  bool rdp;
};

TEST(PortForwardPageShots, RulesEmptyAndRdpInBothLooks) {
  const Shot shots[] = {{"rules", kRules, false}, {"empty", R"({"port_forwards":[]})", false}, {"rdp", "", true}};
  for (const bool product : {true, false})
    for (const bool dark : {false, true})
      for (const Shot& shot : shots) {
        const QString look = QString("%1-%2-%3").arg(shot.name, product ? "vqk" : "classic", dark ? "dark" : "light");
        SCOPED_TRACE(look.toStdString());
        ui_core::testing::RecordingCore core;
        core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
        core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
        core.answers["mainGetPeerSync:peer"] = ui_abi::Value{std::string(shot.record)};
        auto t = std::make_unique<ui_core::testing::TestWindow>("port forward", 4);
        t->w->set_tabs(
            std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::portForward, t->w->timers()));
        ASSERT_TRUE(t->show(kPageRootQml));
        auto page = std::make_unique<PortForwardPage>(*t->w, QJsonObject{{"id", "peer"}}, shot.rdp);
        std::unique_ptr<QQuickItem> view(page->makeView());
        ASSERT_NE(view, nullptr);
        view->setParentItem(t->view->property("page").value<QQuickItem*>());
        view->setSize({900, 600});
        auto shown = [&](const QString& name) { return ui_core::testing::shown_item(t->view.get(), name); };

        const bool rules = !page->rules().empty();
        const QString listening = product ? "pfListening" : "classicListening";
        if (rules) {
          // Both looks list every stored rule.
          if (product) {
            for (const PortForwardRule& r : page->rules())
              EXPECT_TRUE(process_until([&] { return shown(QString("pfRule:%1").arg(r.localPort)); })) << r.localPort;
          } else {
            ASSERT_TRUE(process_until([&] { return shown("classicRow:4"); }));
            EXPECT_EQ(shown("classicRow:5"), nullptr);
            for (int row = 0; row < 5; ++row) {
              const QColor fill = shown(QString("classicRow:%1").arg(row))->property("color").value<QColor>();
              EXPECT_EQ(fill.alpha() != 0, row == 2 || row == 4) << row;
              if (fill.alpha()) {
                EXPECT_EQ(fill.rgba(), classic_stripe(dark));
              }
            }
          }
          if (product) {
            // The pointer on the second rule: its delete button shows, the others' not.
            QQuickItem* second = shown("pfRule:2222");
            ASSERT_NE(second, nullptr);
            // From outside the row, so that the move is one in every window.
            QTest::mouseMove(t->view.get(), QPoint(1, 1));
            QTest::mouseMove(t->view.get(), second->mapToScene({second->width() / 2, second->height() / 2}).toPoint());
            EXPECT_TRUE(process_until([&] { return second->property("hovered").toBool(); }));
            process_until([] { return false; }, std::chrono::seconds(1));
          }
        }
        ASSERT_TRUE(process_until([&] { return shown(product ? "pfTitle" : "classicTable"); }));
        EXPECT_EQ(shown(listening) != nullptr, shot.rdp || rules);
        if (product && !shot.rdp) {
          EXPECT_EQ(shown("pfEmpty") != nullptr, !rules);
        }
        ui_core::testing::save_settled_screenshot(t->view.get(), "forward/" + look);
        view.reset();
        page.reset();
        t.reset();
      }
}

}  // namespace
}  // namespace ui_forward
