// The Network, Display, Printer and About tabs in their views over the stand-in core under
// a fresh HOME: every option control acted on through its delegate ends in the settings
// files as Python's tomllib reads them, and a new page shows it; the classic Network tab
// holds the automation settings, the shell's the way to them. With QUILLON_UI_SCREENSHOTS
// the tabs are saved for a person (build/ui-screenshots/settings/) in both looks, light
// and dark, Chinese and English.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <nlohmann/json.hpp>

#include "core_standin/standin.hpp"
#include "core_testing.hpp"
#include "gallery_shots.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/paths.hpp"
#include "about/about_tab.hpp"
#include "display/display_tab.hpp"
#include "printer/printer_tab.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_settings/settings_page.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using nlohmann::json;
using ui_core::testing::process_until;

// The page at a tab; `shell`: with a slot as the product shell gives one.
QByteArray page_qml(const QString& tab, bool shell, int height) {
  // The two-text arg() fills %1 and %2 in one pass, and the next one fills %3, the only marker
  // left. Setting the window's printerState hides the page and loads the cards of that state in
  // its place; clearing it brings the page back.
  return QStringLiteral(R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
import Quillon.Settings
Window {
  id: root
  width: 960; height: %3; visible: true
  color: UiCore.theme.background
  property var printerState: null
  DesktopSettingPage {
    objectName: "page"
    anchors.fill: parent
    visible: !root.printerState
    initialPage: "%1"
    networkSlot: %2
  }
  // The Printer tab, which no tab list here holds, drawn over its state alone.
  Loader {
    anchors.fill: parent
    active: !!root.printerState
    sourceComponent: SettingsCardsPage { tabState: root.printerState }
  }
}
)")
      .arg(tab, shell ? QStringLiteral("Item { objectName: \"shellSlot\"; height: 1 }") : QStringLiteral("null"))
      .arg(height)
      .toUtf8();
}

struct StandinPage {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  quillon_testing::TempDir sockets;
  std::unique_ptr<core_standin::StandinCore> core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  QByteArray qml;

  explicit StandinPage(std::initializer_list<std::pair<const char*, const char*>> local_options = {}) {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    reset_tab_keys_for_testing();
    // The automation settings ask a channel nobody serves, not this user's host agent.
    EXPECT_TRUE(jvq_common::config::set_ipc_socket_root(sockets.path().string()));
    // Written straight to the configuration, since there is no core yet to ask.
    for (const auto& [key, value] : local_options)
      EXPECT_TRUE(jvq_common::config::set_local_option(key, value).has_value()) << key;
    auto scenario = core_standin::parse_scenario("{}");
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    // The QML text imports Quillon.Settings, so the module must be registered before the first
    // show().
    register_settings_module();
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
  }
  ~StandinPage() {
    // The window goes before the keys are reset; the core and the temporary directories follow as
    // members, in reverse order.
    t.reset();
    reset_tab_keys_for_testing();
  }
  bool show(const QString& tab, bool shell = false, int height = 720) {
    // Kept in a member so that the pointer handed to show() stays valid after this method returns.
    qml = page_qml(tab, shell, height);
    return t->show(qml.constData());
  }
  void close() { t->view.reset(); }
  QQuickItem* item(const QString& name) { return ui_core::testing::shown_item(t->view.get(), name); }
  // Null while no page is shown. The state belongs to the shown page, so ask again after close()
  // and show() instead of keeping the pointer.
  SettingsPageState* state() {
    QQuickItem* p = item(QStringLiteral("page"));
    return p ? qvariant_cast<SettingsPageState*>(p->property("settings")) : nullptr;
  }
  // A click at the middle of the row's delegate.
  bool click(const QString& row) {
    // Clears away replaced rows first, so that the search by name does not find a delegate about
    // to be deleted.
    settle();
    QQuickItem* i = nullptr;
    if (!process_until([&] { return (i = item(QStringLiteral("row_") + row)) != nullptr; }, std::chrono::seconds(3)))
      return false;
    // The product look's rows play their entry first.
    process_until([&] {
      // Only items with a "grow" property play an entry, and they are done when "shown" reaches 1.
      // The position is taken after this, since a click aimed at a moving row could miss. The
      // result is not checked: after three seconds the click is made anyway.
      for (QQuickItem* e : ui_core::testing::all_items(t->view->contentItem()))
        if (e->property("grow").isValid() && e->property("shown").toDouble() < 1) return false;
      return true;
    }, std::chrono::seconds(3));
    // The click lands at most 60 pixels from the left edge, where the row's content is: a row 900
    // wide is clicked at 60, one 80 wide at 40. The point is mapped to the scene because
    // mouseClick() takes window coordinates.
    const QPointF p = i->mapToScene(QPointF(std::min<qreal>(i->width() / 2, 60), i->height() / 2));
    if (qEnvironmentVariableIsSet("H38_DEBUG"))
      std::fprintf(stderr, "click %s at %g,%g size %gx%g\n", qPrintable(row), p.x(), p.y(), i->width(), i->height());
    QTest::mouseClick(t->view.get(), Qt::LeftButton, {}, p.toPoint());
    return true;
  }
  // Answers delivered, and the rows a rebuild replaced (with their delegates) gone.
  void settle() {
    for (int n = 0; n < 20; ++n) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      // Objects given to deleteLater() are deleted here explicitly, as processEvents() called from
      // a test does not do it reliably. The loop repeats because an answer can start a rebuild,
      // which leaves new objects to delete.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // The tab's list scrolled to its end.
  void scroll_to_end(const QString& tab) {
    for (QQuickItem* i : ui_core::testing::all_items(item(QStringLiteral("settingsTab_") + tab)))
      if (i->inherits("QQuickFlickable")) {
        // The end is the content height less the visible height: 1500 in a view of 720 gives 780.
        // Content shorter than the view would give a negative position, so it stays at 0.
        i->setProperty("contentY", std::max<qreal>(0, i->property("contentHeight").toReal() - i->height()));
        return;
      }
  }
  // Saved for a person, once nothing shown is a key, a placeholder or the other language
  // (`data`: the scene's own words).
  void shoot(const QString& name, const QStringList& data = {}) {
    QTest::qWait(150);
    EXPECT_EQ(ui_core::testing::shown_text_faults(t->view.get(), name.endsWith(QLatin1String("-zh")), data),
              QStringList())
        << name.toStdString();
    ui_core::testing::save_screenshot(t->view.get(), QStringLiteral("settings/") + name);
  }
};

// Parsed anew at each call, so a caller that polls sees a write as soon as it is in the file.
json file(const char* suffix) { return app_core::testing::python_toml(jvq_common::config::config_file_path(suffix)); }

// The stored text of `key` in the file of `suffix`, wherever its table holds it.
std::string stored(const char* suffix, const std::string& key) {
  json doc = file(suffix);
  if (!doc.is_object()) return "<no file>";
  // The top level is searched before the "options" table, and only texts count. The two marker
  // results keep a missing file or key apart from a stored empty text, which is a real value for
  // some options.
  for (const json* table : {&doc, doc.contains("options") ? &doc["options"] : nullptr})
    if (table && table->contains(key) && (*table)[key].is_string()) return (*table)[key].get<std::string>();
  return "<unset>";
}

TEST(TabViews, EveryOptionControlOfNetworkDisplayAndPrinterReachesTheSettingsFiles) {
  struct Case {
    QString tab, row;
    const char* file;
    std::string key, value;  // an option row's value is the toggled one
  };
  std::vector<Case> cases = {
      {"network", "allow-websocket", "2", "allow-websocket", ""},
      {"display", "view_style:adaptive", "_default", "view_style", "adaptive"},
      {"display", "scroll_style:scrolledge", "_default", "scroll_style", "scrolledge"},
      {"display", "image_quality:low", "_default", "image_quality", "low"},
      {"display", "codec-preference:vp9", "_default", "codec-preference", "vp9"},
  };
  // Taken from the tab's own list, so an option added there is tested without a change here. The
  // terminal clipboard is the one kept in the local file.
  for (const auto& [label, key] : otherDefaultSettings())
    cases.push_back({"display", key, key == kTerminalClipboardWrite ? "_local" : "_default", key.toStdString(), ""});
  // Searches all cards of the tab, as a case names only its row. Called again after each write or
  // new page, because the rows are replaced.
  auto find_row = [](StandinPage& p, const Case& c) -> SettingsRow* {
    auto* tab = qobject_cast<SettingsTabState*>(p.state()->tabState(c.tab));
    if (!tab) return nullptr;
    for (QObject* card : tab->cards())
      if (SettingsRow* row = qobject_cast<SettingsCard*>(card)->row(c.row)) return row;
    return nullptr;
  };
  for (const bool product : {false, true}) {
    // One home serves all cases of a look, so the files fill up as the cases run; the other look
    // starts with an empty one.
    StandinPage p({{"vqk-classic-ui", product ? "" : "Y"}});
    for (const Case& c : cases) {
      SCOPED_TRACE((QStringLiteral("%1 %2 %3").arg(product ? "vqk" : "classic", c.tab, c.row)).toStdString());
      // The window is 2400 high because click() does not scroll to a row.
      ASSERT_TRUE(p.show(c.tab, false, 2400));
      SettingsRow* row = find_row(p, c);
      ASSERT_TRUE(row);
      auto* option = qobject_cast<OptionCheckBox*>(row);
      // Copied before the click, since the write can lead to a rebuild that deletes this row. From
      // then on the old pointer is only tested for null, to tell a check box from a radio row.
      const bool was = option && option->value();
      std::string want = c.value;
      if (option)
        want = !was ? "Y"
               : c.key == "allow-websocket" || c.file == std::string("_local")
                   ? (c.key == "allow-websocket" ? "" : "N")
                   : other_off_value(c.row, false).toStdString();
      ASSERT_TRUE(p.click(c.row));
      ASSERT_TRUE(process_until([&] { return stored(c.file, c.key) == want; }, std::chrono::seconds(5)))
          << stored(c.file, c.key) << " instead of " << want;
      // The page shows it once the core has answered the write.
      ASSERT_TRUE(process_until(
          [&] {
            SettingsRow* r = find_row(p, c);
            auto* o = qobject_cast<OptionCheckBox*>(r);
            // A check box must show the opposite of its old value, a radio row must be selected. A
            // row missing in the middle of a rebuild counts as not yet.
            return o ? o->value() == !was : r && r->property("selected").toBool();
          },
          std::chrono::seconds(5)));
      p.settle();
      // A new page shows what is stored.
      p.close();
      // The new page has nothing left of the old one's state, so what it shows must come from the
      // stored option.
      ASSERT_TRUE(p.show(c.tab, false, 2400));
      row = find_row(p, c);
      ASSERT_TRUE(row);
      if (option)
        EXPECT_EQ(qobject_cast<OptionCheckBox*>(row)->value(), !was)
            << "stored " << stored(c.file, c.key) << ", read "
            << getOtherDefaultSettingOption(*p.t->w, c.row).toStdString();
      else
        EXPECT_TRUE(row->property("selected").toBool());
      p.close();
    }
  }
}

TEST(TabViews, ThePrinterTabsControlsReachTheLocalOptions) {
  StandinPage p({{"vqk-classic-ui", "Y"}});
  ASSERT_TRUE(p.show(QStringLiteral("about")));
  // Any page will do here, since the printer state needs only a page's state to be built on.
  // Setting it on the window swaps the page for the printer cards, whose rows click() finds by
  // name as usual.
  auto tab = std::make_unique<PrinterTabState>(*p.state());
  p.t->view->setProperty("printerState", QVariant::fromValue<QObject*>(tab.get()));
  ASSERT_TRUE(p.click(QStringLiteral("printer-incomming-job-action:dismiss")));
  ASSERT_TRUE(process_until([&] { return stored("_local", "printer-incomming-job-action") == "dismiss"; },
                            std::chrono::seconds(5)));
  p.settle();
  // Dismissed jobs print nothing: the box takes no click until another choice.
  ASSERT_TRUE(p.click(QStringLiteral("allow-printer-auto-print")));
  p.settle();
  // The click was sent and settle() gave a write time to arrive, so the missing key shows that the
  // row refused it.
  EXPECT_EQ(stored("_local", "allow-printer-auto-print"), "<unset>");
  // The row for the default printer has an empty value, so its name ends at the colon.
  ASSERT_TRUE(p.click(QStringLiteral("printer-incomming-job-action:")));
  // The default printer is the empty text, which the file may leave out.
  ASSERT_TRUE(process_until(
      [&] {
        const std::string a = stored("_local", "printer-incomming-job-action");
        return a.empty() || a == "<unset>";
      },
      std::chrono::seconds(5)));
  p.settle();
  ASSERT_TRUE(p.click(QStringLiteral("allow-printer-auto-print")));
  ASSERT_TRUE(process_until([&] { return stored("_local", "allow-printer-auto-print") != "<unset>"; },
                            std::chrono::seconds(5)));
  // The view lets go of the state before it is deleted, so the printer cards are not left bound to
  // a dead object.
  p.t->view->setProperty("printerState", QVariant());
  tab.reset();
}

TEST(TabViews, TheClassicNetworkTabHoldsTheAutomationSettingsAndTheShellsTheWayThere) {
  StandinPage p({{"vqk-classic-ui", "Y"}});
  ASSERT_TRUE(p.show(QStringLiteral("network")));
  EXPECT_TRUE(process_until([&] { return p.item(QStringLiteral("automationPage")) != nullptr; }));
  // Checked only after the automation page has appeared; before that the link would be missing in
  // any case.
  EXPECT_EQ(p.item(QStringLiteral("automationSettingsLink")), nullptr);
  p.close();
  // The same home, now with a slot such as the shell gives, which turns the inline settings into a
  // link.
  ASSERT_TRUE(p.show(QStringLiteral("network"), true));
  ASSERT_TRUE(process_until([&] { return p.item(QStringLiteral("automationSettingsLink")) != nullptr; }));
  EXPECT_EQ(p.item(QStringLiteral("automationPage")), nullptr);
  int opened = 0;
  QObject::connect(p.state(), &SettingsPageState::automationRequested, [&] { ++opened; });
  QQuickItem* open = p.item(QStringLiteral("openAutomation"));
  ASSERT_TRUE(open);
  QTest::mouseClick(p.t->view.get(), Qt::LeftButton, {}, open->mapToScene(open->boundingRect().center()).toPoint());
  EXPECT_TRUE(process_until([&] { return opened == 1; }, std::chrono::seconds(3)));
}

TEST(TabShots, NetworkDisplayPrinterAndAboutInBothLooksLightAndDarkChineseAndEnglish) {
  if (qEnvironmentVariableIsEmpty("QUILLON_UI_SCREENSHOTS")) GTEST_SKIP() << "no screenshots asked for";
  for (const bool product : {true, false})
    for (const bool dark : {false, true})
      for (const bool zh : {false, true}) {
        // The eight looks get distinct names, with the language last because shoot() reads it from
        // the ending.
        const QString look = QStringLiteral("%1-%2-%3").arg(product ? "vqk" : "classic", dark ? "dark" : "light",
                                                             zh ? "zh" : "en");
        SCOPED_TRACE(look.toStdString());
        // A new home for each look, since the look, theme and language must be in the local
        // options before the window is made.
        StandinPage p({{"vqk-classic-ui", product ? "" : "Y"}, {"theme", dark ? "dark" : "light"},
                       {"lang", zh ? "zh-cn" : "en"}});
        for (const bool shell : {false, true}) {
          ASSERT_TRUE(p.show(QStringLiteral("network"), shell));
          process_until([&] { return p.item(shell ? "automationSettingsLink" : "automationPage") != nullptr; },
                        std::chrono::seconds(3));
          // The automation settings' client profile is named "default".
          p.shoot(QStringLiteral("network-") + (shell ? "link-" : "inline-") + look, {QStringLiteral("default")});
          p.close();
        }
        auto* impl = p.t->w->ffi().impl();
        // Stored before the tab is shown, as it reads its options while building. With "custom"
        // and "scrolledge" chosen, the quality and edge thickness controls are in the picture too.
        // Each write is waited for, so none is still under way when the tab opens.
        for (auto [k, v] : {std::pair{"image_quality", "custom"}, std::pair{"scroll_style", "scrolledge"},
                            std::pair{"custom_image_quality", "75.0"}})
          ASSERT_TRUE(process_until([f = impl->mainSetUserDefaultOption(k, v)] { return f.isFinished(); }));
        ASSERT_TRUE(p.show(QStringLiteral("display")));
        p.shoot(QStringLiteral("display-") + look);
        // At the default height of 720 the tab may not fit, so its end gets a picture of its own.
        p.scroll_to_end(QStringLiteral("display"));
        p.shoot(QStringLiteral("display-end-") + look);
        p.close();
        ASSERT_TRUE(p.show(QStringLiteral("about")));
        process_until([&] { return p.item(QStringLiteral("buildDate")) || p.item(QStringLiteral("about_Version")); },
                      std::chrono::seconds(3));
        auto* about = qobject_cast<AboutTabState*>(p.state()->tabState(QStringLiteral("about")));
        ASSERT_TRUE(about);
        // The fingerprint and the ID are data in no language, so they are named here to keep the
        // text check from reporting them.
        p.shoot(QStringLiteral("about-") + look, {about->fingerprint(), about->myId()});
        auto printer = std::make_unique<PrinterTabState>(*p.state());
        p.t->view->setProperty("printerState", QVariant::fromValue<QObject*>(printer.get()));
        p.shoot(QStringLiteral("printer-") + look);
        p.t->view->setProperty("printerState", QVariant());
        printer.reset();
        p.close();
      }
}

}  // namespace
}  // namespace ui_settings
