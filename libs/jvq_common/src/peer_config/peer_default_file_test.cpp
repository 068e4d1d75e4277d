#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "jvq_common/base/log.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/peer_config/peer_default_config.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace config = jvq_common::config;
using jvq_common::get_peer_default_option;
using jvq_common::PeerDefaultCache;

namespace {

class UserDefaultsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    quillon_testing::reset_process_state_for_tests();
    jvq_common::peer_default_cache().reset();
    jvq_common::log::install_sink(log_, true);
  }
  void TearDown() override {
    jvq_common::log::install_sink(nullptr, true);
    quillon_testing::reset_process_state_for_tests();
    jvq_common::peer_default_cache().reset();
  }
  void write(std::string_view text) {
    auto p = config::config_file_path("_default");
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::size_t error_lines() {
    std::size_t n = 0;
    for (const auto& e : log_->entries())
      n += e.level == jvq_common::log::Level::Error && e.target == "jvq_common::config";
    return n;
  }

  quillon_testing::TempDir home_;
  quillon_testing::ScopedEnv env_{"HOME", home_.path().string()};
  std::shared_ptr<jvq_common::log::MemorySink> log_ =
      std::make_shared<jvq_common::log::MemorySink>();
};

}  // namespace

TEST_F(UserDefaultsFile, StoredValuesPassTheirRules) {
  write(
      "\xEF\xBB\xBF"
      "zoom = 3\n[options]\nview_style = 'original'\nscroll_style = 'Scrollbar'\n"
      "enable-file-copy-paste = ''\ncustom-fps = '121'\ni444 = 'Y'\n");
  EXPECT_EQ(get_peer_default_option("view_style"), "original");
  EXPECT_EQ(get_peer_default_option("scroll_style"), "scrollauto");
  EXPECT_EQ(get_peer_default_option("enable-file-copy-paste"), "");
  EXPECT_EQ(get_peer_default_option("custom-fps"), "60");
  EXPECT_EQ(get_peer_default_option("i444"), "Y");
  EXPECT_EQ(get_peer_default_option("show_remote_cursor"), "");
  EXPECT_EQ(jvq_common::get_trackpad_speed(), 100);
  EXPECT_TRUE(log_->entries().empty());
}

TEST_F(UserDefaultsFile, NonTextOptionEmptiesTheMapSilently) {
  write("[options]\nview_style = 'original'\ncustom-fps = 30\n");
  EXPECT_EQ(get_peer_default_option("view_style"), "adaptive");
  EXPECT_EQ(get_peer_default_option("custom-fps"), "60");
  EXPECT_TRUE(log_->entries().empty());
}

TEST_F(UserDefaultsFile, BrokenFileIsReportedAtEachReloadUntilRepaired) {
  PeerDefaultCache::Clock::time_point now{};
  PeerDefaultCache cache(jvq_common::load_peer_default_config, [&] { return now; });
  write("[options\nview_style = 'original'\n");
  EXPECT_EQ(cache.get("view_style"), "adaptive");
  EXPECT_EQ(cache.get("image_quality"), "best");
  EXPECT_EQ(error_lines(), 1u);
  EXPECT_TRUE(log_->contains("Failed to load config '"));
  now += std::chrono::milliseconds(1001);
  EXPECT_EQ(cache.get("view_style"), "adaptive");
  EXPECT_EQ(error_lines(), 2u);
  write("[options]\nview_style = 'original'\n");
  now += std::chrono::milliseconds(1001);
  EXPECT_EQ(cache.get("view_style"), "original");
  EXPECT_EQ(error_lines(), 2u);
}

TEST_F(UserDefaultsFile, DisplayTablesSurroundTheFile) {
  write("[options]\nview_style = 'original'\nimage_quality = 'low'\n");
  config::apply_custom_client_settings(nlohmann::json{{"image_quality", "balanced"}}, true);
  config::apply_custom_client_settings(
      nlohmann::json{{"view_style", "adaptive"}, {"scroll_style", "scrollbar"}}, false);
  EXPECT_EQ(get_peer_default_option("image_quality"), "balanced");  // forced
  EXPECT_EQ(get_peer_default_option("view_style"), "original");     // the user's choice
  EXPECT_EQ(get_peer_default_option("scroll_style"), "scrollbar");  // the default table
}

// The writer keeps the file and the cache together: a read right after a write sees the
// new value even though the cached copy is younger than a second.
TEST_F(UserDefaultsFile, WrittenValuesAreReadAtOnceAndStoredAsTheirRulesAllow) {
  EXPECT_EQ(get_peer_default_option("view_style"), "adaptive");  // cached, no file yet
  ASSERT_TRUE(jvq_common::set_peer_default_option("view_style", "original"));
  ASSERT_TRUE(jvq_common::set_peer_default_option("custom-fps", "30"));
  ASSERT_TRUE(jvq_common::set_peer_default_option("show_remote_cursor", "Y"));
  EXPECT_EQ(get_peer_default_option("view_style"), "original");
  EXPECT_EQ(get_peer_default_option("custom-fps"), "30");
  ASSERT_TRUE(jvq_common::set_peer_default_option("show_remote_cursor", ""));  // removed
  // Forced keys and values equal to their display default are not stored.
  config::apply_custom_client_settings(nlohmann::json{{"image_quality", "low"}}, true);
  config::apply_custom_client_settings(nlohmann::json{{"i444", "Y"}}, false);
  ASSERT_TRUE(jvq_common::set_peer_default_option("image_quality", "best"));
  ASSERT_TRUE(jvq_common::set_peer_default_option("i444", "Y"));
  EXPECT_EQ(get_peer_default_option("image_quality"), "low");

  const auto path = config::config_file_path("_default");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto r = quillon_testing::run_command(
      {quillon_testing::system_python(), "-c",
       "import sys, json, tomllib\nprint(json.dumps(tomllib.load(open(sys.argv[1], 'rb'))))",
       path.string()});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(nlohmann::json::parse(r.out),
            (nlohmann::json{{"options", {{"view_style", "original"}, {"custom-fps", "30"}}}}));
  // Another process reads what was written.
  jvq_common::peer_default_cache().reset();
  EXPECT_EQ(get_peer_default_option("custom-fps"), "30");
}
