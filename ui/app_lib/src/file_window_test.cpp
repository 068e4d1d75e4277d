// The file-transfer window over the stand-in core and its loopback peer, whose "/" is a
// temporary folder: each tab's page lists the peer, a second request for the peer selects
// its tab without a second session, a folder dropped on the remote pane is copied with its files,
// and closing a tab asks for its connection-end note first.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <filesystem>
#include <fstream>

#include "jvq_common/config/local_config.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_core/window_context.hpp"
#include "ui_files/file_manager_page.hpp"
#include "ui_models/audit_note.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/file_model.hpp"
#include "ui_models/session.hpp"
#include "standin_run_testing.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"

namespace ui_app {
namespace {

namespace stdfs = std::filesystem;
using ui_core::testing::process_until;

// Both files exist and hold the same bytes.
bool same_bytes(const stdfs::path& a, const stdfs::path& b) {
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  if (!in_a || !in_b) return false;
  return std::string(std::istreambuf_iterator<char>(in_a), {}) == std::string(std::istreambuf_iterator<char>(in_b), {});
}

// The peer's "/" and the local files, made before the app starts.
struct FilesDirs {
  quillon_testing::TempDir dirs;
  stdfs::path root = dirs.path() / "peer", local = dirs.path() / "local";
  FilesDirs() {
    stdfs::create_directories(root / "docs");
    stdfs::create_directories(local / "tree" / "empty");
    stdfs::create_directories(local / "tree" / "sub");
    std::ofstream(root / "docs" / "a.txt") << "alpha\n";
    {
      std::ofstream big(local / "tree" / "sub" / "big.bin", std::ios::binary);
      for (int i = 0; i < 200'000; ++i) big.put(static_cast<char>(i * 13 % 251));
    }
    std::ofstream(local / "tree" / "top.txt") << "top\n";
  }
};

struct FilesWindowRun : FilesDirs, testing::StandinAppRun {
  FilesWindowRun()
      : StandinAppRun(R"({"peers": [{"id": "files", "audit_server": "https://audit.test", "files": ")" + root.string() +
                          R"("}]})",
                      [] { EXPECT_TRUE(jvq_common::config::set_local_option("allow-ask-for-note", "Y").has_value()); }) {}
  void open() {
    ui_core::CorvellaMultiWindowManager::SessionArgs a;
    a.remoteId = "files";
    run->manager()->newSession(ui_core::WindowType::FileTransfer, "new_file_transfer", a, true);
  }
  // The page of the file window's selected tab.
  ui_files::FileManagerPage* page() const {
    auto ids = run->manager()->findWindowsByType(ui_core::WindowType::FileTransfer);
    QQuickWindow* window = ids.empty() ? nullptr : run->windows().window(ids.front());
    if (!window) return nullptr;
    for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
      if (item->objectName() == QLatin1String("fileManagerPage"))
        return qobject_cast<ui_files::FileManagerPage*>(item->property("page").value<QObject*>());
    return nullptr;
  }
};

TEST(FileWindow, ThePeerIsListedOnceAFolderDropCopiesItsTreeAndClosingAsksForTheNote) {
  FilesWindowRun s;
  s.open();
  ui_files::FileManagerPage* page = nullptr;
  ASSERT_TRUE(process_until([&] { return (page = s.page()) != nullptr; }));
  ui_models::FileModel& model = *page->ffi().fileModel();
  ASSERT_TRUE(process_until([&] { return model.remoteController().directory().path == "/"; }));
  EXPECT_EQ(page->remotePane()->entries()->rowCount(), 1);
  EXPECT_TRUE(page->ffi().dialogs().tags().isEmpty()) << "connected: no \"Connecting...\" left";

  // The peer asked for again: its tab, no second session.
  const int added = s.calls("session_add_sync");
  EXPECT_EQ(added, 1);
  s.open();
  process_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(s.calls("session_add_sync"), added);
  EXPECT_EQ(page->ffi().window().tabs()->length(), 1);

  // A folder dropped on the remote pane: its files byte for byte.
  EXPECT_EQ(page->dropped({QUrl::fromLocalFile(QString::fromStdString((s.local / "tree").string()))}, false), "");
  const auto& jobs = model.jobController().jobTable();
  ASSERT_TRUE(process_until([&] { return !jobs.empty() && jobs[0].state == ui_models::JobState::done; }, std::chrono::seconds(20)));
  EXPECT_TRUE(same_bytes(s.root / "tree" / "sub" / "big.bin", s.local / "tree" / "sub" / "big.bin"));
  EXPECT_TRUE(same_bytes(s.root / "tree" / "top.txt", s.local / "tree" / "top.txt"));
  // Its empty folder too, though the dropped folder is not in the local pane's directory.
  EXPECT_TRUE(process_until([&] { return stdfs::is_directory(s.root / "tree" / "empty"); }, std::chrono::seconds(5)));

  // The tab's close asks for the connection-end note first; Cancel keeps the tab.
  QFuture<void> guid = page->ffi().impl().sessionSetAuditGuid(page->ffi().session(), "guid-7");
  ASSERT_TRUE(process_until([&] { return guid.isFinished(); }));
  ui_core::DesktopTabController* tabs = page->ffi().window().tabs();
  ASSERT_TRUE(tabs->tabs().front().onClose);
  tabs->tabs().front().onClose();
  ui_models::ConnEndAuditDialog* note = nullptr;
  ASSERT_TRUE(process_until([&] {
    return (note = ui_core::testing::open_dialog_content<ui_models::ConnEndAuditDialog>(page->ffi().dialogs())) != nullptr;
  }));
  note->cancel();
  ASSERT_TRUE(process_until([&] { return page->ffi().dialogs().tags().isEmpty(); }));
  EXPECT_EQ(tabs->length(), 1);
  EXPECT_EQ(s.calls("session_close"), 0);
}

}  // namespace
}  // namespace ui_app
