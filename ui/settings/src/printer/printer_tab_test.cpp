// The Printer tab, made directly (the tab list never shows it here): the outgoing state by
// the driver and the installation, the installation's answer as a global event (also one
// that is not well formed, and one after the page closed), and the incoming choices.
#include "printer_tab.hpp"

#include <gtest/gtest.h>

#include <QJsonObject>

#include "display/store_core_testing.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_settings/settings_page.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

TEST(PrinterRules, OutgoingStateAndInstallAnswers) {
  EXPECT_EQ(outgoing_printer(false, true, true), OutgoingPrinter::unsupported);
  EXPECT_EQ(outgoing_printer(true, false, true), OutgoingPrinter::needsInstalledApp);
  EXPECT_EQ(outgoing_printer(true, true, true), OutgoingPrinter::ready);
  EXPECT_EQ(outgoing_printer(true, true, false), OutgoingPrinter::notInstalled);
  const std::pair<QJsonObject, std::optional<QString>> cases[] = {
      {{{"success", true}}, std::nullopt},
      {{{"success", false}, {"msg", "no <b>driver</b>"}}, QStringLiteral("no <b>driver</b>")},
      {{{"success", "true"}, {"msg", "bad"}}, QStringLiteral("bad")},
      {{{"msg", "missing"}}, QStringLiteral("missing")},
      {{}, QString()}};
  for (const auto& [event, failure] : cases) EXPECT_EQ(install_printer_failure(event), failure);
}

struct PrinterTest : ::testing::Test {
  testing::StoreCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<SettingsPageState> page;
  std::unique_ptr<PrinterTabState> tab;
  PrinterTest() {
    reset_tab_keys_for_testing();
    core.set("mainGetLocalOption", "vqk-classic-ui", "Y");
    core.answers["mainIsInstalled"] = Value{true};
    core.set("mainGetCommonSync", "is-support-printer-driver", "true");
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
  }
  ~PrinterTest() override {
    tab.reset();
    page.reset();
    t.reset();
    reset_tab_keys_for_testing();
  }
  PrinterTabState& open() {
    tab.reset();
    if (!page) page = std::make_unique<SettingsPageState>(*t->w, QStringLiteral("general"));
    tab = std::make_unique<PrinterTabState>(*page);
    return *tab;
  }
  SettingsRow* row(const char* card, const QString& name) {
    SettingsCard* c = tab->card(QString::fromLatin1(card));
    return c ? c->row(name) : nullptr;
  }
  SettingsNote* outgoing_note() {
    auto* r = qobject_cast<ControlRow*>(row("outgoing", QStringLiteral("outgoingTip")));
    return r ? qobject_cast<SettingsNote*>(r->control()) : nullptr;
  }
  void answer(QJsonObject event) {
    event["name"] = PrinterTabState::kInstallEvent;
    (void)t->w->ffi().tryHandle(event);
    testing::settle();
  }
  void settle() { testing::settle(); }
};

TEST_F(PrinterTest, TheOutgoingTipFollowsTheDriverAndTheInstallation) {
  core.set("mainGetCommonSync", "is-support-printer-driver", "false");
  open();
  EXPECT_EQ(outgoing_note()->text, "printer-os-requirement-tip");
  core.set("mainGetCommonSync", "is-support-printer-driver", "true");
  core.set("mainGetCommonSync", "is-printer-installed", "true");
  open();
  EXPECT_TRUE(outgoing_note()->text.endsWith("}-ready-tip")) << outgoing_note()->text.toStdString();
  EXPECT_EQ(row("outgoing", QStringLiteral("installPrinter")), nullptr);
}

TEST_F(PrinterTest, AnInstallFailureShowsItsMessageUntilTheNextPressAndSuccessShowsReady) {
  PrinterTabState& s = open();
  auto* install = qobject_cast<ButtonRow*>(row("outgoing", QStringLiteral("installPrinter")));
  ASSERT_TRUE(install);
  install->press();
  settle();
  ASSERT_EQ(core.calls_of("mainSetCommon").size(), 1u);
  EXPECT_EQ(core.calls_of("mainSetCommon")[0].text(0), "install-printer");
  answer({{"success", false}, {"msg", "Access <i>denied</i>"}});
  EXPECT_EQ(s.error(), "Access <i>denied</i>");
  EXPECT_EQ(outgoing_note()->error(), "Access <i>denied</i>");
  // Not a boolean "success": a failure with its message.
  answer({{"success", "yes"}, {"msg", "odd"}});
  EXPECT_EQ(s.error(), "odd");
  qobject_cast<ButtonRow*>(row("outgoing", QStringLiteral("installPrinter")))->press();
  EXPECT_EQ(s.error(), "");
  core.set("mainGetCommonSync", "is-printer-installed", "true");
  answer({{"success", true}});
  EXPECT_TRUE(outgoing_note()->text.endsWith("}-ready-tip"));
}

TEST_F(PrinterTest, AnAnswerAfterThePageClosedDoesNothing) {
  open();
  tab.reset();
  settle();
  const std::size_t calls = core.seen.size();
  answer({{"success", true}});
  EXPECT_EQ(core.seen.size(), calls);
}

TEST_F(PrinterTest, IncomingChoicesStoreTheirLocalOptions) {
  core.set("mainGetLocalOption", "printer-incomming-job-action", "dismiss");
  core.set("mainGetLocalOption", "printer-selected-name", "Lab");
  core.answers["mainGetPrinterNames"] = Value{std::string(R"(["Office","Quillon Printer","Lab"])")};
  open();
  EXPECT_TRUE(qobject_cast<RadioRow*>(row("incoming", QStringLiteral("printer-incomming-job-action:dismiss")))->selected());
  auto* combo = qobject_cast<ComboRow*>(row("incoming", QStringLiteral("printer-selected-name")));
  ASSERT_TRUE(combo);
  EXPECT_FALSE(combo->combo().enabled());
  EXPECT_FALSE(qobject_cast<OptionCheckBox*>(row("incoming", QStringLiteral("allow-printer-auto-print")))->active());
  qobject_cast<RadioRow*>(row("incoming", QStringLiteral("printer-incomming-job-action:selected")))->pick();
  settle();
  EXPECT_EQ(core.written("mainSetLocalOption", "printer-incomming-job-action"), std::vector<std::string>{"selected"});
  EXPECT_TRUE(qobject_cast<ComboRow*>(row("incoming", QStringLiteral("printer-selected-name")))->combo().enabled());
  EXPECT_TRUE(qobject_cast<OptionCheckBox*>(row("incoming", QStringLiteral("allow-printer-auto-print")))->active());
  // No printers: no drop-down.
  core.answers["mainGetPrinterNames"] = Value{std::string("[]")};
  tab->rebuild();
  EXPECT_EQ(row("incoming", QStringLiteral("printer-selected-name")), nullptr);
}

}  // namespace
}  // namespace ui_settings
