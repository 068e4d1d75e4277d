#pragma once
// The root service as a client of each logged-in user's host agent: the user's main
// IPC channel, trusted only when the process on the other end runs as that user and is
// the app's own executable.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>

#include "ipc/connection.hpp"
#include "jvq_common/base/error.hpp"
#include "macos/host_agent.hpp"

namespace macos {

// The app's main executable: "<applications>/<app>.app/Contents/MacOS/<app>".
std::filesystem::path app_executable(const std::filesystem::path& applications_dir,
                                     const std::string& app_name);

// Connects to the main channel of `uid` within `timeout_ms`; a peer that runs as
// another user, has no process id, or whose executable is not the app's own file fails
// with "Rejected user IPC peer for uid <uid>" and the connection is closed.
boost::asio::awaitable<jvq_common::Result<ipc::IpcConnection>> connect_checked_user_ipc(
    std::uint32_t uid, std::uint64_t timeout_ms, const std::filesystem::path& applications_dir);

// The host agents asked over IPC, one connection per question, each question on a
// runtime of its own that ends with it.
class IpcHostAgents final : public HostAgentQuery {
 public:
  static constexpr std::uint64_t kConnectTimeoutMs = 1000;
  static constexpr std::uint64_t kReplyTimeoutMs = 1000;

  explicit IpcHostAgents(std::filesystem::path applications_dir)
      : applications_dir_(std::move(applications_dir)) {}
  [[nodiscard]] jvq_common::Result<bool> has_no_active_conns(std::uint32_t uid) override;
  [[nodiscard]] jvq_common::Result<std::string> wifi_session_state(std::uint32_t uid) override;

 private:
  std::filesystem::path applications_dir_;
};

}  // namespace macos
