// The whole file manager page at 1200 px inside its margin, in the product and the
// classic look, light and dark: the local and the remote pane with their listings and the
// transfers column with a running, a paused and a finished job (build/ui-screenshots/files/
// when QUILLON_UI_SCREENSHOTS is set).
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QQuickItem>

#include "recording_core.hpp"
#include "ui_core/tabs.hpp"
#include "ui_files/file_manager_page.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/file_model.hpp"
#include "ui_models/session.hpp"
#include "view_testing.hpp"

namespace ui_files {
namespace {

using ui_core::testing::process_until;

// The test looks the inner item up by the alias `page` and hangs the page's view in it. The window
// is 24 px wider than the 1200 px the three columns share.
constexpr const char* kPageRootQml = R"(
import QtQuick
import QtQuick.Window
Window {
  width: 1224; height: 560; visible: true
  property alias page: page
  Item { id: page; anchors.fill: parent }
}
)";

// Entry type 1 is a folder and 4 is a file. The name with tags in it would come out bold in the
// picture if a row rendered names as rich text.
constexpr const char* kLocalListing =
    R"({"id":0,"path":"/home/me","entries":[)"
    R"({"entry_type":1,"modified_time":1714571107,"name":"Documents","size":0},)"
    R"({"entry_type":1,"modified_time":1714484707,"name":"Pictures","size":0},)"
    R"({"entry_type":4,"modified_time":1714571107,"name":"report.pdf","size":1843200},)"
    R"({"entry_type":4,"modified_time":1714571107,"name":"<b>not bold<b>.txt","size":12},)"
    R"({"entry_type":4,"modified_time":1714571107,"name":"notes.md","size":512}]})";

// The sizes of clip.mkv and data.csv are the same ones the jobs below are given.
constexpr const char* kRemoteListing =
    R"({"id":0,"path":"/srv/share","entries":[)"
    R"({"entry_type":1,"modified_time":1714571107,"name":"backups","size":0},)"
    R"({"entry_type":4,"modified_time":1714571107,"name":"clip.mkv","size":912000000},)"
    R"({"entry_type":4,"modified_time":1714571107,"name":"data.csv","size":48211}]})";

TEST(FileManagerPageShots, TheWholePageAt1200WithBothPanesAndTheQueue) {
  for (const bool product : {true, false})
    for (const bool dark : {false, true}) {
      const QString look = QString("%1-%2").arg(product ? "vqk" : "classic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      ui_core::testing::RecordingCore core;
      // An answer is keyed by its operation, with the argument after a colon where one operation
      // answers differently per key. "Y" picks the classic look.
      core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
      core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
      core.answers["sessionReadLocalDirSync"] = ui_abi::Value{std::string(kLocalListing)};
      auto t = std::make_unique<ui_core::testing::TestWindow>("file transfer", 3);
      t->w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::fileTransfer, t->w->timers()));
      ASSERT_TRUE(t->show(kPageRootQml));
      auto page = std::make_unique<FileManagerPage>(*t->w, t->w->timers(), QJsonObject{{"id", "peer"}});
      std::unique_ptr<QQuickItem> view(page->makeView());
      ASSERT_NE(view, nullptr);
      // This sets the visual parent only; the unique_ptr still owns the view, which is why it is
      // reset by hand at the end.
      view->setParentItem(t->view->property("page").value<QQuickItem*>());
      view->setSize({1224, 560});

      ui_models::FileModel& model = *page->ffi().fileModel();
      // The local pane reads its folder through the core, so the canned answer arrives by way of
      // this future.
      QFuture<bool> opened = model.localController().openDirectory("/home/me");
      ASSERT_TRUE(process_until([&] { return opened.isFinished(); }));
      // The remote listing is not asked for here but pushed in as a session event, with the
      // listing as a JSON string inside `value`.
      model.receiveFileDir(QJsonObject{{"name", "file_dir"}, {"is_local", "false"}, {"value", kRemoteListing}});
      ui_models::JobController& jobs = model.jobController();
      // The last argument is false for a job that reads a local path and true for one that reads a
      // remote path.
      const auto run = jobs.addTransferJob("/home/me/report.pdf", 1'843'200, false);
      jobs.updateJob(run, [](ui_models::JobProgress& j) {
        // 774,144 of 1,843,200 bytes is exactly 42 percent, at 1.5 MiB per second.
        j.finishedSize = 774'144;
        j.fileCount = 1;
        j.fileNumReported = true;
        j.speed = 1.5 * 1024 * 1024;
      });
      const auto paused = jobs.addTransferJob("/srv/share/clip.mkv", 912'000'000, true);
      jobs.updateJob(paused, [](ui_models::JobProgress& j) {
        j.state = ui_models::JobState::paused;
        j.fileCount = 1;
      });
      const auto done = jobs.addTransferJob("/srv/share/data.csv", 48'211, true);
      jobs.updateJob(done, [](ui_models::JobProgress& j) { j.state = ui_models::JobState::done; });

      auto shown = [&](const char* name) { return ui_core::testing::shown_item(t->view.get(), name); };
      // One item out of each column: the page is ready to measure when both listings and the queue
      // have been drawn.
      ASSERT_TRUE(process_until([&] { return shown("row:Documents") && shown("row:clip.mkv") && shown("job:2"); }));
      // The three columns as the width rule lays them out.
      QQuickItem* local = shown("localPane");
      QQuickItem* remote = shown("remotePane");
      QQuickItem* transfers = shown("transfers");
      ASSERT_TRUE(local && remote && transfers);
      // Each pane gets three eighths of 1200, which is 450, and the queue the remaining 300. The
      // column is the card's parent, so its width is the one the rule sets.
      EXPECT_EQ(local->parentItem()->width(), 450);
      EXPECT_EQ(transfers->parentItem()->width(), 300);
      // The cards stand the same gap apart.
      auto left = [](QQuickItem* i) { return i->mapToScene({0, 0}).x(); };
      // Edges are compared in scene coordinates, since the cards sit in different parents and
      // their own x values do not compare.
      auto right = [&](QQuickItem* i) { return left(i) + i->width(); };
      EXPECT_EQ(left(remote) - right(local), left(transfers) - right(remote));
      ui_core::testing::save_settled_screenshot(t->view.get(), "files/page-1200-" + look);
      // Taken down in reverse order of making: the view shows the page, and the page was given
      // references to the window and its timers.
      view.reset();
      page.reset();
      t.reset();
    }
}

}  // namespace
}  // namespace ui_files
