#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/config/platform.hpp"
#include "jvq_common/config/store.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "jvq_common/peer_config/peer_default_config.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace config = jvq_common::config;
using jvq_common::load_peer_config;
using jvq_common::peer_config_file_name;
using jvq_common::PeerConfig;
using jvq_common::store_peer_config;
using nlohmann::json;
using quillon_testing::ScopedEnv;
using quillon_testing::TempDir;

namespace {

class FixedMachine : public config::SystemInfo {
 public:
  explicit FixedMachine(std::string uid) : uid_(std::move(uid)) {}
  jvq_common::Result<std::string> machine_uid() override { return uid_; }
  jvq_common::Result<std::vector<config::LinkLayerRecord>> link_layer_addresses() override {
    return std::vector<config::LinkLayerRecord>{};
  }
  jvq_common::Result<std::string> host_name() override { return std::string("test-host"); }
  std::optional<std::string> effective_user_name() override { return "tester"; }

 private:
  std::string uid_;
};

// A fresh settings directory under a temporary home, a fixed machine identity and a
// log that the test can read.
class PeerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    jvq_common::log::install_sink(log_, true);
    use_machine("5c5e7a3c-3f57-4a53-9d1b-0123456789ab");
  }
  void TearDown() override {
    jvq_common::log::install_sink(nullptr, true);
    config::install_system_info(nullptr);
    quillon_testing::reset_process_state_for_tests();
    jvq_common::peer_default_cache().reset();
  }
  void use_machine(std::string uid) {
    quillon_testing::reset_process_state_for_tests();
    config::install_system_info(std::make_shared<FixedMachine>(std::move(uid)));
    jvq_common::peer_default_cache().reset();
    // The identity record loads (and may log) at its first use; that is not ours.
    config::get_config();
    quillon_testing::wait_for_background_stores();
    log_->clear();
  }
  std::filesystem::path file_of(std::string_view id) { return *peer_config_file_name(id); }
  std::string read(const std::filesystem::path& p) { return *jvq_common::fs::read_file(p); }
  void write(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // The file as Python's TOML reader sees it.
  json python_view(const std::filesystem::path& p) {
    auto r = quillon_testing::run_command(
        {quillon_testing::system_python(), "-c",
         "import json, sys, tomllib\n"
         "with open(sys.argv[1], 'rb') as f: print(json.dumps(tomllib.load(f)))",
         p.string()});
    EXPECT_EQ(r.exit_code, 0) << read(p);
    return r.exit_code == 0 ? json::parse(r.out) : json();
  }

  TempDir home_;
  ScopedEnv env_{"HOME", home_.path().string()};
  std::shared_ptr<jvq_common::log::MemorySink> log_ =
      std::make_shared<jvq_common::log::MemorySink>();
};

PeerConfig rich_record() {
  PeerConfig c = jvq_common::default_peer_config();
  c.password = {'s', 'e', 'c', 'r', 0xC3, 0xA9, 't'};
  c.size = {1, -2, 3000, 4};
  c.view_style = "original";
  c.image_quality = "custom";
  c.custom_image_quality = {4095};
  c.show_remote_cursor = true;
  c.terminal_persistent = true;
  c.port_forwards = {{8080, "local'host", 80}, {2222, "db.example", 22}};
  c.direct_failures = 7;
  c.keyboard_mode = "map";
  c.view_only = true;
  c.sync_init_clipboard = true;
  c.trackpad_speed = 250;
  c.custom_resolutions["0"] = {1920, 1080};
  c.custom_resolutions["display \"2\""] = {800, 600};
  c.options["rdp_password"] = "rdp 'pass'";
  c.options["os-username"] = "user\nname";
  c.options["os-password"] = "\u00FCber'''";
  c.options["note"] = "tab\there, quote \" and backslash \\";
  c.ui_ui["k"] = "v";
  c.info = {"alice", "host-\u4E2D", "Linux"};
  c.transfer = {{"w1", "w2"}, {"r1"}};
  return c;
}

}  // namespace

TEST_F(PeerFiles, FileNames) {
  auto peers = config::config_path("peers");
  struct {
    const char* id;
    const char* name;
  } cases[] = {
      {"123456789", "123456789.toml"},   {"1.2.3.4", "1.2.3.4.toml"},
      {"alpha.beta", "alpha.beta.toml"}, {"abc:1", "base64_YWJjOjE=.toml"},
      {"ab?", "base64_YWI.toml"},  // Base64 "YWI/" would name a directory
      {"a\\b", "base64_YVxi.toml"},      {"a*b", "base64_YSpi.toml"},
      {"<x>", "base64_PHg+.toml"},       {"\xFF\xFE|?", "base64_//58Pw==.toml"},
  };
  for (const auto& c : cases) {
    auto p = peer_config_file_name(c.id);
    ASSERT_TRUE(p) << c.id;
    EXPECT_EQ(*p, peers / c.name) << c.id;
  }
  std::string longest(jvq_common::kMaxPeerIdBytes, ':');
  ASSERT_TRUE(peer_config_file_name(longest));
  EXPECT_LE(peer_config_file_name(longest)->filename().string().size(), 255u);
  const std::string refused[] = {"",     ".",    "..",         "a/b", std::string("a\0b", 3),
                                 "a\nb", "\x7f", longest + "x"};
  for (const auto& id : refused) EXPECT_FALSE(peer_config_file_name(id)) << id;
}

TEST_F(PeerFiles, MissingFileGivesDefaultRecordSilently) {
  auto c = load_peer_config("123456789");
  EXPECT_EQ(c, jvq_common::default_peer_config());
  EXPECT_EQ(c.options.size(), 6u);
  EXPECT_TRUE(log_->entries().empty());
  EXPECT_FALSE(std::filesystem::exists(config::config_path("peers")));
}

TEST_F(PeerFiles, StoreAndLoadRoundTrip) {
  auto c = rich_record();
  store_peer_config(c, "abc:1");
  auto path = file_of("abc:1");
  EXPECT_EQ(path.filename(), "base64_YWJjOjE=.toml");
  EXPECT_EQ(load_peer_config("abc:1"), c);
  EXPECT_TRUE(log_->entries().empty()) << log_->entries().front().message;

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto py = python_view(path);
  // Secrets are sealed in the file, everything else reads back as it was.
  std::string sealed;
  for (int b : py["password"]) sealed.push_back(static_cast<char>(b));
  EXPECT_TRUE(sealed.starts_with("00"));
  for (const char* k : {"rdp_password", "os-username", "os-password"})
    EXPECT_TRUE(py["options"][k].get<std::string>().starts_with("00")) << k;
  EXPECT_EQ(py["options"]["note"], c.options["note"]);
  EXPECT_EQ(py["size"], json::array({1, -2, 3000, 4}));
  EXPECT_EQ(py["port_forwards"],
            json::parse(R"([[8080, "local'host", 80], [2222, "db.example", 22]])"));
  EXPECT_EQ(py["custom_resolutions"]["display \"2\""], json::parse(R"({"w": 800, "h": 600})"));
  EXPECT_EQ(py["info"]["hostname"], "host-\u4E2D");
  EXPECT_EQ(py["transfer"]["write_jobs"], json::array({"w1", "w2"}));
  EXPECT_EQ(py["terminal-persistent"], true);
  EXPECT_EQ(py["trackpad-speed"], 250);
  EXPECT_EQ(py["custom_image_quality"], json::array({4095}));

  // An ID whose Base64 form holds '/' lives in a sub-directory, consistently.
  store_peer_config(c, "\xFF\xFE|?");
  EXPECT_TRUE(std::filesystem::is_regular_file(config::config_path("peers/base64_/58Pw==.toml")));
  EXPECT_EQ(load_peer_config("\xFF\xFE|?"), c);

  // Each store seals afresh.
  auto first = read(path);
  store_peer_config(c, "abc:1");
  EXPECT_NE(read(path), first);
  EXPECT_EQ(load_peer_config("abc:1"), c);
}

TEST_F(PeerFiles, EmptyFieldsAreLeftOutButTablesStay) {
  PeerConfig c;  // empty texts, empty options
  c.custom_image_quality.clear();
  store_peer_config(c, "p1");
  auto py = python_view(file_of("p1"));
  for (const char* k :
       {"options", "view_style", "custom_image_quality", "custom_resolutions", "keyboard_mode"})
    EXPECT_FALSE(py.contains(k)) << k;
  EXPECT_EQ(py["ui_ui"], json::object());
  EXPECT_EQ(py["port_forwards"], json::array());
  EXPECT_EQ(py["password"], json::array());
  EXPECT_EQ(py["info"], json::parse(R"({"username": "", "hostname": "", "platform": ""})"));
}

TEST_F(PeerFiles, SecretInTheClearIsSealedOnLoad) {
  auto path = file_of("42");
  write(path, "zoom = 2\n[options]\nrdp_password = 'hunter2'\nother = 'x'\n");
  auto c = load_peer_config("42");
  EXPECT_EQ(c.options.at("rdp_password"), "hunter2");
  auto text = read(path);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("zoom"), std::string::npos);  // keys the record does not define are gone
  auto py = python_view(path);
  EXPECT_TRUE(py["options"]["rdp_password"].get<std::string>().starts_with("00"));
  // Sealed now: the next load opens it and leaves the file alone.
  EXPECT_EQ(load_peer_config("42").options.at("rdp_password"), "hunter2");
  EXPECT_EQ(read(path), text);
}

TEST_F(PeerFiles, SecretSealedElsewhereIsNotHandedOut) {
  auto c = rich_record();
  store_peer_config(c, "77");
  auto before = read(file_of("77"));
  use_machine("another-machine-entirely-0000000000");
  auto loaded = load_peer_config("77");
  EXPECT_TRUE(loaded.password.empty());
  EXPECT_EQ(loaded.options.at("rdp_password"), "");
  EXPECT_EQ(loaded.options.at("note"), c.options.at("note"));
  EXPECT_TRUE(log_->contains("does not decrypt"));
  for (const auto& e : log_->entries()) EXPECT_EQ(e.message.find("00"), std::string::npos);
  EXPECT_EQ(read(file_of("77")), before);  // not rewritten
}

TEST_F(PeerFiles, PasswordLengthLimit) {
  PeerConfig c;
  c.password.assign(128, 'p');
  store_peer_config(c, "a");
  EXPECT_EQ(load_peer_config("a").password, c.password);
  c.password.assign(129, 'p');
  store_peer_config(c, "a");
  EXPECT_EQ(python_view(file_of("a"))["password"], json::array());
  EXPECT_TRUE(load_peer_config("a").password.empty());
}

TEST_F(PeerFiles, BrokenFileIsLoggedAndKept) {
  auto path = file_of("9");
  write(path, "view_style = \n");
  auto c = load_peer_config("9");
  EXPECT_EQ(c, jvq_common::default_peer_config());
  std::vector<std::string> errors;
  for (const auto& e : log_->entries())
    if (e.level == jvq_common::log::Level::Error) errors.push_back(e.message);
  EXPECT_EQ(errors, std::vector<std::string>{"Failed to load peer config '9': Bad TOML data"});
  EXPECT_EQ(read(path), "view_style = \n");
}

TEST_F(PeerFiles, HostileFilesLoadDefaultsWithoutCrash) {
  std::string huge = "password = [";
  for (int i = 0; i < 200000; ++i) huge += "300, ";
  huge += "]\nport_forwards = [" + std::string(100000, '[') + "]\n";
  std::string deep = "x = " + std::string(5000, '[') + std::string(5000, ']') + "\n";
  std::string long_key = "a";
  for (int i = 0; i < 50000; ++i) long_key += ".a";
  const std::string files[] = {
      "password = 'x'\nsize = 'big'\nview_style = []\nedge_scroll_edge_thickness = 40\n"
      "custom_resolutions = 3\noptions = []\nui_ui = { a = { b = 1 } }\ninfo = { username = [] }\n"
      "transfer = { write_jobs = 'no' }\nport_forwards = { a = 1 }\ndirect_failures = 'x'\n"
      "show_remote_cursor = 1\ntrackpad-speed = 10\n",
      huge,
      deep,
      "view_style = '\xC3\x28'\n",
      "\xFF\xFE\x00v",
      std::string("a = 1\0b = 2", 11),
      "info = 'text'\n",
      "custom_image_quality = [" + std::string(20000, '1') + "]\n",
      long_key + " = 1\n",
      "[" + long_key + "]\n",
  };
  for (std::size_t i = 1; i < std::size(files); ++i) {
    SCOPED_TRACE(i);
    write(file_of("h"), files[i]);
    log_->clear();
    EXPECT_EQ(load_peer_config("h"), jvq_common::default_peer_config());
    EXPECT_TRUE(log_->contains("Failed to load peer config 'h'"));
  }
  // The first file is damaged only field by field.
  write(file_of("h"), files[0]);
  auto c = load_peer_config("h");
  EXPECT_TRUE(c.password.empty());
  EXPECT_EQ(c.edge_scroll_edge_thickness, 40);
  EXPECT_TRUE(c.options.empty());
  EXPECT_TRUE(c.ui_ui.empty());
  EXPECT_FALSE(c.show_remote_cursor);
  EXPECT_EQ(c.trackpad_speed, 10);
  write(file_of("h"), "[[custom_resolutions]]\nw = 1\n[[options]]\n");
  c = load_peer_config("h");
  EXPECT_TRUE(c.custom_resolutions.empty());
  EXPECT_TRUE(c.options.empty());
}

TEST_F(PeerFiles, StoreFailureKeepsOldFile) {
  store_peer_config(rich_record(), "s");
  auto path = file_of("s");
  auto before = read(path);
  // A file where the peers directory should be.
  std::filesystem::rename(path.parent_path(), home_.path() / "moved");
  write(home_.path() / "placeholder", "");
  std::filesystem::rename(home_.path() / "placeholder", path.parent_path());
  store_peer_config(PeerConfig{}, "s");
  EXPECT_TRUE(log_->contains("Failed to store config: Failed to create directory"));
  EXPECT_EQ(read(home_.path() / "moved" / path.filename()), before);
}

TEST_F(PeerFiles, RecordDefaultsFollowTheUserDefaultsFile) {
  write(config::config_file_path("_default"),
        "[options]\nview_style = 'original'\nshow_remote_cursor = 'Y'\ncustom-fps = '30.5'\n"
        "trackpad-speed = '+250'\n");
  auto c = load_peer_config("nobody");
  EXPECT_EQ(c.view_style, "original");
  EXPECT_TRUE(c.show_remote_cursor);
  EXPECT_EQ(c.trackpad_speed, 250);
  EXPECT_EQ(c.options.at("custom-fps"), "30.5");
  write(file_of("somebody"), "trackpad-speed = 5\n");
  EXPECT_EQ(load_peer_config("somebody").trackpad_speed, 250);
}
