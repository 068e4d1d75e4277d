#pragma once
// Small steps shared by the upload and the download.
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "automation_client/file_client.hpp"
#include "jvq_common/base/error.hpp"

namespace automation_client::file_client_detail {

// A tree walk holds at most this many pending directories, and reads listings in pages.
inline constexpr std::size_t kMaxDirectoryQueue = 4096;
inline constexpr std::uint64_t kListPage = 200;

// The operating system's error text for `err`, with `err` as the detail.
std::unexpected<jvq_common::Error> os_error(int err);

// A member of a reply object; null when the reply is no object or lacks it.
const nlohmann::json& member(const nlohmann::json& object, std::string_view name);

// The remote directory without trailing "/", then "/" and the name.
std::string remote_child(std::string_view dir, std::string_view name);

// The progress line at most once per interval, timed from the start of the chunks.
class Progress {
 public:
  explicit Progress(std::chrono::milliseconds interval)
      : interval_(interval), mark_(std::chrono::steady_clock::now()) {}
  void chunk_done(const LineSink& line, std::string_view transfer_id, std::uint64_t transferred,
                  std::uint64_t total);

 private:
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point mark_;
};

}  // namespace automation_client::file_client_detail
