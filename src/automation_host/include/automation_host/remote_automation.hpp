#pragma once
// The host agent's answers to the automation methods a controller sends to this device:
// command jobs ("exec.start", "jobs.*") in the host job store, terminals ("terminal.*")
// in the host's table, the desktop ("desktop.*") under the host's lease over the
// process's displays and what its screen shows, and files ("files.*") under the grant's roots, uploads through the
// host's transfer store. The device's core has checked the request's signature, grant and
// scope; it hands the method over the user's IPC channel as the local automation action
// "automation_method" (agent_link.hpp) and passes the answer on unchanged.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automation_host/desktop.hpp"
#include "automation_host/downloads.hpp"
#include "automation_host/grants.hpp"
#include "automation_host/terminal.hpp"
#include "job_store/records.hpp"
#include "job_store/transfer_store.hpp"
#include "jvq_common/base/error.hpp"
#include "macos/displays.hpp"
#include "macos/screen.hpp"

namespace automation_host {

using jvq_common::Result;
class AutomationHost;

inline constexpr const char* kRemoteMethodAction = "automation_method";

struct RemoteAnswer {
  nlohmann::json result;
  std::vector<std::uint8_t> raw;
};

class RemoteAutomation {
 public:
  // Over the process's own displays and screen.
  explicit RemoteAutomation(AutomationHost& host);
  // Over these; `screen` shows `displays`.
  RemoteAutomation(AutomationHost& host, macos::DisplaySystem& displays,
                   macos::ScreenSource& screen);

  // One method. It may block (waits of reads, the main thread): call it from a blocking
  // thread inside the runtime the host's jobs run on. `storage`, when given, is taken
  // for the raw part of a download chunk, read into what it holds (the answer's `raw`
  // is then that storage), so that a connection's chunks reuse one buffer.
  [[nodiscard]] Result<RemoteAnswer> call(const job_store::GrantInfo& grant,
                                          const std::string& method, const nlohmann::json& params,
                                          std::span<const std::uint8_t> raw,
                                          std::vector<std::uint8_t>* storage = nullptr);

  // The IPC form: {"grant_id", "controller", "method", "params"} and the raw part in, the
  // answer out; the grant is the record of this device's store (stored_grant_for).
  [[nodiscard]] Result<RemoteAnswer> dispatch(const nlohmann::json& request,
                                              std::span<const std::uint8_t> raw,
                                              std::vector<std::uint8_t>* storage = nullptr);

  // Longest page of "jobs.logs".
  static constexpr std::uint64_t kLogPage = 65536;

 private:
  struct Shot {
    std::string id;
    std::size_t display = 0;
    std::uint32_t width = 0, height = 0;  // of the image sent
    // Image pixel to display pixel: x * scale + left.
    double scale_x = 1, scale_y = 1;
    std::uint32_t left = 0, top = 0;
  };

  Result<RemoteAnswer> jobs(const job_store::GrantInfo& grant, const std::string& method,
                            const nlohmann::json& params);
  Result<RemoteAnswer> terminal(const job_store::GrantInfo& grant, const std::string& method,
                                const nlohmann::json& params);
  Result<RemoteAnswer> desktop(const job_store::GrantInfo& grant, const std::string& method,
                               const nlohmann::json& params);
  Result<RemoteAnswer> files(const job_store::GrantInfo& grant, const std::string& method,
                             const nlohmann::json& params, std::span<const std::uint8_t> raw,
                             std::vector<std::uint8_t>* storage);
  Result<RemoteAnswer> screenshot(const nlohmann::json& params);
  Result<RemoteAnswer> input(const job_store::GrantInfo& grant, const std::string& method,
                             const nlohmann::json& params);
  // Runs `post` on the main thread under the lease lock while the grant still holds the
  // session's lease and it is not paused, with the process's input simulator.
  Result<void> inject(
      const job_store::GrantInfo& grant, const std::string& session,
      const std::function<Result<void>(macos::InputSimulator&, DesktopLease&)>& post);

  AutomationHost& host_;
  macos::DisplaySystem& displays_;
  macos::ScreenSource& screen_;
  // The grants requests name, read once while their records stand unchanged.
  GrantCache grants_;
  std::mutex mu_;  // the screenshots
  std::uint64_t shots_taken_ = 0;
  std::deque<Shot> shots_;

  Result<std::shared_ptr<job_store::TransferStore>> transfer_store();
  Result<RemoteAnswer> upload(job_store::TransferStore& store, const job_store::GrantInfo& grant,
                              const std::string& method, const nlohmann::json& params,
                              std::span<const std::uint8_t> raw);

  std::mutex files_mu_;  // the transfer store, opened on first use
  std::shared_ptr<job_store::TransferStore> transfers_;
  DownloadTable downloads_;
};

// The device core's side of the IPC form: the request's text, naming the grant by its ID
// and controller (the host agent reads the rest from its own store), its raw part of
// `raw_length` bytes following it in a frame of its own (HostAgentLink).
nlohmann::json remote_method_request(const job_store::GrantInfo& grant, const std::string& method,
                                     const nlohmann::json& params, std::size_t raw_length);

// A "terminal.read" answer: the output after `cursor` (waiting up to `wait` for some while
// the shell runs), and once the shell has ended its "exit_code".
nlohmann::json terminal_read_answer(TerminalSession& session, std::uint64_t cursor,
                                    std::chrono::milliseconds wait);

// The length and SHA-256 (lower-case hex) of the first `length` bytes (fewer at its end)
// of a file the grant may read, read a piece at a time.
[[nodiscard]] Result<std::pair<std::uint64_t, std::string>> hash_granted_prefix(
    const job_store::GrantInfo& grant, const std::string& path, std::uint64_t length);

// A PNG image (8-bit RGBA, zlib-compressed) of a picture of 4-byte blue, green, red,
// alpha pixels.
std::vector<std::uint8_t> encode_png(const std::uint8_t* bgra, std::uint32_t width,
                                     std::uint32_t height);

}  // namespace automation_host
