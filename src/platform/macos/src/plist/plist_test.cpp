#include "macos/plist.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "jvq_common/base/fs.hpp"
#include "testing/testing.hpp"

namespace {

using quillon_testing::TempDir;

// Reads a property list with Python's plistlib, an independent parser.
nlohmann::json read_plist(const std::filesystem::path& p) {
  auto r = quillon_testing::run_command(
      {quillon_testing::system_python(), "-c",
       "import json,plistlib,sys; print(json.dumps(plistlib.load(open(sys.argv[1],'rb'))))",
       p.string()});
  EXPECT_EQ(r.exit_code, 0) << p;
  return nlohmann::json::parse(r.out);
}

macos::PlistSettings settings_in(const TempDir& t, std::string app = "Quillon") {
  macos::PlistSettings s;
  s.app_name = std::move(app);
  s.paths = macos::SystemPaths::under_root(t.path());
  std::filesystem::create_directories(s.paths.launch_daemons_dir);
  std::filesystem::create_directories(s.paths.launch_agents_dir);
  return s;
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

}  // namespace

TEST(Plist, TemplateWordsReplacedInOrderAndEscaped) {
  struct Row {
    std::string text;
    std::optional<std::string> bundle;
    std::string app;
    std::string want;
  } rows[] = {
      {"com.ombrelt.corvella|corvella|Corvella", std::nullopt, "Quillon",
       "com.ombrelt.quillon|quillon|Quillon"},
      {"com.ombrelt.corvella|corvella|Corvella", "org.example.q", "Quillon",
       "org.example.q|quillon|Quillon"},
      // A bundle identifier holding a later word is changed like any other text.
      {"com.ombrelt.corvella", "io.corvella.Corvella", "Quillon", "io.quillon.Quillon"},
      {"<string>Corvella</string><string>corvella</string>", std::nullopt, "A&B <Ünï>",
       "<string>A&amp;B &lt;Ünï&gt;</string><string>a&amp;b &lt;ünï&gt;</string>"},
      {"com.ombrelt.corvella", "x\"y'", "Q", "x&quot;y&apos;"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(macos::fill_plist_template(r.text, r.bundle, r.app), r.want) << r.text;
}

TEST(Plist, WritesDaemonAndAgentListsThatLaunchdCanRead) {
  TempDir t;
  auto s = settings_in(t);
  ASSERT_TRUE(macos::write_launchd_plists(s));
  auto daemon_path = t.path() / "Library/LaunchDaemons/com.ombrelt.Quillon_service.plist";
  auto agent_path = t.path() / "Library/LaunchAgents/com.ombrelt.Quillon_server.plist";
  EXPECT_EQ(mode_of(daemon_path), 0644u);
  EXPECT_EQ(mode_of(agent_path), 0644u);

  auto daemon = read_plist(daemon_path);
  EXPECT_EQ(daemon, nlohmann::json::parse(R"({
    "Label": "com.ombrelt.Quillon_service",
    "AssociatedBundleIdentifiers": "com.ombrelt.quillon",
    "KeepAlive": true, "ThrottleInterval": 1,
    "ProgramArguments": ["/Applications/Quillon.app/Contents/MacOS/service"],
    "RunAtLoad": true,
    "WorkingDirectory": "/Applications/Quillon.app/Contents/MacOS/",
    "StandardErrorPath": "/var/log/quillon_service.err",
    "StandardOutPath": "/var/log/quillon_service.out"})"));
  auto agent = read_plist(agent_path);
  EXPECT_EQ(agent, nlohmann::json::parse(R"({
    "Label": "com.ombrelt.Quillon_server",
    "AssociatedBundleIdentifiers": "com.ombrelt.quillon",
    "LimitLoadToSessionType": ["LoginWindow", "Aqua"],
    "KeepAlive": {"SuccessfulExit": false, "AfterInitialDemand": false},
    "ThrottleInterval": 1, "RunAtLoad": true,
    "ProgramArguments": ["/Applications/Quillon.app/Contents/MacOS/Quillon", "--server"],
    "WorkingDirectory": "/Applications/Quillon.app/Contents/MacOS/",
    "ProcessType": "Interactive"})"));

  // Keys keep the documented order.
  auto text = *jvq_common::fs::read_file(daemon_path);
  std::vector<std::size_t> at;
  for (auto k :
       {"Label", "AssociatedBundleIdentifiers", "KeepAlive", "ThrottleInterval", "ProgramArguments",
        "RunAtLoad", "WorkingDirectory", "StandardErrorPath", "StandardOutPath"})
    at.push_back(text.find(std::string("<key>") + k + "</key>"));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

TEST(Plist, NameWithMarkupStaysOneValidValue) {
  TempDir t;
  auto s = settings_in(t, "Q<string>-evil&");
  s.bundle_id = "b&c";
  ASSERT_TRUE(macos::write_launchd_plists(s));
  auto daemon = read_plist(macos::daemon_plist_path(s));
  ASSERT_EQ(daemon["ProgramArguments"].size(), 1u);
  EXPECT_EQ(daemon["ProgramArguments"][0],
            "/Applications/Q<string>-evil&.app/Contents/MacOS/service");
  EXPECT_EQ(daemon["AssociatedBundleIdentifiers"], "b&c");
}

TEST(Plist, ResourceAndWriteFailures) {
  struct Row {
    const char* missing;
    const char* invalid;
    std::string want;
  } rows[] = {
      {"daemon.plist", nullptr, "daemon.plist not found in embedded resources"},
      {"agent.plist", nullptr, "agent.plist not found in embedded resources"},
      {nullptr, "daemon.plist", "Failed to read daemon.plist"},
      {nullptr, "agent.plist", "Failed to read agent.plist"},
  };
  for (const auto& r : rows) {
    TempDir t;
    auto s = settings_in(t);
    s.resources = [&](std::string_view name) -> std::optional<std::string_view> {
      if (r.missing && name == r.missing) return std::nullopt;
      if (r.invalid && name == r.invalid) return std::string_view("\xff\xfe");
      return macos::embedded_plist(name);
    };
    auto res = macos::write_launchd_plists(s);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message, r.want);
    EXPECT_TRUE(std::filesystem::is_empty(s.paths.launch_daemons_dir));
    EXPECT_TRUE(std::filesystem::is_empty(s.paths.launch_agents_dir));
  }

  // The daemon list cannot be written: the agent list is not attempted.
  TempDir t;
  auto s = settings_in(t);
  std::filesystem::remove(s.paths.launch_daemons_dir);
  ASSERT_FALSE(macos::write_launchd_plists(s));
  EXPECT_TRUE(std::filesystem::is_empty(s.paths.launch_agents_dir));
}

TEST(Plist, StaleTemporaryOfSamePidFailsOnceThenClears) {
  TempDir t;
  auto target = t.path() / "x.plist";
  auto stale = t.path() / ("x.plist.tmp." + std::to_string(::getpid()));
  ASSERT_TRUE(jvq_common::fs::write_file_atomic(stale, "old"));
  EXPECT_FALSE(macos::write_file_synced(target, "new"));
  EXPECT_FALSE(std::filesystem::exists(stale));
  ASSERT_TRUE(macos::write_file_synced(target, "new"));
  EXPECT_EQ(*jvq_common::fs::read_file(target), "new");
}

TEST(Plist, ScriptsAreCarried) {
  for (auto name : {"install.scpt", "uninstall.scpt", "update.scpt"})
    EXPECT_TRUE(macos::embedded_plist(name).has_value()) << name;
  EXPECT_FALSE(macos::embedded_plist("other.plist").has_value());
}
