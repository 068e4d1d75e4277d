#include "macos/users.hpp"

#include <pwd.h>
#include <sys/stat.h>

#include <vector>

#include "jvq_common/base/utf8.hpp"
#include "text.hpp"

namespace macos {

std::optional<std::uint32_t> AccountDatabase::uid_of(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* out = nullptr;
  if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &out) != 0 || out == nullptr)
    return std::nullopt;
  return static_cast<std::uint32_t>(out->pw_uid);
}

std::optional<std::uint32_t> MapUserLookup::uid_of(const std::string& name) {
  auto it = users_.find(name);
  if (it == users_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> StatConsoleOwner::owner_uid() {
  struct stat st {};
  if (::stat(device_.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_uid);
}

bool LaunchdGuiSessions::has_gui_domain(std::uint32_t uid) {
  auto r = runner_.run({paths_.launchctl, "print", "gui/" + std::to_string(uid)});
  return r && r->exited_zero();
}

std::set<std::uint32_t> LaunchdGuiSessions::gui_users() {
  std::set<std::uint32_t> users;
  if (auto who = runner_.run({paths_.who})) {
    for (const auto& line : text::lines(jvq_common::utf8::to_lossy(who->out))) {
      auto words = jvq_common::utf8::split_white_space(line);
      if (words.empty()) continue;
      auto uid = users_.uid_of(words.front());
      if (!uid) continue;
      if (!users.contains(*uid) && has_gui_domain(*uid)) users.insert(*uid);
    }
  }
  if (auto console = console_.owner_uid()) {
    if (*console == 0 || (!users.contains(*console) && has_gui_domain(*console)))
      users.insert(*console);
  }
  if (users.empty()) users.insert(0);
  return users;
}

}  // namespace macos
