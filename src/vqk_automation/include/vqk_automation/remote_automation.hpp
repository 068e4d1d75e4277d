#pragma once
// The host agent's answers to the automation methods a controller sends to this device:
// command jobs ("exec.start", "jobs.*") in the host job store, terminals ("terminal.*")
// in the host's table, and the desktop ("desktop.*") under the host's lease over the
// process's displays. The device's core has checked the request's signature, grant and
// scope; it hands the method over the user's IPC channel as the local automation action
// "automation_method" and passes the answer on unchanged.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automation/records.hpp"
#include "jvq_common/base/error.hpp"
#include "macos/displays.hpp"

namespace vqk_automation {

using jvq_common::Result;
class AutomationHost;

inline constexpr const char* kRemoteMethodAction = "automation_method";

struct RemoteAnswer {
  nlohmann::json result;
  std::vector<std::uint8_t> raw;
};

class RemoteAutomation {
 public:
  // Null displays: the process's own.
  explicit RemoteAutomation(AutomationHost& host, macos::DisplaySystem* displays = nullptr);

  // One method. It may block (waits of reads, the main thread): call it from a blocking
  // thread inside the runtime the host's jobs run on.
  [[nodiscard]] Result<RemoteAnswer> call(const automation::GrantInfo& grant,
                                          const std::string& method, const nlohmann::json& params,
                                          std::span<const std::uint8_t> raw);

  // The IPC form: {"grant", "method", "params", "raw_base64"} in, {"result",
  // "raw_base64"} out.
  [[nodiscard]] Result<nlohmann::json> dispatch(const nlohmann::json& request);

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

  Result<RemoteAnswer> jobs(const automation::GrantInfo& grant, const std::string& method,
                            const nlohmann::json& params);
  Result<RemoteAnswer> terminal(const automation::GrantInfo& grant, const std::string& method,
                                const nlohmann::json& params);
  Result<RemoteAnswer> desktop(const automation::GrantInfo& grant, const std::string& method,
                               const nlohmann::json& params);
  Result<RemoteAnswer> screenshot(const nlohmann::json& params);
  Result<RemoteAnswer> input(const std::string& method, const nlohmann::json& params);

  AutomationHost& host_;
  macos::DisplaySystem& displays_;
  std::mutex mu_;  // the screenshots, the pointer and the text typed
  std::uint64_t shots_taken_ = 0;
  std::deque<Shot> shots_;
  std::optional<std::pair<std::size_t, std::pair<int, int>>> pointer_;  // display, position
  std::string typed_;
};

// The device core's side of the IPC form.
[[nodiscard]] Result<nlohmann::json> remote_method_request(const automation::GrantInfo& grant,
                                                           const std::string& method,
                                                           const nlohmann::json& params,
                                                           std::span<const std::uint8_t> raw);
[[nodiscard]] Result<RemoteAnswer> remote_method_answer(const nlohmann::json& answer);

// A PNG image (8-bit RGBA, zlib-compressed) of a picture of 4-byte blue, green, red,
// alpha pixels.
std::vector<std::uint8_t> encode_png(const std::uint8_t* bgra, std::uint32_t width,
                                     std::uint32_t height);

}  // namespace vqk_automation
