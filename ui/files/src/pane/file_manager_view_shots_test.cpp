// The pane and the transfer queue drawn in the product and the classic look, light and
// dark: a 600 wide pane with stripes, selected rows and the outline of an open menu, the
// rows answering clicks with Shift and typed letters as a person gives them, and the
// queue running, paused, failed and finished, then empty (build/ui-screenshots/files/ when
// QUILLON_UI_SCREENSHOTS is set).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "pane_testing.hpp"
#include "recording_core.hpp"
#include "ui_files/file_manager_view.hpp"
#include "ui_files/files_module.hpp"
#include "ui_files/job_queue_model.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/show_menu.hpp"
#include "view_testing.hpp"

// fontconfig keeps the configuration it parsed for the first text until the process ends,
// which LeakSanitizer reports as a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_files {
namespace {

using ui_core::testing::process_until;
using ui_models::JobProgress;
using ui_models::JobState;

constexpr const char* kRootQml = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
Window {
  width: 1200; height: 480; visible: true
  color: Vqk.ftPage
  property alias page: page
  Item { id: page; anchors.fill: parent }
  DialogHost { objectName: "host"; backdrop: page }
}
)";

constexpr const char* kPageQml = R"(
import QtQuick
import Quillon.Files
Item {
  anchors.fill: parent
  property QtObject pane
  property QtObject queue
  FileManagerPaneView { objectName: "pane"; x: 12; y: 12; width: 600; height: parent.height - 24; pane: parent.pane }
  JobQueueView { objectName: "queue"; x: 624; y: 12; width: 304; height: parent.height - 24; queue: parent.queue }
}
)";

const char* const kHostile = "<b>bold</b><img src=\"http://127.0.0.1:1/x\">.txt";

struct Page {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  testing::FakeSide side;
  std::unique_ptr<FileManagerView> pane;
  std::unique_ptr<ui_models::JobController> jobs;
  std::unique_ptr<JobQueueModel> queue;
  std::unique_ptr<QQuickItem> view;

  ::testing::AssertionResult open(bool product, bool dark, bool local = true) {
    side.local = local;
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    register_files_module();
    t = std::make_unique<ui_core::testing::TestWindow>("file transfer", 3);
    if (!t->show(kRootQml)) return ::testing::AssertionFailure() << "no window";
    side.listing.path = "/home/me";
    const std::int64_t may_2024 = 1'714'571'107;
    side.listing.entries = {testing::entry("Documents", 1, 0, may_2024),
                            testing::entry("Music", 1, 0, may_2024 - 86'400),
                            testing::entry("my photos", 1, 0, may_2024 - 3600),
                            testing::entry("archive.tar.gz", 4, 48'211'000, may_2024),
                            testing::entry("Photo.JPG", 4, 2'400'000, may_2024),
                            testing::entry("clip.mkv", 4, 912'000'000, may_2024),
                            testing::entry("notes.md", 4, 512, may_2024),
                            testing::entry(kHostile, 4, 3, may_2024),
                            testing::entry(".profile", 4, 807, may_2024),
                            testing::entry("song.mp3", 4, 4'100'000, may_2024)};
    core.answers["getDoubleClickTime"] = ui_abi::Value{std::int32_t{400}};
    pane = FileManagerView::make(side, *t->w);
    jobs = std::make_unique<ui_models::JobController>(
        *t->w, *t->w->ffi().impl(), [] { return QUuid(); },
        [this]() -> ui_core::OverlayDialogManager* { return &t->w->dialogs(); });
    queue = std::make_unique<JobQueueModel>(*jobs);
    QQmlComponent c(&t->w->engine());
    c.setData(kPageQml, QUrl("qrc:/test/files.qml"));
    view.reset(qobject_cast<QQuickItem*>(c.createWithInitialProperties(
        {{"pane", QVariant::fromValue<QObject*>(pane.get())}, {"queue", QVariant::fromValue<QObject*>(queue.get())}})));
    if (!view) return ::testing::AssertionFailure() << c.errorString().toStdString();
    view->setParentItem(t->view->property("page").value<QQuickItem*>());
    pane->loadPlatform();
    return ::testing::AssertionSuccess();
  }
  ~Page() {
    view.reset();
    queue.reset();
    jobs.reset();
    pane.reset();
    t.reset();
  }
  QQuickItem* item(const QString& name) const { return ui_core::testing::shown_item(t->view.get(), name); }
  void click(const QString& name, Qt::KeyboardModifiers mods = {}) {
    QQuickItem* i = item(name);
    ASSERT_NE(i, nullptr) << name.toStdString();
    QTest::mouseClick(t->view.get(), Qt::LeftButton, mods, i->mapToScene({60, i->height() / 2}).toPoint());
  }
  void shot(const QString& name) { ui_core::testing::save_settled_screenshot(t->view.get(), "files/" + name); }
};

TEST(FileManagerShots, APaneWithStripesSelectionAndOutlineAndTheQueueInEachState) {
  for (const bool product : {true, false})
    for (const bool dark : {false, true}) {
      const QString look = QString("%1-%2").arg(product ? "vqk" : "classic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      Page p;
      ASSERT_TRUE(p.open(product, dark));
      ASSERT_TRUE(process_until([&] { return p.item("row:Documents") && p.item("row:song.mp3") && p.item("emptyQueue"); }));
      ASSERT_TRUE(process_until([&] { return p.item("platformIcon") != nullptr; }));
      EXPECT_EQ(p.item("platformSpinner"), nullptr);
      p.shot("queue-empty-" + look);

      // A click, a Shift-click two rows down: three rows; the hostile name stays as written.
      p.click("row:Music");
      QTest::qWait(450);
      p.click("row:archive.tar.gz", Qt::ShiftModifier);
      EXPECT_EQ(testing::selected_names(p.side.selection), (QStringList{"Music", "my photos", "archive.tar.gz"}));
      QQuickItem* hostile = p.item(QString("row:") + kHostile);
      ASSERT_NE(hostile, nullptr);
      bool as_written = false;
      for (QQuickItem* i : ui_core::testing::all_items(hostile))
        if (i->objectName() == "nameText")
          as_written = i->property("text").toString() == QString(kHostile).replace(' ', QChar(0x00A0)) &&
                       i->property("textFormat").toInt() == Qt::PlainText;
      EXPECT_TRUE(as_written);
      // Ctrl-click adds one more; the menu's row is outlined.
      QTest::qWait(450);
      p.click("row:notes.md", Qt::ControlModifier);
      EXPECT_EQ(p.side.selection.count(), 4);
      p.pane->setMenuEntry(p.side.listing.entries[5]);

      // Jobs: running (reported), paused, failed, finished.
      const auto run = p.jobs->addTransferJob("/home/me/clip.mkv", 912'000'000, false);
      p.jobs->updateJob(run, [](JobProgress& j) {
        j.finishedSize = 383'040'000;
        j.fileCount = 1;
        j.fileNumReported = true;
        j.speed = 12.5 * 1024 * 1024;
      });
      const auto paused = p.jobs->addTransferJob("/srv/backup/2024-archive-with-a-long-name.tar.gz", 48'211'000, true);
      p.jobs->updateJob(paused, [](JobProgress& j) {
        j.state = JobState::paused;
        j.fileCount = 1;
      });
      const auto failed = p.jobs->addTransferJob(QString("/srv/") + kHostile, 3, true);
      p.jobs->updateJob(failed, [](JobProgress& j) {
        j.state = JobState::error;
        j.err = "<i>Permission denied</i>";
        j.fileCount = 1;
      });
      const auto done = p.jobs->addDeleteFileJob("/srv/old.log", 10, true);
      p.jobs->updateJob(done, [](JobProgress& j) { j.state = JobState::done; });
      ASSERT_TRUE(process_until([&] { return p.item("job:3") != nullptr; }));
      EXPECT_EQ(p.item("emptyQueue"), nullptr);
      EXPECT_NE(p.item("jobResume"), nullptr);  // the paused one's
      p.shot("pane-and-queue-" + look);

      // A typed "s" selects "song.mp3" alone and scrolls to it.
      QQuickItem* list = p.item("entryList");
      ASSERT_NE(list, nullptr);
      list->forceActiveFocus();
      QTest::keyClick(p.t->view.get(), Qt::Key_S, {}, 0);
      ASSERT_TRUE(process_until([&] { return p.side.selection.count() == 1; }));
      EXPECT_EQ(testing::selected_names(p.side.selection), QStringList{"song.mp3"});
      EXPECT_TRUE(p.item("transferButton")->property("hasAction").toBool());

      // The breadcrumb's last crumb opens its path; the search field filters as typed.
      ASSERT_NE(p.item("crumb:2"), nullptr);
      ui_core::testing::click_item(p.t->view.get(), p.item("crumb:1"));
      EXPECT_EQ(p.side.opened, QStringList{"/home"});
      ui_core::testing::click_item(p.t->view.get(), p.item("locationAction"));
      ASSERT_TRUE(process_until([&] { return p.item("locationEditor") && p.item("locationEditor")->hasActiveFocus(); }));
      QTest::keyClick(p.t->view.get(), Qt::Key_O);
      ASSERT_TRUE(process_until([&] { return p.pane->entries()->rowCount() == 7; })) << p.pane->filterText().toStdString();
      EXPECT_EQ(p.item("breadcrumb"), nullptr);
      EXPECT_FALSE(p.item("transferButton")->property("hasAction").toBool());
      p.shot("pane-search-" + look);

      // The More menu under the pointer, and a row's menu with its row outlined.
      ui_core::testing::click_item(p.t->view.get(), p.item("locationAction"));
      ui_core::testing::click_item(p.t->view.get(), p.item("actionMore"));
      ui_remote::MenuRoute* route = nullptr;
      ASSERT_TRUE(process_until([&] { return (route = ui_remote::openMenuOf(*p.view)) != nullptr; }));
      QTest::qWait(300);
      p.shot("more-menu-" + look);
      route->close();
      ASSERT_TRUE(process_until([&] { return ui_remote::openMenuOf(*p.view) == nullptr; }));
      QTest::qWait(400);  // the closed menu's overlay goes after its exit
      QQuickItem* notes = p.item("row:notes.md");
      QTest::mouseClick(p.t->view.get(), Qt::RightButton, {}, notes->mapToScene({80, 15}).toPoint());
      ASSERT_TRUE(process_until([&] { return (route = ui_remote::openMenuOf(*p.view)) != nullptr; }));
      EXPECT_EQ(p.pane->menuEntry()->name, "notes.md");
      QTest::qWait(300);
      p.shot("row-menu-" + look);
      route->close();
      ASSERT_TRUE(process_until([&] { return !p.pane->menuEntry(); }));

      // Create Folder: an invalid name keeps the dialog with its error; a good one makes it.
      QTest::qWait(400);
      p.side.dialogManager = &p.t->w->dialogs();
      ui_core::testing::click_item(p.t->view.get(), p.item("actionCreateFolder"));
      ASSERT_TRUE(process_until([&] { return p.t->w->dialogs().tags().size() == 1; }));
      QObject* content = p.t->w->dialogs().find(p.t->w->dialogs().tags().front())->content();
      EXPECT_EQ(content->property("title").toString(), p.t->w->translate("Create Folder"));
      QMetaObject::invokeMethod(content, "submit");  // empty: stays, no error
      EXPECT_EQ(p.t->w->dialogs().tags().size(), 1u);
      EXPECT_EQ(content->property("errorText").toString(), "");
      content->setProperty("text", "a/b");
      QMetaObject::invokeMethod(content, "submit");
      EXPECT_EQ(content->property("errorText").toString(), p.t->w->translate("Invalid folder name"));
      QTest::qWait(300);
      int glyphs = 0;
      for (QQuickItem* i : ui_core::testing::all_items(p.t->view->contentItem()))
        if (i->objectName() == "buttonGlyph" && i->isVisible()) ++glyphs;
      EXPECT_EQ(glyphs, 2) << "Cancel's cross and OK's check";
      p.shot("create-folder-error-" + look);
      content->setProperty("text", "new folder");
      EXPECT_EQ(content->property("errorText").toString(), "") << "an edit clears the refusal";
      QMetaObject::invokeMethod(content, "submit");
      ASSERT_TRUE(process_until([&] { return p.t->w->dialogs().tags().empty(); }));
      EXPECT_EQ(p.side.acts.back(), "mkdir:/home/me/new folder");
    }
}

TEST(FileManagerShots, TheRemotePaneReceivesFromTheLeftAndKeepsItsToolsAtTheRight) {
  for (const bool product : {true, false})
    for (const bool dark : {false, true}) {
      const QString look = QString("%1-%2").arg(product ? "vqk" : "classic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      Page p;
      p.side.windows = true;
      ASSERT_TRUE(p.open(product, dark, false));
      p.side.listing.path = "C:\\Users\\me";
      p.pane->onDirectoryChanged();
      ASSERT_TRUE(process_until([&] { return p.item("row:Documents") && p.item("crumb:2"); }));
      QQuickItem *transfer = p.item("transferButton"), *home = p.item("actionHome");
      ASSERT_TRUE(transfer && home);
      EXPECT_LT(transfer->mapToScene({0, 0}).x(), home->mapToScene({0, 0}).x());
      EXPECT_EQ(p.pane->title(), p.t->w->translate("Remote Computer"));
      EXPECT_EQ(p.item("crumb:0")->property("text").toString(), "C:\\");
      p.click("row:Photo.JPG");
      ASSERT_TRUE(process_until([&] { return transfer->property("hasAction").toBool(); }));
      p.shot("remote-pane-" + look);
    }
}

// Until the side names its platform the tile spins, white on the accent square.
TEST(FileManagerShots, AnUnknownPlatformSpinsWhiteOnTheTile) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    Page p;
    p.side.platformName.clear();
    ASSERT_TRUE(p.open(true, dark));
    ASSERT_TRUE(process_until([&] { return p.item("row:Documents") != nullptr; }));
    QQuickItem* tile = p.item("platformTile");
    ASSERT_NE(tile, nullptr);
    EXPECT_NE(p.item("platformSpinner"), nullptr);
    EXPECT_EQ(p.item("platformIcon"), nullptr);
    QTest::qWait(300);
    const QImage shot = p.t->view->grabWindow();
    const qreal dpr = shot.devicePixelRatio();
    // The square's inside: its rounded corners show the card.
    const QRectF r = tile->mapRectToScene(QRectF(4, 4, tile->width() - 8, tile->height() - 8));
    int white = 0;
    for (int y = int(r.top() * dpr); y < int(r.bottom() * dpr); ++y)
      for (int x = int(r.left() * dpr); x < int(r.right() * dpr); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() > 200 && c.green() > 200 && c.blue() > 200) ++white;
      }
    EXPECT_GE(white, 6) << "the spinner does not show on the tile";
    p.shot(QString("platform-spinner-vqk-%1").arg(dark ? "dark" : "light"));
  }
}

}  // namespace
}  // namespace ui_files
