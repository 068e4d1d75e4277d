#include "config/config_test_fixture.hpp"

#include <chrono>
#include <fstream>
#include <thread>

namespace jvq_common::config::testing {
namespace {

using nlohmann::json;

class Local : public ConfigTest {};

// A long-lived reader sees what another process wrote from its next reload on: a rename
// over the file, a change of the same length in place, the file's removal. A file that has
// not changed since it was read costs no read.
TEST_F(Local, AReloadReadsWhatAnotherProcessChangedAndOnlyThat) {
  ASSERT_TRUE(set(local_keys::kAccessToken, "token-one"));
  ASSERT_TRUE(set_text(keys::kApiServer, "https://a.example"));
  EXPECT_TRUE(reload_changed_settings());  // this process's own writes: read back once

  // The other process (the app) signs in again and moves to another server.
  std::string local = read("_local");
  local.replace(local.find("token-one"), 9, "token-two");
  write("_local", local);
  std::string options = read("2");
  const auto at = options.find("https://a.example");
  ASSERT_NE(at, std::string::npos);
  options.replace(at, 17, "https://b.example");
  {
    std::fstream in_place(file("2"), std::ios::in | std::ios::out | std::ios::binary);
    in_place.write(options.data(), static_cast<std::streamsize>(options.size()));
  }
  EXPECT_EQ(get(local_keys::kAccessToken), "token-one");  // until the reader asks
  EXPECT_TRUE(reload_changed_settings());
  EXPECT_EQ(get(local_keys::kAccessToken), "token-two");
  EXPECT_EQ(get_text(keys::kApiServer), "https://b.example");

  // Signed out by removing the file.
  std::filesystem::remove(file("_local"));
  EXPECT_TRUE(reload_changed_settings());
  EXPECT_EQ(get(local_keys::kAccessToken), "");

  // Settled files: a status each, no read, nothing replaced.
  write("_local", local);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_TRUE(reload_changed_settings());
  EXPECT_EQ(get(local_keys::kAccessToken), "token-two");
  // Reading the count reads too: what one reading costs, and then the reloads' share.
  const std::uint64_t idle = quillon_testing::process_io_count("syscr");
  const std::uint64_t before = quillon_testing::process_io_count("syscr");
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(reload_changed_settings());
  EXPECT_EQ(quillon_testing::process_io_count("syscr") - before, before - idle);
  EXPECT_EQ(get(local_keys::kAccessToken), "token-two");
}

TEST_F(Local, NoFileAnswersFromTablesAndFirstSetCreatesIt) {
  apply_custom_client_settings(json{{"theme", "dark"}}, false);
  EXPECT_EQ(get_local_option("theme"), "dark");
  ASSERT_TRUE(set_local_option("theme", "dark"));
  EXPECT_FALSE(std::filesystem::exists(file("_local")));
  ASSERT_TRUE(set_local_option("theme", "light"));
  auto j = python_toml(file("_local"));
  EXPECT_EQ(j["remote_id"], "");
  EXPECT_EQ(j["size"], json::array({0, 0, 0, 0}));
  EXPECT_EQ(j["fav"], json::array());
  EXPECT_EQ(j["options"]["theme"], "light");
  EXPECT_EQ(j["ui_options"], json::object());
  ASSERT_TRUE(set_local_option("theme", "dark"));  // back to the default: removed
  EXPECT_EQ(python_toml(file("_local"))["options"], json::object());
}

// An empty value removes the option from the file, for a key with no table default too.
TEST_F(Local, AnEmptyValueRemovesTheOption) {
  ASSERT_TRUE(set_local_option("remote-menubar-drag-left", "12"));
  ASSERT_TRUE(set_local_option("theme", "light"));
  EXPECT_EQ(python_toml(file("_local"))["options"],
            (json{{"remote-menubar-drag-left", "12"}, {"theme", "light"}}));
  ASSERT_TRUE(set_local_option("remote-menubar-drag-left", ""));
  EXPECT_EQ(python_toml(file("_local"))["options"], (json{{"theme", "light"}}));
  EXPECT_EQ(get_local_option("remote-menubar-drag-left"), "");
  ASSERT_TRUE(set_local_option("theme", ""));
  EXPECT_EQ(python_toml(file("_local"))["options"], json::object());
}

TEST_F(Local, LangDefaultAndOverrides) {
  apply_custom_client_settings(json{{"lang", "fr"}}, false);
  ASSERT_TRUE(set_local_option("lang", "default"));
  EXPECT_EQ(get_local_option("lang"), "");
  EXPECT_EQ(python_toml(file("_local"))["options"]["lang"], "");
  apply_custom_client_settings(json{{"enable-webrtc", "N"}}, true);
  ASSERT_TRUE(set_local_option("enable-webrtc", "Y"));
  EXPECT_EQ(get_local_option("enable-webrtc"), "N");
  EXPECT_FALSE(python_toml(file("_local"))["options"].contains("enable-webrtc"));
}

TEST_F(Local, NormalizedLanguageReadsPortugueseAsPtBr) {
  struct Case {
    const char* key;
    const char* stored;
    const char* want;
  } cases[] = {{"lang", "pt", "pt-br"},
               {"lang", "br", "pt-br"},
               {"lang", "pt-BR", "pt-BR"},
               {"lang", "fr", "fr"},
               {"theme", "pt", "pt"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(set_local_option(c.key, c.stored));
    EXPECT_EQ(get_local_option_normalized(c.key), c.want) << c.key << "=" << c.stored;
  }
}

TEST_F(Local, TolerantReadingKeepsOtherFields) {
  struct Case {
    const char* text;
    LocalConfig want;
  } cases[] = {
      {"size = [1, 2, 3]\nremote_id = 'r'\n",
       [] {
         LocalConfig c;
         c.remote_id = "r";
         return c;
       }()},
      {"size = [1, 2, 3, 4, 5]\n", LocalConfig{}},
      {"size = [1, 2, 3, 2147483648]\n", LocalConfig{}},
      {"size = [1, -2, 3, 4]\n",
       [] {
         LocalConfig c;
         c.size = {1, -2, 3, 4};
         return c;
       }()},
      {"remote_id = 'r'\nfav = ['a', 'b']\n[options]\nx = 1\n",
       [] {
         LocalConfig c;
         c.remote_id = "r";
         c.fav = {"a", "b"};
         return c;
       }()},
      {"fav = ['a', 2]\nkb_layout_type = 'k'\n[ui_options]\nu = 'v'\n",
       [] {
         LocalConfig c;
         c.kb_layout_type = "k";
         c.ui_options = {{"u", "v"}};
         return c;
       }()},
  };
  for (const auto& c : cases) {
    write("_local", c.text);
    EXPECT_EQ(load_local_config(), c.want) << c.text;
  }
}

TEST_F(Local, SyntaxErrorGivesDefaultsAndTheNextStoreReplacesTheFile) {
  write("_local", "remote_id = 'r\n");
  EXPECT_EQ(get_local_option("x"), "");
  EXPECT_TRUE(logged("Failed to load config '"));
  ASSERT_TRUE(set_local_option("x", "1"));
  auto j = python_toml(file("_local"));
  EXPECT_EQ(j["options"]["x"], "1");
  EXPECT_EQ(j["remote_id"], "");
}

TEST_F(Local, UnchangedValueWritesNothing) {
  ASSERT_TRUE(set_local_option("k", "v"));
  std::filesystem::remove(file("_local"));
  ASSERT_TRUE(set_local_option("k", "v"));
  EXPECT_FALSE(std::filesystem::exists(file("_local")));
}

// Each writer changes its own field of the one record: no write loses another's change,
// and a process that loads the file again sees them all.
TEST_F(Local, FieldWritersShareTheRecordAndItsFile) {
  ASSERT_TRUE(set_local_option("theme", "dark"));
  ASSERT_TRUE(set_local_ui_option("peer-tab-index", "2"));
  ASSERT_TRUE(set_fav({"b", "a"}));
  ASSERT_TRUE(set_kb_layout_type("ISO"));
  ASSERT_TRUE(set_remote_id("123456789"));
  ASSERT_TRUE(set_local_ui_option("wm_Main", "{\"width\":1}"));
  auto j = python_toml(file("_local"));
  EXPECT_EQ(j["remote_id"], "123456789");
  EXPECT_EQ(j["kb_layout_type"], "ISO");
  EXPECT_EQ(j["fav"], json::array({"b", "a"}));
  EXPECT_EQ(j["options"], (json{{"theme", "dark"}}));
  EXPECT_EQ(j["ui_options"], (json{{"peer-tab-index", "2"}, {"wm_Main", "{\"width\":1}"}}));

  restart();
  EXPECT_EQ(get_local_ui_option("peer-tab-index"), "2");
  EXPECT_EQ(get_local_option("theme"), "dark");
  EXPECT_EQ(get_local_config().fav, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(get_local_ui_option("never-written"), "");

  // An empty UI value removes the entry; unchanged values write nothing.
  ASSERT_TRUE(set_local_ui_option("peer-tab-index", ""));
  EXPECT_EQ(python_toml(file("_local"))["ui_options"], (json{{"wm_Main", "{\"width\":1}"}}));
  std::filesystem::remove(file("_local"));
  ASSERT_TRUE(set_local_ui_option("peer-tab-index", ""));
  ASSERT_TRUE(set_local_ui_option("wm_Main", "{\"width\":1}"));
  ASSERT_TRUE(set_fav({"b", "a"}));
  ASSERT_TRUE(set_kb_layout_type("ISO"));
  ASSERT_TRUE(set_remote_id("123456789"));
  EXPECT_FALSE(std::filesystem::exists(file("_local")));
}

}  // namespace
}  // namespace jvq_common::config::testing
