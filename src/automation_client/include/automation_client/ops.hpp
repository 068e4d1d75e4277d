#pragma once
// The automation client as the command line and the MCP server reach it: `AutomationOps`,
// one table of operations. The shipped program fills it with the real client, tests with
// a scripted device, so every command and tool runs unchanged against either.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "jvq_common/base/error.hpp"

namespace automation_client {

using jvq_common::Result;

template <class T>
using AsyncResult = boost::asio::awaitable<Result<T>>;

struct AutomationConnection;

// The open, logged-in automation connection to one device; dropping the last copy
// releases it. A scripted device leaves `connection` empty.
struct DeviceLink {
  std::string device_id;
  std::string hostname;
  std::string platform;
  std::shared_ptr<AutomationConnection> connection;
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

}  // namespace automation_client
