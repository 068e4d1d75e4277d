// The HTTP relay: the UI's HTTP client sends a request through the core and polls its
// state by URL. A request is known by the window that sent it and its URL text; a second
// one for the same key waits for the first, and only its answer is given. A final state
// is kept until read, at most a minute.
#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "rendezvous_api/http_client.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/value.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "log_target.hpp"
#include "peers/peers_internal.hpp"

namespace app_core::peers {

namespace {

using core_abi::Call;
using nlohmann::json;
using ui_abi::Op;
using ui_abi::Value;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxAnswer = 16u << 20;
constexpr auto kFinalKept = std::chrono::seconds(60);
constexpr const char* kInProgress = " ";

std::optional<rendezvous_api::HttpMethod> method_of(const std::string& m) {
  if (m == "get") return rendezvous_api::HttpMethod::Get;
  if (m == "post") return rendezvous_api::HttpMethod::Post;
  if (m == "put") return rendezvous_api::HttpMethod::Put;
  if (m == "delete") return rendezvous_api::HttpMethod::Delete;
  return std::nullopt;
}

jvq_common::Result<rendezvous_api::HttpHeaders> headers_of(const std::string& text) {
  auto parsed = jvq_common::json::parse_value(text);
  if (!parsed || !parsed->is_object()) return jvq_common::fail("the headers are not a JSON object");
  rendezvous_api::HttpHeaders out;
  for (const auto& [name, value] : parsed->items()) {
    if (!value.is_string())
      return jvq_common::fail(fmt::format("the header \"{}\" is not text", name));
    out.emplace_back(name, value.get<std::string>());
  }
  return out;
}

// The answer as the UI decodes it; several values of one header are joined.
std::string answer_text(const rendezvous_api::HttpResponse& r) {
  json headers = json::object();
  for (const auto& [name, value] : r.headers) {
    auto& slot = headers[name];
    slot = slot.is_string() ? slot.get<std::string>() + ", " + value : value;
  }
  return json{{"status_code", r.status}, {"headers", std::move(headers)}, {"body", r.body}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

class Relay : public std::enable_shared_from_this<Relay> {
 public:
  Relay(PartHost& core, std::chrono::milliseconds deadline) : core_(core), deadline_(deadline) {}

  using Key = std::pair<ui_abi::WindowId, std::string>;

  void take(Key key, rendezvous_api::HttpRequest request) {
    {
      std::lock_guard lk(mu_);
      Entry& e = entries_[key];
      e.final.reset();
      if (e.running) {
        e.queued.push_back(std::move(request));
        return;
      }
      e.running = true;
    }
    start(std::move(key), std::move(request));
  }

  // " " while running, the answer once, null when it failed or is not known.
  Value status(const Key& key) {
    std::lock_guard lk(mu_);
    const auto now = Clock::now();
    std::erase_if(entries_, [&](const auto& kv) {
      return !kv.second.running && now - kv.second.finished > kFinalKept;
    });
    auto it = entries_.find(key);
    if (it == entries_.end()) return Value{};
    if (it->second.running) return Value{std::string(kInProgress)};
    std::optional<std::string> final = it->second.final.value_or(std::nullopt);
    entries_.erase(it);
    return final ? Value{std::move(*final)} : Value{};
  }

 private:
  struct Entry {
    bool running = false;
    std::deque<rendezvous_api::HttpRequest> queued;
    std::optional<std::optional<std::string>> final;  // the answer; an inner null: failed
    Clock::time_point finished{};
  };

  // Runs without the lock: the request may end before co_spawn returns.
  void start(Key key, rendezvous_api::HttpRequest request) {
    auto self = shared_from_this();
    asio::co_spawn(
        core_.runtime().executor(),
        [self, key = std::move(key),
         request = std::move(request)]() mutable -> asio::awaitable<void> {
          auto outcome = co_await self->send(std::move(request));
          self->finish(key, std::move(outcome));
        },
        asio::detached);
  }

  asio::awaitable<std::optional<std::string>> send(rendezvous_api::HttpRequest request) {
    // Only http and https, redirects too (the client refuses other schemes).
    if (!request.url.starts_with("http://") && !request.url.starts_with("https://")) {
      JVQ_DEBUG(kTarget, "relay: not an http or https address");
      co_return std::nullopt;
    }
    const auto ms = static_cast<std::uint64_t>(deadline_.count());
    std::string key_url = rendezvous_api::tls_key_url_for(request.url);
    const rendezvous_api::TlsAttempt attempt = rendezvous_api::cached_tls_attempt(key_url);
    const rendezvous_api::HttpLimits limits{ms, kMaxAnswer};
    auto r = co_await jvq_common::timeout_after_ms(
        ms,
        rendezvous_api::http_send_with_tls_retry(std::move(request), std::move(key_url), attempt, limits));
    if (!r) {
      JVQ_DEBUG(kTarget, "relay: {}", r.error().message);
      co_return std::nullopt;
    }
    co_return answer_text(*r);
  }

  void finish(const Key& key, std::optional<std::string> outcome) {
    std::optional<rendezvous_api::HttpRequest> next;
    {
      std::lock_guard lk(mu_);
      auto it = entries_.find(key);
      if (it == entries_.end()) return;
      Entry& e = it->second;
      if (e.queued.empty()) {
        e.running = false;
        e.final = std::move(outcome);
        e.finished = Clock::now();
        return;
      }
      next = std::move(e.queued.front());
      e.queued.pop_front();
    }
    start(key, std::move(*next));
  }

  PartHost& core_;
  const std::chrono::milliseconds deadline_;
  std::mutex mu_;
  std::map<Key, Entry> entries_;
};

}  // namespace

void add_relay_ops(TablePart& part, PeersContext& ctx) {
  auto relay = std::make_shared<Relay>(ctx.core, ctx.options.relay_deadline);
  part.async(Op::mainHttpRequest, [relay](Reply reply, const Call& call) {
    const std::string url = call.text("url");
    auto method = method_of(call.text("method"));
    if (!method) return reply.error(fmt::format("unsupported method \"{}\"", call.text("method")));
    auto headers = headers_of(call.text("header"));
    if (!headers) return reply.error(headers.error().message);
    relay->take({call.window, url}, rendezvous_api::HttpRequest{*method, url, std::move(*headers),
                                                        call.arg<std::string>("body")});
    reply.ok_default();
  });
  part.async(Op::mainGetHttpStatus, [relay](Reply reply, const Call& call) {
    reply.ok(relay->status({call.window, call.text("url")}));
  });
}

}  // namespace app_core::peers
