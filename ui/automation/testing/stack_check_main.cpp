// The automation page's setup check inside the local stack, run by
// tests/local_stack/app_setup_check_test.sh: that script copies this program into a
// directory of its own beside the stack's quillon-cli and starts it through
// tests/local_stack/run (QUILLON_STACK_COMMAND), so the check finds the tool where the
// app finds it (its own directory), the device side is the stack's host agent on the
// user's channel, and the account is the stack's double with one device.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstdlib>

#include "core_standin/standin.hpp"
#include "testing/testing.hpp"
#include "ui_automation/automation_settings.hpp"
#include "ui_automation/mcp_setup.hpp"
#include "window_fixture.hpp"

// fontconfig keeps allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_automation {
namespace {

using ui_core::testing::process_until;

TEST(AutomationLocalStack, CheckSetupListsSevenLinesWithTheAccountsOneDevice) {
  const char* stack_cli = std::getenv("QUILLON_CLI");
  ASSERT_TRUE(stack_cli && *stack_cli) << "start this through tests/local_stack/run";
  ui_core::testing::gui_app();
  const QString tool = automation_tool_path();
  ASSERT_TRUE(QFileInfo(tool).isExecutable())
      << tool.toStdString() << " is not beside this program";

  core_standin::StandinCore core{core_standin::Scenario{}};
  core.install();
  ui_core::testing::TestWindow window;
  window.w->root_layer().setAttached(true);
  {
    QFuture<void> f = window.w->ffi().impl()->mainSetLocalOption("lang", "en");
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  }
  auto model = std::make_unique<AutomationSettingsModel>(*window.w);
  ASSERT_TRUE(
      process_until([&] { return model->loaded() && !model->busy(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(model->hasState()) << model->error().toStdString();

  // The app's check as the page runs it: its own tool runner and the tool beside it.
  model->selfTest();
  AutomationDialogModel* dialog = nullptr;
  ASSERT_TRUE(process_until(
      [&] {
        dialog = ui_core::testing::open_dialog_content<AutomationDialogModel>(
            window.w->dialogs(), std::chrono::seconds(0));
        return dialog || !model->testing();
      },
      std::chrono::seconds(90)));
  if (!dialog) {
    auto toasts = window.w->toasts().entries();
    FAIL() << "the check failed: "
           << (toasts.isEmpty() ? std::string("(no toast)")
                                : toasts.back()->property("text").toString().toStdString());
  }
  const QStringList lines = dialog->lines;
  ASSERT_EQ(lines.size(), 7) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith("Quillon ") && lines[0].contains(" · "))
      << lines[0].toStdString();
  // The tool's own answer, as the stack's quillon-cli gives it.
  auto version = quillon_testing::run_command({stack_cli, "--version"}, std::chrono::seconds(30));
  ASSERT_EQ(version.exit_code, 0) << version.out;
  EXPECT_EQ(lines[1], "CLI " + QString::fromStdString(version.out).trimmed());
  EXPECT_EQ(lines[2], "Account connected; visible devices: 1");
  // The stack saved one local directory for the file tools.
  EXPECT_EQ(lines[3], "Local file directory grants: 1");
  const char* labels[] = {"Screen Recording: ", "Accessibility: ", "Input Monitoring: "};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(lines[4 + i] == QString(labels[i]) + "Allowed" ||
                lines[4 + i] == QString(labels[i]) + "Not allowed")
        << lines[4 + i].toStdString();
  std::printf("%s\n", qPrintable(lines.join('\n')));

  window.w->dialogs().find(AutomationSettingsModel::kCheckTag)->close();
  EXPECT_TRUE(process_until([&] { return !model->testing(); }));
  model.reset();
}

}  // namespace
}  // namespace ui_automation

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
