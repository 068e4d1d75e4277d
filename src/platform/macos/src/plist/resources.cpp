// Texts compiled into `service`: the two property-list templates it fills, and the
// scripts that the app's installer and updater run with administrator rights. Every
// value a script receives reaches the shell only through `quoted form of`.
#include <array>
#include <utility>

#include "macos/plist.hpp"

namespace macos {
namespace {

// launchd runs the executable itself, from an argument list: no shell in between.
constexpr std::string_view kDaemonPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Label</key>
  <string>com.ombrelt.Corvella_service</string>
  <key>AssociatedBundleIdentifiers</key>
  <string>com.ombrelt.corvella</string>
  <key>KeepAlive</key>
  <true/>
  <key>ThrottleInterval</key>
  <integer>1</integer>
  <key>ProgramArguments</key>
  <array>
    <string>/Applications/Corvella.app/Contents/MacOS/service</string>
  </array>
  <key>RunAtLoad</key>
  <true/>
  <key>WorkingDirectory</key>
  <string>/Applications/Corvella.app/Contents/MacOS/</string>
  <key>StandardErrorPath</key>
  <string>/var/log/corvella_service.err</string>
  <key>StandardOutPath</key>
  <string>/var/log/corvella_service.out</string>
</dict>
</plist>
)";

constexpr std::string_view kAgentPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Label</key>
  <string>com.ombrelt.Corvella_server</string>
  <key>AssociatedBundleIdentifiers</key>
  <string>com.ombrelt.corvella</string>
  <key>LimitLoadToSessionType</key>
  <array>
    <string>LoginWindow</string>
    <string>Aqua</string>
  </array>
  <key>KeepAlive</key>
  <dict>
    <key>SuccessfulExit</key>
    <false/>
    <key>AfterInitialDemand</key>
    <false/>
  </dict>
  <key>ThrottleInterval</key>
  <integer>1</integer>
  <key>RunAtLoad</key>
  <true/>
  <key>ProgramArguments</key>
  <array>
    <string>/Applications/Corvella.app/Contents/MacOS/Corvella</string>
    <string>--server</string>
  </array>
  <key>WorkingDirectory</key>
  <string>/Applications/Corvella.app/Contents/MacOS/</string>
  <key>ProcessType</key>
  <string>Interactive</string>
</dict>
</plist>
)";

constexpr std::string_view kInstallScript =
    R"(on run {daemon_plist, agent_plist, user_name, sh_prefix}
	set daemon_path to "/Library/LaunchDaemons/com.ombrelt.Corvella_service.plist"
	set agent_path to "/Library/LaunchAgents/com.ombrelt.Corvella_server.plist"
	set user_prefs to "/Users/" & user_name & "/Library/Preferences/com.ombrelt.Corvella/"
	set root_prefs to "/var/root/Library/Preferences/com.ombrelt.Corvella/"
	set sh to "printf '%s' " & quoted form of daemon_plist & " > " & quoted form of daemon_path & ¬
		" && printf '%s' " & quoted form of agent_plist & " > " & quoted form of agent_path & ¬
		" && chown root:wheel " & quoted form of daemon_path & " " & quoted form of agent_path & ¬
		" && mkdir -p " & quoted form of root_prefs & ¬
		" && cp -f " & quoted form of (user_prefs & "Corvella.toml") & " " & quoted form of (user_prefs & "Corvella2.toml") & " " & quoted form of root_prefs & ¬
		"; launchctl bootout system " & quoted form of daemon_path & " || launchctl unload -w " & quoted form of daemon_path & ¬
		"; launchctl bootstrap system " & quoted form of daemon_path & " || launchctl load -w " & quoted form of daemon_path
	do shell script (sh_prefix & sh) with prompt "Corvella wants to install its service." with administrator privileges
end run
)";

constexpr std::string_view kUninstallScript = R"(on run
	set daemon_path to "/Library/LaunchDaemons/com.ombrelt.Corvella_service.plist"
	set agent_path to "/Library/LaunchAgents/com.ombrelt.Corvella_server.plist"
	set sh to "launchctl unload -w " & quoted form of daemon_path & ¬
		"; rm -f " & quoted form of daemon_path & " " & quoted form of agent_path
	do shell script sh with prompt "Corvella wants to remove its service." with administrator privileges
end run
)";

constexpr std::string_view kUpdateScript =
    R"(on run {daemon_plist, agent_plist, user_name, cur_pid, source_dir}
	set daemon_path to "/Library/LaunchDaemons/com.ombrelt.Corvella_service.plist"
	set agent_path to "/Library/LaunchAgents/com.ombrelt.Corvella_server.plist"
	set app_path to "/Applications/Corvella.app"
	set uid to do shell script "id -u -- " & quoted form of user_name
	set sh to "launchctl bootout gui/" & quoted form of uid & " " & quoted form of agent_path & ¬
		"; launchctl unload -w " & quoted form of daemon_path & ¬
		"; pgrep -f " & quoted form of (app_path & "/Contents/MacOS/") & " | grep -vx " & quoted form of cur_pid & " | xargs kill -9" & ¬
		"; rm -rf " & quoted form of app_path & ¬
		" && ditto " & quoted form of source_dir & " " & quoted form of app_path & ¬
		" && chown -R " & quoted form of (user_name & ":staff") & " " & quoted form of app_path & ¬
		" && xattr -r -d com.apple.quarantine " & quoted form of app_path & ¬
		"; printf '%s' " & quoted form of daemon_plist & " > " & quoted form of daemon_path & ¬
		" && printf '%s' " & quoted form of agent_plist & " > " & quoted form of agent_path & ¬
		" && chown root:wheel " & quoted form of daemon_path & " " & quoted form of agent_path & ¬
		" && launchctl load -w " & quoted form of daemon_path & ¬
		" && launchctl bootstrap gui/" & quoted form of uid & " " & quoted form of agent_path & ¬
		" && launchctl kickstart -k gui/" & quoted form of (uid & "/com.ombrelt.Corvella_server")
	do shell script sh with prompt "Corvella wants to update itself." with administrator privileges
end run
)";

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kResources{{
    {"daemon.plist", kDaemonPlist},
    {"agent.plist", kAgentPlist},
    {"install.scpt", kInstallScript},
    {"uninstall.scpt", kUninstallScript},
    {"update.scpt", kUpdateScript},
}};

}  // namespace

std::optional<std::string_view> embedded_plist(std::string_view name) {
  for (const auto& [n, text] : kResources)
    if (n == name) return text;
  return std::nullopt;
}

}  // namespace macos
