#pragma once
// The controller's file transfers: local paths and the implicit local grant, the
// attempt rule, the progress and failure lines on standard error, and the upload and
// download of a file or a tree to and from a device.
//
// The device is reached through `FileRemote`, the automation connection as the
// transfers use it: one request at a time, and a way to replace the connection after a
// transport failure.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "automation_client/client.hpp"  // is_transport
#include "automation_client/ops.hpp"     // RemoteReply
#include "job_store/records.hpp"
#include "jvq_common/base/error.hpp"

namespace automation_client {

using jvq_common::Result;

class FileRemote {
 public:
  virtual ~FileRemote() = default;
  // One automation request; its error is the device's refusal unchanged, or a
  // request that got no usable answer (`is_transport`): only those are retried.
  virtual boost::asio::awaitable<Result<RemoteReply>> call(std::string method,
                                                           nlohmann::json params,
                                                           std::string raw) = 0;
  // Opens a new connection to the same device and puts it in place of the current one.
  virtual boost::asio::awaitable<Result<void>> reconnect() = 0;
  virtual std::string device_id() const = 0;
  // The strand the connection's requests run on, if it has one: a transfer runs there,
  // so its requests need no hop onto it and back.
  virtual boost::asio::any_io_executor executor() { return {}; }
};

// Where the progress and failure lines go (standard error by default).
using LineSink = std::function<void(std::string_view line)>;
void write_stderr_line(std::string_view line);

// The canonical absolute form of a path given on the command line (relative ones are
// taken from the working directory).
[[nodiscard]] Result<std::filesystem::path> absolute_local_path(const std::filesystem::path& path);

// The grant "local-transfer" through which every local access of a transfer goes: its
// roots are the saved client roots, or the path's own directory (its deepest existing
// ancestor when it does not exist yet).
[[nodiscard]] Result<job_store::GrantInfo> local_transfer_grant(const std::filesystem::path& path,
                                                                bool saved_client_roots);

// The failures of one directory walk: the first 100 entries, and the count of all.
struct FailureList {
  nlohmann::json entries = nlohmann::json::array();
  std::uint64_t count = 0;
  LineSink line = write_stderr_line;
};
inline constexpr std::size_t kMaxListedFailures = 100;
void push_path_error(FailureList& failures, std::string_view path, const jvq_common::Error& error);
void push_skipped_path(FailureList& failures, std::string_view path);

// {"total_bytes", "transfer_id", "transferred"}.
void print_transfer_progress(const LineSink& line, std::string_view transfer_id,
                             std::uint64_t transferred, std::uint64_t total);

// The result of a directory transfer.
nlohmann::json transfer_summary(std::string_view kind, std::string_view path,
                                std::uint64_t file_count, std::uint64_t total_bytes,
                                const FailureList& failures);

struct TransferTiming {
  std::chrono::milliseconds retry_pause{1000};
  std::chrono::milliseconds progress_interval{250};
};

// Up to three attempts; after a transport failure of the first or second, a pause and
// a new connection.
boost::asio::awaitable<Result<nlohmann::json>> run_transfer_attempts(
    FileRemote& remote,
    const std::function<boost::asio::awaitable<Result<nlohmann::json>>()>& attempt,
    TransferTiming timing = {});

// SHA-256 (hex) of the request key, a zero byte and the remote path.
std::string child_request_key(std::string_view request_key, std::string_view remote_path);
// SHA-256 (hex) of device ID, remote path, local path and request key, zero-separated.
std::string download_store_key(std::string_view device_id, std::string_view remote_path,
                               const std::filesystem::path& local_path,
                               std::string_view request_key);

// The last component of a local path: "source filename must be UTF-8".
[[nodiscard]] Result<std::string> local_file_name(const std::filesystem::path& path);
// The last name of a remote path, "/" and "\" both separating.
[[nodiscard]] Result<std::string> remote_source_name(std::string_view remote_path);

struct TransferContext {
  FileRemote& remote;
  job_store::GrantInfo grant;
  std::string request_key;
  bool overwrite = false;
  LineSink line = write_stderr_line;
  TransferTiming timing = {};
  // The automation home whose "received" holds the download stores.
  std::filesystem::path home;
};

// The `files upload` action: a file (its result) or a tree (a summary).
boost::asio::awaitable<Result<nlohmann::json>> upload_path(
    FileRemote& remote, const std::filesystem::path& source, std::string destination,
    std::string request_key, bool overwrite, bool saved_client_roots,
    LineSink line = write_stderr_line, TransferTiming timing = {});
// One file to the device.
boost::asio::awaitable<Result<nlohmann::json>> transfer_files(
    TransferContext& ctx, const std::filesystem::path& local_path, std::string remote_path,
    std::string request_key);

// The `files download` action.
boost::asio::awaitable<Result<nlohmann::json>> download_path(
    FileRemote& remote, std::string source, const std::filesystem::path& target,
    std::string request_key, bool overwrite, bool saved_client_roots,
    LineSink line = write_stderr_line, TransferTiming timing = {});
// One file from the device.
boost::asio::awaitable<Result<nlohmann::json>> run_file_download(
    TransferContext& ctx, std::string remote_path, const std::filesystem::path& local_path);

}  // namespace automation_client
