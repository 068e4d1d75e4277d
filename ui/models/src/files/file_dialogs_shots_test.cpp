// Pictures of the file-transfer questions in both looks, light and dark: the overwrite
// question for an identical file with its box, and the deletion of a directory's file with
// its counter and box. Saved with QUILLON_UI_SCREENSHOTS (under "files/"); each also checks
// what it shows.
#include <gtest/gtest.h>

#include "session/session_testing.hpp"
#include "ui_models/file_dialogs.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/file_model.hpp"
#include "view_testing.hpp"

namespace ui_models {
namespace {

using namespace session_testing;
using ui_core::testing::shown_item;

struct FileDialogShots : ::testing::TestWithParam<Look> {
  std::unique_ptr<Session> s;
  void SetUp() override {
    s = std::make_unique<Session>();
    answer_look(s->core, GetParam());
    // The core's text for the tip's key, as a person would read it.
    s->core.answers["translate:identical_file_tip"] = ui_abi::Value{std::string("This file is identical with the peer's one.")};
    s->t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &s->clock);
    s->ffi = std::make_shared<FFI>(*s->t->w);
    ASSERT_TRUE(s->t->show(kShotRoot));
    s->start(StartArgs{.id = "peer", .isFileTransfer = true});
  }
  void TearDown() override { s.reset(); }
  FileModel& m() { return *s->ffi->fileModel(); }
  // The shown text of the item named `name`, or "" when it is hidden or missing.
  QString shown(const char* name) {
    QQuickItem* i = shown_item(s->t->view.get(), name);
    return i && i->isVisible() ? i->property("text").toString() : QString();
  }
  void shoot(const char* what) {
    const Look l = GetParam();
    ui_core::testing::save_settled_screenshot(
        s->t->view.get(),
        QStringLiteral("files/%1-%2-%3").arg(what, l.product ? "product" : "classic", l.dark ? "dark" : "light"));
  }
};

TEST_P(FileDialogShots, OverwriteAnIdenticalFileWithTheBox) {
  ui_core::WindowContext& w = *s->t->w;
  QFuture<FileConfirmAnswer> f = m().showFileConfirmDialog({.title = w.translate("Overwrite"),
                                                            .content = "/home/u/Documents/quarterly report.pdf",
                                                            .showCheckbox = true,
                                                            .isIdentical = true});
  auto* box = ui_core::testing::open_dialog_content<OverwriteDialogModel>(s->ffi->dialogs());
  ASSERT_TRUE(box);
  box->toggle();
  EXPECT_EQ(shown("question"), w.translate("This file exists, skip or overwrite this file?"));
  EXPECT_EQ(shown("content"), "/home/u/Documents/quarterly report.pdf");
  EXPECT_EQ(shown("identical"), "This file is identical with the peer's one.");
  QQuickItem* all = shown_item(s->t->view.get(), "applyToAll");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->isVisible());
  EXPECT_EQ(shown_item(s->t->view.get(), "content")->width(), 400);
  shoot("overwrite-identical");
  ui_core::testing::press_dialog_key(s->ffi->dialogs(), Qt::Key_Escape);
}

TEST_P(FileDialogShots, DeleteAFileOfADirectoryWithTheCounterAndTheBox) {
  ui_core::WindowContext& w = *s->t->w;
  const QString title = w.translate("Not an empty directory") + " (2/3)";
  const QString content =
      w.translate("Are you sure you want to delete the file of this directory?") + "\n\n\n/home/u/Documents/b.txt";
  QFuture<std::optional<bool>> f = m().localController().showRemoveDialog(title, content, true);
  auto* box = ui_core::testing::open_dialog_content<RemoveDialogModel>(s->ffi->dialogs());
  ASSERT_TRUE(box);
  box->toggle();
  EXPECT_TRUE(m().localController().removeApplyToAll());
  EXPECT_EQ(shown("title"), title);
  EXPECT_EQ(shown("warning"), w.translate("This is irreversible!"));
  QQuickItem* all = shown_item(s->t->view.get(), "applyToAll");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->isVisible());
  shoot("delete-counter-box");
  ui_core::testing::press_dialog_key(s->ffi->dialogs(), Qt::Key_Escape);
}

INSTANTIATE_TEST_SUITE_P(Looks, FileDialogShots, ::testing::ValuesIn(kLooks), look_name);

}  // namespace
}  // namespace ui_models
