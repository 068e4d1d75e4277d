// The file manager page's rules over a recording core: its three columns by width, the
// entries of files dropped from the system, its session's start, registry entry and end
// (bounded when the model never closes), and the tab page's one page per peer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QDropEvent>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <set>

#include "recording_core.hpp"
#include "ui_core/tabs.hpp"
#include "ui_files/file_manager_page.hpp"
#include "ui_files/file_manager_tab_page.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/session.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_files {
namespace {

// True only when the file opened and took every byte up to the terminating zero. The QFile closes
// as it leaves scope, so a caller can read the file back at once.
bool write_file(const QString& path, const char* bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == static_cast<qint64>(std::strlen(bytes));
}

TEST(FileManagerPageRules, ThePanesShareThreeQuartersOfTheWidthAndTheQueueTakesTheRest) {
  struct Case {
    // Each pane is three eighths of the width rounded down, and the queue takes what is left, so
    // the three add up again: 1001 gives 375 twice and 251. At 1 px the panes get nothing and the
    // queue the one pixel. Zero and negative widths give zeros.
    int width, pane, transfers;
  } cases[] = {{1200, 450, 300}, {1001, 375, 251}, {4, 1, 2}, {3, 1, 1}, {1, 0, 1}, {0, 0, 0}, {-5, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(pane_widths(c.width), (PaneWidths{c.pane, c.transfers})) << c.width;
  }
}

TEST(FileManagerPageRules, DroppedFilesAreEntriesWithTheirLengthAndFoldersAreFolders) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("a b.txt"), folder = dir.filePath("photos");
  ASSERT_TRUE(write_file(file, "hello"));
  // The folder has something in it to show that it still makes a single entry and is not walked at
  // this point.
  ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
  // Two of the four URLs name no local file and are left out; the others keep the order of the
  // drop, so the folder comes first.
  const auto entries = dropped_entries({QUrl::fromLocalFile(folder), QUrl("https://127.0.0.1/x"),
                                        QUrl::fromLocalFile(file), QUrl("data:text/plain,x")});
  ASSERT_TRUE(entries.has_value()) << entries.error().toStdString();
  ASSERT_EQ(entries->size(), 2u);
  const ui_models::Entry& f0 = (*entries)[0];
  EXPECT_EQ(f0.name, "photos");
  EXPECT_EQ(f0.path, folder);
  EXPECT_TRUE(f0.isDirectory());
  EXPECT_EQ(f0.size, 0);
  const ui_models::Entry& f1 = (*entries)[1];
  EXPECT_EQ(f1.name, "a b.txt");
  // Type 4 marks a file, and 5 is the length of "hello". The time stays 0 even though the file on
  // disk has one.
  EXPECT_EQ(f1.entryType, 4);
  EXPECT_EQ(f1.size, 5);
  EXPECT_EQ(f1.modifiedTime, 0);

  // A path that cannot be read abandons the whole drop.
  const auto gone = dropped_entries({QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir.filePath("missing"))});
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().contains("missing"));
}

// A core that never answers the operations named in `held`.
class PageHoldingCore : public ui_core::testing::RecordingCore {
 public:
  std::set<std::string> held;
  // A held call is still recorded in `seen`, so it can be counted, but nothing is posted to its
  // port and the caller's future stays open. Other calls take the base class's path.
  void on_async(std::int64_t port, core_abi::Call call) override {
    if (held.count(std::string(call.spec().method))) {
      seen.push_back({call.window, std::string(call.spec().method), call.args});
      return;
    }
    RecordingCore::on_async(port, std::move(call));
  }
};

// Members are destroyed in reverse order, so the window goes first, while the clock and the core
// it uses are still there. Keep `t` last.
struct PageFixture {
  PageHoldingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  PageFixture() {
    t = std::make_unique<ui_core::testing::TestWindow>("file transfer", 3, &clock);
    t->w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::fileTransfer, clock));
  }
  std::size_t count(const char* op) const { return core.calls_of(op).size(); }
  // The remote side's first folder, "/srv", arrives.
  static void remoteListing(FileManagerPage& page) {
    page.ffi().fileModel()->receiveFileDir(QJsonObject{
        {"name", "file_dir"}, {"is_local", "false"}, {"value", R"({"id":0,"path":"/srv","entries":[]})"}});
  }
  // Turns the event loop and the fake clock together, because timers on this clock fire only when
  // it is advanced. It gives up after 400 rounds of 50 ms, 20 seconds of fake time. With a
  // condition that is never true it runs all of them, which is how the tests show that nothing
  // more happens.
  bool run_until(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      QCoreApplication::processEvents();
      clock.advance(50);
    }
    return done();
  }
};

TEST(FileManagerPage, ItsSessionIsRegisteredUntilItClosedAndOnlyRemoteDropsAreSent) {
  PageFixture s;
  QTemporaryDir dir;
  const QString file = dir.filePath("f.bin");
  ASSERT_TRUE(write_file(file, "12345678"));
  auto page = std::make_unique<FileManagerPage>(*s.t->w, s.clock, QJsonObject{{"id", "peer"}, {"password", "pw"}});
  EXPECT_EQ(s.count("sessionAddSync"), 1u);
  // The registry key is "ft_" followed by the peer id, and it leads to the page's own session
  // object rather than a second one.
  auto found = s.t->w->registry().find<ui_models::FFI>("ft_peer");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->get(), &page->ffi());

  // The second argument tells whether the drop landed on the local pane. The result is an error
  // text, empty also when the drop is simply ignored, so the call count has to prove that nothing
  // was sent.
  EXPECT_EQ(page->dropped({QUrl::fromLocalFile(file)}, true), "");
  s.run_until([] { return false; });
  EXPECT_EQ(s.count("sessionSendFiles"), 0u);
  // Nowhere to send to before the remote side has a folder.
  EXPECT_EQ(page->dropped({QUrl::fromLocalFile(file)}, false), "");
  s.run_until([] { return false; });
  EXPECT_EQ(s.count("sessionSendFiles"), 0u);
  s.remoteListing(*page);
  EXPECT_EQ(page->dropped({QUrl::fromLocalFile(file)}, false), "");
  ASSERT_TRUE(s.run_until([&] { return s.count("sessionSendFiles") == 1; }));
  // Argument 2 is the source path and argument 3 the target: the remote folder "/srv" joined with
  // the file's name.
  EXPECT_EQ(s.core.calls_of("sessionSendFiles")[0].text(2), file.toStdString());
  EXPECT_EQ(s.core.calls_of("sessionSendFiles")[0].text(3), "/srv/f.bin");
  // An unreadable path sends nothing of its drop.
  EXPECT_NE(page->dropped({QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir.filePath("nope"))}, false), "");
  // The readable file stood first in that drop, so a count still at 1 shows that all paths are
  // checked before anything is sent.
  s.run_until([] { return false; });
  EXPECT_EQ(s.count("sessionSendFiles"), 1u);

  // The app resumed: the queue's views read it afresh, until the page closes.
  QSignalSpy refreshed(&page->ffi().fileModel()->jobController(), &ui_models::JobController::tableChanged);
  // The signal is emitted by hand, as no real change of application state happens in a test.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(refreshed.count(), 1);
  QFuture<void> closed = page->close();
  // Closing has begun but is not finished here; the page must already have stopped listening.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(refreshed.count(), 1);
  ASSERT_TRUE(s.run_until([&] { return closed.isFinished(); }));
  EXPECT_EQ(s.count("sessionClose"), 1u);
  EXPECT_FALSE(s.t->w->registry().find<ui_models::FFI>("ft_peer").has_value());
  // Destroying a page that was closed before must not close its session a second time.
  page.reset();
  EXPECT_EQ(s.count("sessionClose"), 1u);
}

TEST(FileManagerPage, TheSessionClosesEvenWhenTheModelNeverFinishesClosing) {
  PageFixture s;
  // The model's close stores the last folders as peer options: a core that never answers
  // that keeps the model closing.
  s.core.held.insert("sessionPeerOption");
  auto page = std::make_unique<FileManagerPage>(*s.t->w, s.clock, QJsonObject{{"id", "peer"}});
  QFuture<void> closed = page->close();
  // One millisecond short of the limit the page is still waiting for the model, so the session
  // stays open. The next 50 ms step of run_until passes the limit.
  s.clock.advance(kModelCloseWaitMs - 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(s.count("sessionClose"), 0u);
  ASSERT_TRUE(s.run_until([&] { return closed.isFinished(); }));
  EXPECT_EQ(s.count("sessionClose"), 1u);
}

TEST(FileManagerTabPage, OnePagePerPeerAndATabGoneEndsItsSession) {
  PageFixture s;
  // Made after the fixture and so destroyed before it, while the window and its tab controller
  // still exist.
  FileManagerTabPage tabs(*s.t->w, s.clock);
  ui_core::DesktopTabController& bar = *s.t->w->tabs();
  // The repeated "one" gets a null page and adds no tab, so three requests start two sessions.
  for (const char* peer : {"one", "one", "two"}) {
    if (tabs.makePage(QJsonObject{{"id", peer}})) {
      ui_core::TabInfo tab;
      // The tab's key is the peer id, the same key the pages are stored under. Closing the tab
      // "one" below finds its page through it.
      tab.key = tab.label = peer;
      tab.page = tabs.viewOf(peer);
      bar.add(tab);
    }
  }
  EXPECT_EQ(s.count("sessionAddSync"), 2u);
  // An empty id and a missing one are the same to makePage, since a missing value reads as an
  // empty string.
  EXPECT_EQ(tabs.makePage(QJsonObject{{"id", ""}}), nullptr);
  EXPECT_EQ(tabs.makePage(QJsonObject{}), nullptr);
  ASSERT_NE(tabs.page("one"), nullptr);
  // Each tab shows its page's own view.
  ASSERT_NE(tabs.viewOf("one"), nullptr);
  EXPECT_NE(tabs.viewOf("one"), tabs.viewOf("two"));
  bar.closeBy("one");
  // Both conditions are needed: the page is dropped from the closing list one event loop turn
  // after its close has finished, so sessionClose can be seen earlier.
  ASSERT_TRUE(s.run_until([&] { return s.count("sessionClose") == 1 && tabs.closingPages() == 0; }));
  EXPECT_EQ(tabs.page("one"), nullptr);
  EXPECT_NE(tabs.page("two"), nullptr);
  EXPECT_TRUE(s.t->w->registry().find<ui_models::FFI>("ft_two").has_value());
  EXPECT_FALSE(s.t->w->registry().find<ui_models::FFI>("ft_one").has_value());
}

// Files dragged from the system onto the page's view: a drop on the remote pane is sent,
// one on the local pane is not.
TEST(FileManagerPage, AFileDraggedOntoTheRemotePaneIsSentAndOneOntoTheLocalPaneIsNot) {
  PageFixture s;
  QTemporaryDir dir;
  const QString file = dir.filePath("dragged.txt");
  ASSERT_TRUE(write_file(file, "drag"));
  ASSERT_TRUE(s.t->show());
  auto page = std::make_unique<FileManagerPage>(*s.t->w, s.clock, QJsonObject{{"id", "peer"}});
  std::unique_ptr<QQuickItem> view(page->makeView());
  ASSERT_NE(view, nullptr);
  view->setParentItem(s.t->view->contentItem());
  view->setSize({1224, 500});
  s.t->view->resize(1224, 500);
  // Plays a whole drag through the window. Qt Quick delivers a drop to the items that accepted the
  // drag on entering, so a drop event sent alone would reach nobody. False means the pane is not
  // shown.
  auto drop_on = [&](const char* pane) {
    QQuickItem* target = ui_core::testing::shown_item(s.t->view.get(), pane);
    if (!target) return false;
    // The middle of the pane in scene coordinates, which is what events sent to the window carry.
    const QPointF at = target->mapToScene({target->width() / 2, target->height() / 2});
    // It may live on the stack because sendEvent returns only after the event has been handled.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file), QUrl("https://127.0.0.1/elsewhere")});
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s.t->view.get(), &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s.t->view.get(), &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s.t->view.get(), &drop);
    return true;
  };
  ASSERT_TRUE(ui_core::testing::process_until([&] { return ui_core::testing::shown_item(s.t->view.get(), "remotePane") != nullptr; }));
  // The remote side needs a folder before a drop has anywhere to go; without this the second drop
  // would send nothing.
  s.remoteListing(*page);
  ASSERT_TRUE(drop_on("localPane"));
  s.run_until([] { return false; });
  EXPECT_EQ(s.count("sessionSendFiles"), 0u);
  ASSERT_TRUE(drop_on("remotePane"));
  ASSERT_TRUE(s.run_until([&] { return s.count("sessionSendFiles") == 1; }));
  EXPECT_EQ(s.core.calls_of("sessionSendFiles")[0].text(2), file.toStdString());
  // The view goes while the page it shows and the window it hangs in still stand.
  view.reset();
}

}  // namespace
}  // namespace ui_files
