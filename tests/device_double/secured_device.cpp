/*
 * Runs a rendezvous double, an account server, an automation agent and a device double in one
 * process and opens client connections to them. SecuredDevice owns them through Parts and writes
 * the client configuration that points at them. Its connect_options supply a connector that opens
 * TCP to the device double and runs the client's key exchange; the double then passes the keyed
 * session to the agent. connect_paired adds the grant, and ConnectionRemote sends calls over such
 * a connection and can replace it.
 */
#include "device_double/secured_device.hpp"

#include "account_server/account_server.hpp"
#include "client/peer_key_exchange.hpp"
#include "rendezvous_api/api.hpp"
#include "device_double/device_double.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/certs.hpp"
#include "testing/testing.hpp"

namespace quillon_testing {

using jvq_common::Result;
using nlohmann::json;
namespace va = automation_client;

// Member order matters. ca is built from certs and sets the environment before the servers start;
// destruction runs backwards, so device goes before agent, to which its session callback holds a
// raw pointer.
struct SecuredDevice::Parts {
  TestCerts certs;
  ScopedEnv ca;
  RendezvousServer rendezvous;
  std::unique_ptr<AccountServer> account;
  std::unique_ptr<AutomationAgent> agent;
  std::unique_ptr<DeviceDouble> device;

  explicit Parts(const std::filesystem::path& dir)
      : certs([&] {
          // The directory must exist before the certificates are written, and certs is the first
          // member, so both steps happen inside its initialiser.
          std::filesystem::create_directories(dir);
          return make_test_certs(dir);
        }()),
        ca("SSL_CERT_FILE", certs.ca.string()) {}
};

SecuredDevice::SecuredDevice(const std::filesystem::path& dir, AutomationAgentOptions agent)
    : parts_(std::make_unique<Parts>(dir)) {
  namespace cfg = jvq_common::config;
  AccountServerOptions o;
  // Copied out of agent here because agent is moved from further down; the account server and the
  // agent must share the controller ID and ticket key.
  o.controller_id = agent.controller;
  o.ticket_key = agent.ticket_key;
  o.tls = ApiServer::Tls{parts_->certs.cert, parts_->certs.key};
  parts_->account = std::make_unique<AccountServer>(o);
  // Turns a failed setup step into an exception such as "secured device: access token"; parts_ is
  // still released, as it is already constructed.
  auto must = [](bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("secured device: ") + what);
  };
  must(static_cast<bool>(cfg::set_id(agent.controller)), "controller ID");
  must(static_cast<bool>(cfg::set(cfg::local_keys::kAccessToken, o.access_token)), "access token");
  must(static_cast<bool>(cfg::set_text(cfg::keys::kApiServer, parts_->account->url("localhost"))),
       "API server");
  // Must follow the settings above, so that options cached before them are not kept.
  rendezvous_api::testing_hooks::reset_cached_options();
  parts_->agent = std::make_unique<AutomationAgent>(std::move(agent));
  parts_->device = std::make_unique<DeviceDouble>(DeviceDouble::with([&](auto& d) {
    // Read back from the agent, since the constructor's own argument has been moved from.
    d.id = parts_->agent->options().device_id;
    d.session = [a = parts_->agent.get()](jvq_common::ConnStream& s) {
      return a->serve_session(s);
    };
  }));
}

SecuredDevice::~SecuredDevice() {
  // Stops the device while the agent its callback points to still exists; the cache is cleared
  // before Parts takes the servers down.
  parts_->device.reset();
  rendezvous_api::testing_hooks::reset_cached_options();
}

const std::string& SecuredDevice::id() const { return parts_->device->id(); }
AutomationAgent& SecuredDevice::agent() { return *parts_->agent; }

// The connector keeps a raw pointer to Parts, so the options must not be used after this object is
// gone.
va::ConnectOptions SecuredDevice::connect_options() const {
  va::ConnectOptions o;
  o.login_wait = std::chrono::seconds(30);
  Parts* p = parts_.get();
  o.connector.connect =
      [p](std::string id, std::string, std::string, client::LoginState,
          va::LoginErrorSlot&) -> boost::asio::awaitable<Result<va::SessionLink>> {
    auto s = co_await jvq_common::connect_framed_tcp(p->device->address(), {}, 10000);
    if (!s) co_return std::unexpected(s.error());
    const auto vouched = p->rendezvous.vouch(p->device->id(), p->device->identity().sign_pk);
    // Works on the stream in place and has to succeed before the stream is moved into the link.
    // The vouch names the double's own ID, while id is the one the caller asked for.
    auto secured =
        co_await client::secure_peer_connection(id, vouched, p->rendezvous.public_key(), *s);
    if (!secured) co_return std::unexpected(secured.error());
    co_return va::SessionLink{std::move(*s), true, 0, ""};
  };
  return o;
}

boost::asio::awaitable<Result<std::unique_ptr<va::AutomationConnection>>>
SecuredDevice::connect_paired() {
  auto c = co_await va::connect_automation(id(), connect_options());
  if (!c) co_return std::unexpected(c.error());
  if (c->grant) co_return std::make_unique<va::AutomationConnection>(std::move(*c));
  // No grant yet: the first signed call asks for a pairing, the owner approves it, and
  // the next call takes the credential.
  auto asked = co_await va::automation_call(*c, "grant.info", json::object());
  // Failure is the expected outcome here and its reason is not examined; a lasting fault shows up
  // in the second call, whose error is returned.
  if (asked) co_return jvq_common::fail("the device ran a signed request without a grant");
  parts_->agent->approve_pending();
  auto taken = co_await va::automation_call(*c, "grant.info", json::object());
  if (!taken) co_return std::unexpected(taken.error());
  co_return std::make_unique<va::AutomationConnection>(std::move(*c));
}

// Owns the connection but only refers to the device, which must outlive it.
ConnectionRemote::ConnectionRemote(SecuredDevice& device,
                                   std::unique_ptr<va::AutomationConnection> connection)
    : device_(device), connection_(std::move(connection)) {}

// Arguments are taken by value so they live in the coroutine across its suspension. A call must
// not overlap reconnect, which destroys the connection in use.
boost::asio::awaitable<Result<va::RemoteReply>> ConnectionRemote::call(std::string method,
                                                                       json params,
                                                                       std::string raw) {
  // Pointer ranges of one byte type: each direction is one block copy of the chunk.
  const auto* first = reinterpret_cast<const std::uint8_t*>(raw.data());
  std::vector<std::uint8_t> bytes(first, first + raw.size());
  auto reply = co_await va::automation_call(*connection_, std::move(method), std::move(params),
                                            std::move(bytes));
  if (!reply) co_return std::unexpected(reply.error());
  co_return va::RemoteReply{
      std::move(reply->result),
      std::string(reinterpret_cast<const char*>(reply->raw.data()), reply->raw.size())};
}

// The old connection is given up only once a new one is open, so a failure leaves it in place. No
// pairing is attempted here, unlike in connect_paired.
boost::asio::awaitable<Result<void>> ConnectionRemote::reconnect() {
  auto fresh = co_await va::connect_automation(device_.id(), device_.connect_options());
  if (!fresh) co_return std::unexpected(fresh.error());
  connection_.reset();
  connection_ = std::make_unique<va::AutomationConnection>(std::move(*fresh));
  co_return Result<void>{};
}

std::string ConnectionRemote::device_id() const { return device_.id(); }

}  // namespace quillon_testing
