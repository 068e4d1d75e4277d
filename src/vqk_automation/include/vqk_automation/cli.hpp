#pragma once
// `quillon-cli`: the command line and the MCP server above the automation client.
//
// Both front ends reach the automation client only through `AutomationOps`, one table
// of operations: the shipped program fills it with the real client, tests with a
// scripted device, so every command and tool runs unchanged against either.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "jvq_common/base/error.hpp"

namespace vqk_automation {

using jvq_common::Result;

template <class T>
using AsyncResult = boost::asio::awaitable<Result<T>>;

inline constexpr const char* kCliVersion = "2.18.2";

// The open, logged-in automation connection to one device; dropping the last copy
// releases it.
struct DeviceLink {
  std::string device_id;
  std::string hostname;
  std::string platform;
  std::shared_ptr<void> connection;  // the client's own connection object
};

// A reply: its "result" value and its raw byte part (often empty).
struct RemoteReply {
  nlohmann::json result;
  std::string raw;
};

struct UploadRequest {
  std::string source;  // as the user wrote it
  std::string to;
  std::string request_key;
  bool overwrite = false;
  bool mcp_files = false;  // QUILLON_MCP_FILES is set: client roots authorise
};

struct DownloadRequest {
  std::string from;
  std::string output;
  std::string request_key;
  bool overwrite = false;
  bool mcp_files = false;
};

struct AutomationOps {
  std::function<AsyncResult<nlohmann::json>()> fetch_account_devices;
  std::function<AsyncResult<std::string>(std::string device)> find_account_device;
  std::function<AsyncResult<DeviceLink>(std::string device_id)> connect_automation;
  std::function<AsyncResult<RemoteReply>(DeviceLink& link, std::string method,
                                         nlohmann::json params, std::string raw)>
      automation_call;
  std::function<AsyncResult<nlohmann::json>(std::string method, std::string owner,
                                            nlohmann::json params)>
      local_job_operation;
  std::function<AsyncResult<nlohmann::json>(nlohmann::json operation)> query_background_process;
  // Reads a pairing credential, stores it for the device and answers its grant as JSON
  // (without the secret).
  std::function<Result<nlohmann::json>(std::string device_id, nlohmann::json credential)>
      store_credential;
  // Makes the path absolute and checks it (or, when it does not exist, its parent)
  // against the saved client roots, as the MCP file tools require.
  std::function<Result<void>(std::string local_path)> authorize_local_transfer;
  std::function<AsyncResult<nlohmann::json>(DeviceLink& link, std::string terminal_id)>
      attach_terminal;
  std::function<AsyncResult<nlohmann::json>(DeviceLink& link, UploadRequest request)> upload_path;
  std::function<AsyncResult<nlohmann::json>(DeviceLink& link, DownloadRequest request)>
      download_path;
};

// The operations of the automation client linked into this program.
AutomationOps client_automation_ops();

struct CliSettings {
  // How long pair waits for approval, and the pause between its polls.
  std::chrono::milliseconds pair_timeout{240'000};
  std::chrono::milliseconds pair_pause{1'000};
  // Fill the stored server settings and force the built-in servers (the shipped
  // program; a test program leaves the user's settings alone).
  bool apply_server_defaults = true;
};

// The whole process: argument words in, exit status out.
int cli_main(int argc, char** argv, const AutomationOps& ops, const CliSettings& settings);

}  // namespace vqk_automation
