#include "app_core/app_host.hpp"

#include <fmt/format.h>

#include <boost/asio/post.hpp>

#include "app_core/parts.hpp"
#include "app_core/peer_store.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace app_core {

using core_abi::Call;
using ui_abi::Op;
using ui_abi::Value;

bool is_secret_arg(const Call& call, std::size_t i) {
  const ui_abi::ArgSpec& spec = call.spec().args[i];
  if (!spec.secret) return false;
  if (!spec.secret_when_key) return true;
  return call.text("key") == *spec.secret_when_key;
}

AppHost::AppHost(ProcessRole role, Flags flags, std::vector<nlohmann::json> peers)
    : role_(role),
      flags_(std::move(flags)),
      peers_(std::move(peers)),
      runtime_(jvq_common::Runtime::Options{2, 4, "app_core"}),
      peer_store_(std::make_unique<PeerStore>(runtime_)) {}

AppHost::~AppHost() { shut_down(); }

void AppHost::shut_down() {
  if (shut_down_) return;
  shut_down_ = true;
  if (installed_) core_abi::install_core(nullptr);
  for (auto& c : components_) c->stop();
  peer_store_->flush();
  runtime_.shutdown();
}

void AppHost::add_component(std::unique_ptr<Component> component) {
  for (Op op : component->ops()) routes_[static_cast<std::size_t>(op)] = component.get();
  components_.push_back(std::move(component));
}

void AppHost::add_app_parts() {
  for (auto& part : make_app_parts(*this)) add_component(std::move(part));
}

std::optional<nlohmann::json> AppHost::control(std::string_view cmd, const nlohmann::json& doc) {
  for (auto& c : components_)
    if (auto reply = c->on_control(cmd, doc)) return reply;
  return std::nullopt;
}

void AppHost::install() {
  core_abi::install_core(this);
  installed_ = true;
}

// Secret values never reach a log line in clear, whoever formats them later.
void AppHost::admit(const Call& call) {
  for (std::size_t i = 0; i < call.args.size() && i < call.spec().args.size(); ++i)
    if (is_secret_arg(call, i))
      if (const auto* s = std::get_if<std::string>(&call.args[i])) jvq_common::log::add_redaction(*s);
  observe(call);
}

std::optional<std::string> AppHost::refusal(const Call& call) const {
  if (role_ == ProcessRole::Main || !writes_settings(call.op)) return std::nullopt;
  JVQ_WARN(kTarget, "{} refused: the {} process writes no settings", call.spec().name, role_name(role_));
  return fmt::format("the {} process writes no settings", role_name(role_));
}

void AppHost::on_async(std::int64_t port, Call call) {
  admit(call);
  auto failure = refusal(call);
  if (!failure) failure = intercept(call);
  Component* c = routes_[static_cast<std::size_t>(call.op)];
  if (c && !failure) {
    c->on_async(Reply(port, call.op), std::move(call));
    return;
  }
  Value answer = core_abi::default_value(call.spec().result);
  boost::asio::post(runtime_.executor(),
                    [port, answer = std::move(answer), failure = std::move(failure)]() mutable {
                      if (failure)
                        core_abi::post_error(port, kStandinErrorCode, std::move(*failure));
                      else
                        core_abi::post_ok(port, std::move(answer));
                    });
}

void AppHost::on_stream(std::int64_t port, Call call) {
  admit(call);
  if (auto failure = intercept(call)) {
    boost::asio::post(runtime_.executor(), [port, failure = std::move(*failure)]() mutable {
      core_abi::post_error(port, kStandinErrorCode, std::move(failure));
    });
    return;
  }
  {
    std::lock_guard lk(mu_);
    if (call.op == Op::startGlobalEventStream)
      globals_[call.window] = {call.text("appType"), port};
    else
      sessions_[call.text("sessionId")] = port;
  }
  if (Component* c = routes_[static_cast<std::size_t>(call.op)]) c->on_stream(port, std::move(call));
}

std::expected<Value, std::string> AppHost::on_sync(Call call) {
  admit(call);
  if (auto refused = refusal(call)) return std::unexpected(std::move(*refused));
  if (auto failure = intercept(call)) return std::unexpected(std::move(*failure));
  if (Component* c = routes_[static_cast<std::size_t>(call.op)]) return c->on_sync(std::move(call));
  return core_abi::default_value(call.spec().result);
}

const std::uint8_t* AppHost::frame_pixels(const std::string& session_id, std::uint64_t display) {
  // The part that hands frames over answers the frame size too.
  Component* c = routes_[static_cast<std::size_t>(Op::sessionGetRgbaSize)];
  return c ? c->frame_pixels(session_id, display) : nullptr;
}

bool AppHost::push_global(const std::string& app_type, const std::string& event_text) {
  std::vector<std::int64_t> ports;
  {
    std::lock_guard lk(mu_);
    for (const auto& [window, stream] : globals_)
      if (stream.first == app_type) ports.push_back(stream.second);
  }
  bool any = false;
  for (auto port : ports) any |= core_abi::post_ok(port, Value{event_text});
  return any;
}

bool AppHost::push_to_window(ui_abi::WindowId window, const std::string& event_text) {
  std::int64_t port = 0;
  {
    std::lock_guard lk(mu_);
    auto it = globals_.find(window);
    if (it == globals_.end()) return false;
    port = it->second.second;
  }
  return core_abi::post_ok(port, Value{event_text});
}

std::size_t AppHost::push_to_other_windows(ui_abi::WindowId except, const std::string& event_text) {
  std::vector<std::int64_t> ports;
  {
    std::lock_guard lk(mu_);
    for (const auto& [window, stream] : globals_)
      if (window != except) ports.push_back(stream.second);
  }
  std::size_t reached = 0;
  for (auto port : ports) reached += core_abi::post_ok(port, Value{event_text}) ? 1 : 0;
  return reached;
}

bool AppHost::push_session(const std::string& session_id, Value event) {
  std::int64_t port = 0;
  {
    std::lock_guard lk(mu_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return false;
    port = it->second;
  }
  return core_abi::post_ok(port, std::move(event));
}

}  // namespace app_core
