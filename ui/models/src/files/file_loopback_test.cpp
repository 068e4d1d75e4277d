// A file-transfer session with the stand-in core's loopback peer, whose "/" is a temporary
// directory: the remote home is listed without the names that would step out of it, and a
// file sent up arrives byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core_standin/standin.hpp"
#include "jvq_common/base/sha256.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/file_model.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

namespace stdfs = std::filesystem;
using ui_core::testing::process_until;

std::string digest_of(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  jvq_common::Sha256 h;
  h.update(std::string((std::istreambuf_iterator<char>(in)), {}));
  return h.hex_digest();
}

TEST(FileModelLoopback, TheRemoteHomeIsListedWithoutHostileNamesAndAFileSentUpArrivesWhole) {
  quillon_testing::TempDir home, dirs;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  const stdfs::path root = dirs.path() / "peer", local = dirs.path() / "local";
  stdfs::create_directories(root / "docs");
  stdfs::create_directories(local);
  std::ofstream(root / "docs" / "a.txt") << "alpha\n";
  {
    std::ofstream up(local / "up.bin", std::ios::binary);
    for (int i = 0; i < 300'000; ++i) up.put(static_cast<char>(i * 7 % 251));
  }
  ui_core::testing::gui_app();
  quillon_testing::reset_process_state_for_tests();
  auto scenario = core_standin::parse_scenario(R"({"peers": [{"id": "files", "files": ")" + root.string() +
                                               R"(", "hostile_names": true}]})");
  ASSERT_TRUE(scenario);
  auto core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
  core->install();
  auto t = std::make_unique<ui_core::testing::TestWindow>("remote", 4);
  auto ffi = std::make_shared<FFI>(*t->w);
  ffi->start(StartArgs{.id = "files", .isFileTransfer = true});
  FileModel& m = *ffi->fileModel();

  ASSERT_TRUE(process_until([&] { return m.remoteController().directory().path == "/"; }));
  EXPECT_EQ(m.remoteController().homePath(), "/");
  ASSERT_EQ(m.remoteController().directory().entries.size(), 1u);
  EXPECT_EQ(m.remoteController().directory().entries[0].path, "/docs");

  SelectedItems selection(true);
  Entry file;
  file.name = "up.bin";
  file.path = QString::fromStdString((local / "up.bin").string());
  file.size = static_cast<std::int64_t>(stdfs::file_size(local / "up.bin"));
  selection.add(file);
  (void)m.localController().sendFiles(selection, m.remoteController().directoryData());
  const auto& jobs = m.jobController().jobTable();
  ASSERT_TRUE(process_until([&] { return !jobs.empty() && jobs[0].state == JobState::done; }));
  EXPECT_EQ(digest_of(root / "up.bin"), digest_of(local / "up.bin"));

  QFuture<void> closed = m.close();
  ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
  QFuture<void> gone = ffi->close();
  process_until([&] { return gone.isFinished(); });
  ffi.reset();
  t.reset();
  quillon_testing::wait_for_background_stores();
  core.reset();
}

}  // namespace
}  // namespace ui_models
