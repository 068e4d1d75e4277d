#pragma once
// Shared fixture of the configuration-store tests: a fresh HOME, a stand-in machine,
// a log sink, and process state forgotten before and after each test.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config.hpp"
#include "jvq_common/transport/bytes_codec.hpp"  // the records and the frames meet in IPC code
#include "testing/fake_system.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace jvq_common::config::testing {

using FakeSystem = quillon_testing::FakeSystemInfo;

inline LinkLayerRecord link(std::initializer_list<std::uint8_t> address, std::uint8_t nlen = 0) {
  LinkLayerRecord r;
  r.sdl_nlen = nlen;
  r.sdl_alen = static_cast<std::uint8_t>(address.size());
  std::size_t i = nlen;
  for (auto b : address) r.sdl_data[i++] = b;
  return r;
}

class ConfigTest : public ::testing::Test {
 protected:
  quillon_testing::TempDir tmp;
  quillon_testing::ScopedEnv home{"HOME", tmp.path().string()};
  std::shared_ptr<FakeSystem> sys = std::make_shared<FakeSystem>();
  std::shared_ptr<log::MemorySink> logs = std::make_shared<log::MemorySink>();

  void SetUp() override {
    sys->links = {link({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})};
    install_system_info(sys);
    log::install_sink(logs, true);
    quillon_testing::reset_process_state_for_tests();
  }
  void TearDown() override {
    quillon_testing::reset_process_state_for_tests();
    install_system_info(nullptr);
    log::install_sink(nullptr, true);
  }

  std::filesystem::path settings() const {
    return tmp.path() / "Library/Preferences/com.ombrelt.Quillon";
  }
  std::filesystem::path file(std::string_view suffix) const {
    return settings() / ("Quillon" + std::string(suffix) + ".toml");
  }
  void write(std::string_view suffix, std::string_view text) const {
    ASSERT_TRUE(fs::ensure_private_dir(settings()));
    ASSERT_TRUE(fs::write_file_atomic(file(suffix), text));
  }
  std::string read(std::string_view suffix) const {
    auto r = fs::read_file(file(suffix));
    return r ? *r : std::string();
  }
  // The file as Python's tomllib reads it, as JSON.
  static nlohmann::json python_toml(const std::filesystem::path& path) {
    auto r =
        quillon_testing::run_command({quillon_testing::system_python(), "-c",
                                      "import sys, json, tomllib\n"
                                      "print(json.dumps(tomllib.load(open(sys.argv[1], 'rb'))))",
                                      path.string()});
    EXPECT_EQ(r.exit_code, 0) << "tomllib rejected " << path;
    if (r.exit_code != 0) return nullptr;
    return nlohmann::json::parse(r.out);
  }
  // Loads the process-wide records again from the files, as a new process would.
  void restart() { quillon_testing::reset_process_state_for_tests(); }
  bool logged(std::string_view needle) const { return logs->contains(needle); }
};

}  // namespace jvq_common::config::testing
