// The automation client behind the command line and the MCP tools.
#include <filesystem>

#include "automation_client/account.hpp"
#include "automation_client/attach.hpp"
#include "automation_client/client.hpp"
#include "automation_client/connect.hpp"
#include "automation_client/credentials.hpp"
#include "automation_client/file_client.hpp"
#include "automation_client/local_job_client.hpp"
#include "automation_client/ops.hpp"
#include "automation_host/grants.hpp"
#include "job_store/file_access.hpp"
#include "job_store/records.hpp"

namespace automation_client {

using nlohmann::json;

namespace {

// The file transfers' view of a device connection: requests through the table, and a
// new connection to the same device in place of the old one.
class LinkRemote : public FileRemote {
 public:
  LinkRemote(const AutomationOps& ops, DeviceLink& link) : ops_(ops), link_(link) {}
  boost::asio::awaitable<Result<RemoteReply>> call(std::string method, json params,
                                                   std::string raw) override {
    co_return co_await ops_.automation_call(link_, std::move(method), std::move(params),
                                            std::move(raw));
  }
  boost::asio::awaitable<Result<void>> reconnect() override {
    auto fresh = co_await ops_.connect_automation(link_.device_id);
    if (!fresh) co_return std::unexpected(fresh.error());
    link_ = std::move(*fresh);
    co_return Result<void>{};
  }
  std::string device_id() const override { return link_.device_id; }
  boost::asio::any_io_executor executor() override {
    return link_.connection ? link_.connection->stream.executor() : boost::asio::any_io_executor();
  }

 private:
  const AutomationOps& ops_;
  DeviceLink& link_;
};

// The attach's view of a connection; the attach owns it.
class OpsTerminalLink : public TerminalLink {
 public:
  OpsTerminalLink(const AutomationOps& ops, DeviceLink link) : ops_(ops), link_(std::move(link)) {}
  boost::asio::awaitable<Result<json>> call(std::string method, json params) override {
    auto reply =
        co_await ops_.automation_call(link_, std::move(method), std::move(params), std::string());
    if (!reply) co_return std::unexpected(reply.error());
    co_return std::move(reply->result);
  }

 private:
  const AutomationOps& ops_;
  DeviceLink link_;
};

boost::asio::awaitable<Result<std::unique_ptr<TerminalLink>>> open_terminal_link(
    const AutomationOps& ops, std::string device_id) {
  auto link = co_await ops.connect_automation(std::move(device_id));
  if (!link) co_return std::unexpected(link.error());
  co_return std::make_unique<OpsTerminalLink>(ops, std::move(*link));
}

AsyncResult<DeviceLink> open_device(std::string device_id) {
  auto connection = co_await connect_automation(std::move(device_id), ConnectOptions{});
  if (!connection) co_return std::unexpected(connection.error());
  auto shared = std::make_shared<AutomationConnection>(std::move(*connection));
  DeviceLink link{shared->device_id, shared->hostname, shared->platform, shared};
  co_return link;
}

AsyncResult<RemoteReply> call_device(DeviceLink& link, std::string method, json params,
                                     std::string raw) {
  auto& connection = *link.connection;
  // Pointer ranges of one byte type: each direction is one block copy of the chunk.
  const auto* first = reinterpret_cast<const std::uint8_t*>(raw.data());
  std::vector<std::uint8_t> bytes(first, first + raw.size());
  auto reply =
      co_await automation_call(connection, std::move(method), std::move(params), std::move(bytes));
  if (!reply) co_return std::unexpected(reply.error());
  co_return RemoteReply{std::move(reply->result),
                        std::string(reinterpret_cast<const char*>(reply->raw.data()),
                                    reply->raw.size())};
}

[[nodiscard]] Result<json> store_pairing_credential(const std::string& device_id,
                                                    const json& value) {
  auto credential = job_store::credential_from_json(value);
  if (!credential) return std::unexpected(credential.error());
  if (auto stored = store_credential(device_id, *credential); !stored)
    return std::unexpected(stored.error());
  return automation_host::grant_info_to_json(credential->info);
}

// The path, or when it does not exist its parent, must lie within the saved client
// roots.
[[nodiscard]] Result<void> authorize_local_transfer(const std::string& local_path) {
  auto absolute = absolute_local_path(local_path);
  if (!absolute) return std::unexpected(absolute.error());
  auto grant = local_transfer_grant(*absolute, true);
  if (!grant) return std::unexpected(grant.error());
  std::error_code ec;
  std::filesystem::path target = *absolute;
  if (!std::filesystem::exists(target, ec)) {
    if (!target.has_relative_path()) return jvq_common::fail("target parent is required");
    target = target.parent_path();
  }
  auto entry = job_store::stat_file_entry(*grant, target);
  if (!entry) return std::unexpected(entry.error());
  return {};
}

}  // namespace

AutomationOps client_automation_ops() {
  // One table for the process: the file transfers reach the device through it.
  static AutomationOps ops;
  ops.fetch_account_devices = [] { return fetch_account_devices(); };
  ops.find_account_device = [](std::string text) { return find_account_device(std::move(text)); };
  ops.connect_automation = open_device;
  ops.automation_call = call_device;
  ops.local_job_operation = [](std::string method, std::string owner, json params) {
    return local_job_operation(std::move(method), std::move(owner), std::move(params));
  };
  ops.query_background_process = [](json operation) {
    return query_background_process(std::move(operation));
  };
  ops.store_credential = [](std::string device_id, json value) {
    auto grant = store_pairing_credential(device_id, value);
    job_store::wipe_credential_secret(value);
    return grant;
  };
  ops.authorize_local_transfer = [](std::string path) { return authorize_local_transfer(path); };
  ops.attach_terminal = [](DeviceLink& link, std::string terminal_id) -> AsyncResult<json> {
    std::string device_id = link.device_id;
    // The attach takes the run's connection over and opens a second one for input.
    auto first = std::make_unique<OpsTerminalLink>(ops, std::move(link));
    TerminalLinkOpener open_second = [device_id] { return open_terminal_link(ops, device_id); };
    co_return co_await automation_client::attach_terminal(std::move(first), std::move(open_second),
                                                          std::move(terminal_id));
  };
  ops.upload_path = [](DeviceLink& link, UploadRequest r) -> AsyncResult<json> {
    LinkRemote remote(ops, link);
    co_return co_await automation_client::upload_path(
        remote, r.source, std::move(r.to), std::move(r.request_key), r.overwrite, r.mcp_files);
  };
  ops.download_path = [](DeviceLink& link, DownloadRequest r) -> AsyncResult<json> {
    LinkRemote remote(ops, link);
    std::filesystem::path target = r.output;
    co_return co_await automation_client::download_path(
        remote, std::move(r.from), target, std::move(r.request_key), r.overwrite, r.mcp_files);
  };
  return ops;
}

}  // namespace automation_client
