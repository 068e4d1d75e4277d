#pragma once
// Who is logged in: account lookups and the owner of the console device.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "macos/command.hpp"
#include "macos/system_paths.hpp"

namespace macos {

class UserLookup {
 public:
  virtual ~UserLookup() = default;
  // The user id of a login name from the account database.
  virtual std::optional<std::uint32_t> uid_of(const std::string& name) = 0;
};

// getpwnam_r: the name is only ever a lookup key, never a command argument.
class AccountDatabase final : public UserLookup {
 public:
  std::optional<std::uint32_t> uid_of(const std::string& name) override;
};

class MapUserLookup final : public UserLookup {
 public:
  explicit MapUserLookup(std::map<std::string, std::uint32_t> m) : users_(std::move(m)) {}
  std::optional<std::uint32_t> uid_of(const std::string& name) override;

 private:
  std::map<std::string, std::uint32_t> users_;
};

class ConsoleOwner {
 public:
  virtual ~ConsoleOwner() = default;
  // The owner's user id of the console device, or nothing when it cannot be read.
  virtual std::optional<std::uint32_t> owner_uid() = 0;
};

class StatConsoleOwner final : public ConsoleOwner {
 public:
  explicit StatConsoleOwner(std::filesystem::path device) : device_(std::move(device)) {}
  std::optional<std::uint32_t> owner_uid() override;

 private:
  std::filesystem::path device_;
};

class FixedConsoleOwner final : public ConsoleOwner {
 public:
  explicit FixedConsoleOwner(std::optional<std::uint32_t> uid = std::nullopt) : uid_(uid) {}
  std::optional<std::uint32_t> owner_uid() override { return uid_; }
  void set(std::optional<std::uint32_t> uid) { uid_ = uid; }

 private:
  std::optional<std::uint32_t> uid_;
};

// The users with a GUI session, whose host agents the service may ask.
class GuiSessionDiscovery {
 public:
  virtual ~GuiSessionDiscovery() = default;
  // Never empty: with nobody found it holds user 0.
  virtual std::set<std::uint32_t> gui_users() = 0;
};

// The logged-in users from `who`, each kept only when launchd has a GUI domain for it
// (`launchctl print gui/<uid>`), plus the console owner; root needs no check.
class LaunchdGuiSessions final : public GuiSessionDiscovery {
 public:
  LaunchdGuiSessions(CommandRunner& runner, UserLookup& users, ConsoleOwner& console,
                     const SystemPaths& paths)
      : runner_(runner), users_(users), console_(console), paths_(paths) {}
  std::set<std::uint32_t> gui_users() override;

 private:
  bool has_gui_domain(std::uint32_t uid);

  CommandRunner& runner_;
  UserLookup& users_;
  ConsoleOwner& console_;
  SystemPaths paths_;
};

}  // namespace macos
