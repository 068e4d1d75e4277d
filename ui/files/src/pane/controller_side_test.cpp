// A pane over a file-transfer session's own controllers (recording core): the remote
// home listing reaches the rows, a header click re-sorts through the controller, Rename
// waits for a peer that has it, the platform tile asks until the session names one, and a
// gone model leaves an empty, inert side.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>

#include <chrono>

#include "recording_core.hpp"
#include "ui_core_testing.hpp"
#include "ui_files/controller_side.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace ui_files {
namespace {

TEST(ControllerSide, ThePaneShowsTheControllersListingAndSortsThroughIt) {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  auto t = std::make_unique<ui_core::testing::TestWindow>("file transfer", 3, &clock);
  auto ffi = std::make_shared<ui_models::FFI>(*t->w);
  ffi->start(ui_models::StartArgs{.id = "peer", .isFileTransfer = true});
  ui_models::FileModel& model = *ffi->fileModel();
  ControllerSide side(model, false);
  FileManagerView pane(side, clock, [](const QString& s) { return s; }, [] { return std::int64_t{400}; });
  side.attach(pane);
  EXPECT_EQ(pane.entries()->rowCount(), 0);
  EXPECT_TRUE(pane.crumbs().isEmpty());
  // Before the session connects it names no platform; the tile asks again with a listing.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(pane.platform().isEmpty());
  core.answers["sessionGetPlatform"] = ui_abi::Value{std::string("Linux")};

  // The remote side's first listing (its home) arrives.
  model.receiveFileDir(QJsonObject{
      {"name", "file_dir"},
      {"is_local", "false"},
      {"value", R"({"id":0,"path":"/srv","entries":[)"
                R"({"entry_type":4,"modified_time":1,"name":"b.txt","size":5},)"
                R"({"entry_type":1,"modified_time":1,"name":"a","size":0},)"
                R"({"entry_type":4,"modified_time":1,"name":"C.txt","size":50}]})"}});
  ASSERT_EQ(pane.entries()->rowCount(), 3);
  EXPECT_TRUE(ui_core::testing::process_until([&] { return pane.platform() == "Linux"; }, std::chrono::seconds(2)));
  auto names = [&] {
    QStringList out;
    for (const ui_models::Entry& e : pane.entries()->rows()) out << e.name;
    return out;
  };
  EXPECT_EQ(names(), (QStringList{"a", "b.txt", "C.txt"}));
  EXPECT_EQ(pane.path(), "/srv");
  pane.headerClicked(0);  // name, descending
  EXPECT_EQ(pane.sortColumn(), 0);
  EXPECT_FALSE(pane.sortAscending());
  EXPECT_EQ(names(), (QStringList{"a", "C.txt", "b.txt"}));  // folders stay first
  pane.rowClicked(0, 0);
  EXPECT_EQ(side.selectedItems().count(), 1);
  // No peer information yet: an unreadable version counts as older, so no Rename.
  EXPECT_FALSE(side.canRename());
  EXPECT_TRUE(pane.rowMenuEntries(0).empty());
  core.answers["versionToNumber:1.3.0"] = ui_abi::Value{std::int64_t{1'003'000}};
  core.answers["versionToNumber:1.2.9"] = ui_abi::Value{std::int64_t{1'002'009}};
  core.answers["versionToNumber:1.3.2"] = ui_abi::Value{std::int64_t{1'003'002}};
  ffi->ffiModel()->pi.version = "1.2.9";
  EXPECT_FALSE(side.canRename());
  ffi->ffiModel()->pi.version = "1.3.2";
  EXPECT_TRUE(side.canRename());
  EXPECT_EQ(pane.rowMenuEntries(0).size(), 1u);

  ffi.reset();
  EXPECT_TRUE(side.directory().entries.empty());
  EXPECT_FALSE(side.canRename());
  side.openDirectory("/x");
  side.sendSelected();
  EXPECT_TRUE(side.removeSelected().isFinished());
  t.reset();
}

}  // namespace
}  // namespace ui_files
