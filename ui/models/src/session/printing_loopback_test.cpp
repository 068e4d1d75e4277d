// Print jobs and screenshots of a session with the stand-in core's loopback peer,
// offscreen: a pushed print job answered with OK, and a screenshot saved as a PNG.
#include <gtest/gtest.h>

#include <QImage>

#include "core_standin/standin.hpp"
#include "session/loopback_testing.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_models/printing.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

using ui_core::testing::process_until;

struct LoopbackPicker : SaveFilePicker {
  QString path;
  QFuture<std::optional<QString>> save(const QString&, const QString&, const QString&) override {
    return QtFuture::makeReadyFuture(std::optional<QString>(path));
  }
};

using session_testing::LoopbackSession;

TEST(PrintingLoopback, APushedPrintJobIsAnsweredWithTheDefaultPrinterOnOk) {
  LoopbackSession s;
  ASSERT_TRUE(s.connected());
  const std::string command = R"({"cmd":"session","session_id":")" +
                              s.ffi->session().toString(QUuid::WithoutBraces).toStdString() +
                              R"(","event":{"name":"printer_request","id":"41","path":"/tmp/job.pdf"}})";
  ASSERT_EQ(core_standin::run_control_command(*s.core, command)["ok"], true);
  PrinterDialog* d = nullptr;
  ASSERT_TRUE(process_until([&] { return (d = ui_core::testing::open_dialog_content<PrinterDialog>(s.ffi->dialogs())); }));
  EXPECT_EQ(s.calls_of("session_printer_response"), 0);
  d->submit();
  ASSERT_TRUE(process_until([&] { return s.calls_of("session_printer_response") == 1; }));
  const std::string args = s.last_args("session_printer_response");
  EXPECT_NE(args.find("41"), std::string::npos) << args;
  EXPECT_NE(args.find("/tmp/job.pdf"), std::string::npos) << args;
}

TEST(PrintingLoopback, ATakenScreenshotIsSavedAsAPngOfTheDisplay) {
  LoopbackSession s;
  ASSERT_TRUE(s.connected());
  auto picker = std::make_shared<LoopbackPicker>();
  picker->path = QString::fromStdString((s.home.path() / "shot.png").string());
  s.ffi->ffiModel()->saveFilePicker = picker;
  (void)s.ffi->impl().sessionTakeScreenshot(s.ffi->session(), 0);
  const QString tag = QStringLiteral("custom-nook-nocancel-hasclose-Take screenshot-Take screenshot");
  ASSERT_TRUE(process_until([&] { return s.ffi->dialogs().existing(tag); }));
  auto* box = qobject_cast<ui_core::MessageBoxModel*>(s.ffi->dialogs().find(tag)->content());
  ASSERT_TRUE(box);
  ASSERT_EQ(box->buttons().size(), 3);
  qobject_cast<ui_core::DialogButtonModel*>(box->buttons().front())->press();
  QImage saved;
  ASSERT_TRUE(process_until([&] { return saved.load(picker->path, "PNG"); }));
  EXPECT_EQ(saved.size(), QSize(1280, 720));
  EXPECT_EQ(s.calls_of("session_handle_screenshot"), 1);
  EXPECT_TRUE(process_until([&] { return s.ffi->dialogs().tags().isEmpty(); })) << "no error shown";
}

}  // namespace
}  // namespace ui_models
