// Pictures of a session's dialogs in both looks, light and dark: the incoming print job
// with twelve printers, the screenshot's choice, the Reconnect countdown, the relay hint
// and a file deletion's question with its box. Saved with QUILLON_UI_SCREENSHOTS (under
// "session/"); each also checks what it shows.
#include <gtest/gtest.h>

#include "session/session_testing.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_models/file_dialogs.hpp"
#include "ui_models/file_model.hpp"
#include "ui_models/printing.hpp"
#include "view_testing.hpp"

namespace ui_models {
namespace {

using namespace session_testing;

// This declaration and Look below hide the ones of the same name that the using directive brings
// in from session_testing, so the tests here use these. The host draws the dialogs over the page,
// so the Window must be shown before a test opens one.
constexpr const char* kShotRoot = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
Window {
  width: 760; height: 640; visible: true
  color: UiCore.theme.background
  Item { id: page; objectName: "page"; anchors.fill: parent }
  DialogHost { objectName: "host"; backdrop: page }
}
)";

// One pair of switches gives each test a look: product false answers "Y" to the classic option,
// and dark picks the theme.
struct Look {
  bool product, dark;
};

// Each test runs once per Look on a fresh session that has already taken its peer_info, so the
// first dialog it finds is the one it opened itself.
struct SessionShots : ::testing::TestWithParam<Look> {
  std::unique_ptr<Session> s;
  void SetUp() override {
    s = std::make_unique<Session>();
    // The answers are keyed by the op's name, a colon and its argument. They are set before the
    // window below is built, so what it reads from the core while it is built finds the look and
    // the texts.
    s->core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string(GetParam().product ? "" : "Y")};
    s->core.answers["mainGetLocalOption:theme"] = Value{std::string(GetParam().dark ? "dark" : "light")};
    // The core's texts for the keys these dialogs show, as a person would read them.
    const std::pair<const char*, const char*> texts[] = {
        {"print-incoming-job-confirm-tip", "The remote computer sent a print job. Print it here?"},
        {"use-the-default-printer-tip", "Use the default printer"},
        {"use-the-selected-printer-tip", "Use the printer selected below"},
        {"save-settings-tip", "Save these settings"},
        {"dont-show-again-tip", "Don't show this again"},
        {"screenshot-action-tip", "Save the screenshot to a file, or copy it to the clipboard."},
        {"relay_hint_tip", "A direct connection may not be possible; you can try to connect through a relay server."},
    };
    for (const auto& [key, text] : texts) s->core.answers[std::string("translate:") + key] = Value{std::string(text)};
    QStringList names;
    // Each name carries its own quotes, so joining them with commas inside brackets gives a JSON
    // array: ["Office printer 1", and so on up to "Office printer 12"].
    for (int i = 1; i <= 12; ++i) names << QStringLiteral("\"Office printer %1\"").arg(i);
    s->core.answers["mainGetPrinterNames"] = Value{("[" + names.join(",") + "]").toStdString()};
    // Session's constructor already made a window and an FFI; both are replaced here, now that the
    // core has its answers.
    s->t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &s->clock);
    s->ffi = std::make_shared<FFI>(*s->t->w);
    ASSERT_TRUE(s->t->show(kShotRoot));
    s->start();
    s->push(kTwoDisplays);
  }
  // Session's destructor drops the FFI before the window it refers to.
  void TearDown() override { s.reset(); }
  // Drawn once the dialog's entry has played.
  void shoot(const char* what) {
    // An item with a "grow" property counts as still entering while its "shown" is below 1. A
    // picture taken earlier would catch the dialog half drawn, and a window without such items
    // passes at once.
    process_until([&] {
      for (QQuickItem* i : ui_core::testing::all_items(s->t->view->contentItem()))
        if (i->property("grow").isValid() && i->property("shown").toDouble() < 1) return false;
      return true;
    });
    const Look l = GetParam();
    // The name keeps the four looks apart: "printers-12" in the dark product look is saved as
    // session/printers-12-product-dark.
    ui_core::testing::save_screenshot(
        s->t->view.get(), QStringLiteral("session/%1-%2-%3")
                              .arg(what, l.product ? "product" : "classic", l.dark ? "dark" : "light"));
  }
};

TEST_P(SessionShots, PrintJobWithTwelvePrinters) {
  s->push(R"({"name":"printer_request","id":"3","path":"/tmp/report.pdf"})");
  auto* d = ui_core::testing::open_dialog_content<PrinterDialog>(s->ffi->dialogs());
  ASSERT_TRUE(d);
  d->chooseJobAction("selected");
  d->selectPrinter("Office printer 2");
  // The height is checked twice, in the model and on the drawn item, so a QML binding that stops
  // following listHeight() fails here.
  EXPECT_EQ(d->listHeight(), 240);
  QQuickItem* list = ui_core::testing::shown_item(s->t->view.get(), "printers");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->height(), 240);
  shoot("printers-12");
}

TEST_P(SessionShots, ScreenshotChoice) {
  s->push(R"({"name":"screenshot"})");
  auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(s->ffi->dialogs());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->buttons().size(), 3);
  shoot("screenshot-dialog");
}

TEST_P(SessionShots, ReconnectCountdown) {
  s->push(
      R"({"name":"msgbox","type":"error","title":"Connection Error","text":"Remote desktop is offline","link":""})");
  auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(s->ffi->dialogs());
  ASSERT_TRUE(box);
  // Nothing here advances the fake clock, so the countdown stands still at 1 while the picture is
  // taken. Buttons of another type give a null cast and are passed over.
  bool counting = false;
  for (QObject* o : box->buttons())
    if (auto* b = qobject_cast<ui_core::DialogButtonModel*>(o); b && b->remaining() == 1) counting = true;
  EXPECT_TRUE(counting);
  shoot("reconnect-countdown");
}

TEST_P(SessionShots, RelayHint) {
  s->push(R"({"name":"msgbox","type":"relay-hint","title":"Connection Error","text":"Failed to connect to the peer directly","link":""})");
  auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(s->ffi->dialogs());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->buttons().size(), 3);
  shoot("relay-hint");
}

// The answer's future is dropped because the question stays open for the picture; nobody confirms
// it.
TEST_P(SessionShots, FileRemoveQuestionWithTheBox) {
  (void)s->ffi->fileModel()->localController().showRemoveDialog(
      "Not an empty directory (2/3)",
      "Are you sure you want to delete the file of this directory?\n\n\n/home/user/Documents/reports/2026/q4.pdf", true);
  auto* box = ui_core::testing::open_dialog_content<RemoveDialogModel>(s->ffi->dialogs());
  ASSERT_TRUE(box);
  // Ticking the box in the dialog's model must reach the controller, which is where the next line
  // reads it back.
  box->toggle();
  EXPECT_TRUE(s->ffi->fileModel()->localController().removeApplyToAll());
  ASSERT_TRUE(ui_core::testing::shown_item(s->t->view.get(), "applyToAll"));
  ASSERT_TRUE(ui_core::testing::shown_item(s->t->view.get(), "warning"));
  shoot("file-remove");
}

// The generator turns Look{true, false} into "ProductLight". GoogleTest needs these suffixes to be
// unique and free of spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Looks, SessionShots,
                         ::testing::Values(Look{true, false}, Look{true, true}, Look{false, false}, Look{false, true}),
                         [](const auto& info) {
                           return std::string(info.param.product ? "Product" : "Classic") +
                                  (info.param.dark ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace ui_models
