#pragma once
// A whole device as connect_automation meets one, in process: the device double over
// loopback TCP, secured with the real peer key exchange (the rendezvous double vouching
// for its key), its host agent logging the controller in with the account server
// double's tickets. It sets the process's controller ID, access token and API server,
// and trusts the test CA for as long as it lives.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "automation_client/client.hpp"
#include "automation_client/connect.hpp"
#include "automation_client/file_client.hpp"
#include "device_double/automation_agent.hpp"
#include "jvq_common/base/error.hpp"

namespace quillon_testing {

class SecuredDevice {
 public:
  // Certificates go to `dir`; `agent.controller` becomes the process's controller ID.
  SecuredDevice(const std::filesystem::path& dir, AutomationAgentOptions agent);
  ~SecuredDevice();
  SecuredDevice(const SecuredDevice&) = delete;
  SecuredDevice& operator=(const SecuredDevice&) = delete;

  const std::string& id() const;
  AutomationAgent& agent();
  // Reaches this device straight over loopback, whatever ID is asked for.
  automation_client::ConnectOptions connect_options() const;
  // A connection that holds a grant: the first connection pairs and the agent approves.
  boost::asio::awaitable<
      jvq_common::Result<std::unique_ptr<automation_client::AutomationConnection>>>
  connect_paired();

  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
};

// The file transfers' remote over connections to a secured device: every request
// through automation_call, and a fresh connection in place of a lost one.
class ConnectionRemote : public automation_client::FileRemote {
 public:
  ConnectionRemote(SecuredDevice& device,
                   std::unique_ptr<automation_client::AutomationConnection> connection);
  boost::asio::awaitable<jvq_common::Result<automation_client::RemoteReply>> call(
      std::string method, nlohmann::json params, std::string raw) override;
  boost::asio::awaitable<jvq_common::Result<void>> reconnect() override;
  std::string device_id() const override;
  boost::asio::any_io_executor executor() override { return connection_->stream.executor(); }
  automation_client::AutomationConnection& connection() { return *connection_; }

 private:
  SecuredDevice& device_;
  std::unique_ptr<automation_client::AutomationConnection> connection_;
};

}  // namespace quillon_testing
