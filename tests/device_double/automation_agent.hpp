#pragma once
// The device host agent's automation side, for tests: it answers automation packets on
// a session stream the way a device must check them (the tag over the received
// document and raw part, compared in constant time; the counter strictly above the last
// accepted; the grant present, unexpired and holding the method's scope), keeps its
// pairings and grants in the automation home of its process, and misbehaves on request.
//
// Methods: "challenge" (a fresh random nonce per connection), "pair.request",
// "pair.poll", "grant.info", "echo" (the parameters and the raw part back), "fail" (a
// refusal), and the fault methods "test.*" listed in automation_agent.cpp.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "job_store/records.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/stream.hpp"

namespace quillon_testing {

struct AutomationAgentOptions {
  enum class Nonce { Normal, Short, Long, Above255, Missing };
  // How the login goes: accepted with automation; refused; a description without a
  // feature record; features without automation; no answer at all.
  enum class Login { Accept, Refuse, NoFeatures, NoAutomation, Silent };
  std::string device_id = "123456789";
  // The controller whose pairings this device accepts (the login's ticket names it).
  std::string controller = "111222333";
  Nonce nonce = Nonce::Normal;
  Login login = Login::Accept;
  // How pairing goes wrong: a request answered without its ID, or refused; an approval
  // handed over with a secret of 31 numbers.
  enum class Pairing { Normal, NoId, Refused, BadCredential };
  Pairing pairing = Pairing::Normal;
  // The account server's ticket key: only its tickets for this device and controller pass.
  std::string ticket_key = "account-double-ticket-key";
  std::string hostname = "device-host";
  std::string platform = "Mac OS";
  // Approves each pairing request as it arrives (the owner clicking "approve").
  bool approve_at_once = false;
  // What an approval grants.
  std::vector<std::string> approve_scopes{"exec", "screenshot", "input"};
  std::vector<std::string> approve_file_roots;
  // Carries out one approval (the local "approve" request); null: in this process.
  std::function<jvq_common::Result<void>(const nlohmann::json& request)> approve;
  // Members added to every "grant.info" answer: what a stand-in device says of itself.
  nlohmann::json grant_info_extra = nlohmann::json::object();
  // Signed methods the agent does not know itself (a device's exec, jobs, desktop...):
  // the answer and its raw part, or none for "unknown automation method".
  struct MethodAnswer {
    nlohmann::json result;
    std::vector<std::uint8_t> raw;
  };
  using Methods =
      std::function<boost::asio::awaitable<std::optional<jvq_common::Result<MethodAnswer>>>(
          const job_store::Credential& grant, const std::string& method,
          const nlohmann::json& params, const std::vector<std::uint8_t>& raw)>;
  Methods methods;
  // Runs as each stream starts being served (a new connection).
  std::function<void()> stream_opened;
  // Keeps each request's raw part in the log; off for a device that carries whole
  // files, whose log would otherwise hold every chunk for its life.
  bool log_raw = true;
};

// The detail of a method's error that closes the connection unanswered (a device lost
// mid-transfer).
struct DropConnection {};

// Methods whose names start with `prefix` go to `handler`, the others where they went.
inline void add_methods(AutomationAgentOptions& options, std::string prefix,
                        AutomationAgentOptions::Methods handler) {
  options.methods = [prefix = std::move(prefix), handler = std::move(handler),
                     earlier = std::move(options.methods)](
                        const job_store::Credential& grant, const std::string& method,
                        const nlohmann::json& params, const std::vector<std::uint8_t>& raw)
      -> boost::asio::awaitable<
          std::optional<jvq_common::Result<AutomationAgentOptions::MethodAnswer>>> {
    if (method.starts_with(prefix)) co_return co_await handler(grant, method, params, raw);
    if (!earlier) co_return std::nullopt;
    co_return co_await earlier(grant, method, params, raw);
  };
}

// What the agent saw, per served stream.
struct AutomationAgentLog {
  struct Request {
    std::string method;
    std::string body_json;
    std::vector<std::uint8_t> raw;
    std::string auth_json;
    std::string refusal;  // the error answered, if any
  };
  std::vector<Request> requests;
};

class AutomationAgent {
 public:
  explicit AutomationAgent(AutomationAgentOptions options = {});

  // Answers requests on `stream` until it ends (or a fault closes it).
  boost::asio::awaitable<void> serve(jvq_common::ConnStream& stream);
  // The login prompt, the check of the login request's ticket and the login reply, then
  // serve(); the device double's session hook.
  boost::asio::awaitable<void> serve_session(jvq_common::ConnStream& stream);

  // Approves every pending pairing through the host's own approval (exec, screenshot and
  // input, for 24 h).
  void approve_pending();
  AutomationAgentLog log() const;
  const AutomationAgentOptions& options() const { return options_; }

 private:
  AutomationAgentOptions options_;
  mutable std::mutex mu_;
  AutomationAgentLog log_;
};

}  // namespace quillon_testing
