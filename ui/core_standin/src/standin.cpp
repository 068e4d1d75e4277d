#include "core_standin/standin.hpp"

#include <fmt/format.h>

#include <iterator>
#include <utility>

#include <boost/asio/post.hpp>

#include "app_core/parts.hpp"
#include "app_core/peer_store.hpp"
#include "app_core/roles.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/json/value.hpp"
#include "log_target.hpp"
#include "loopback/loopback.hpp"

namespace core_standin {

using app_core::kStandinErrorCode;
using app_core::Reply;
using core_abi::Arg;
using core_abi::Call;
using ui_abi::Op;
using ui_abi::Value;

namespace {

constexpr std::size_t kMaxScenarioSize = 4u << 20;
constexpr std::size_t kShownTextLength = 200;

std::string session_text(const std::string& bytes) {
  if (bytes.size() != 16) return fmt::format("<{} bytes>", bytes.size());
  jvq_common::Uuid u;
  std::copy(bytes.begin(), bytes.end(), u.bytes.begin());
  return u.to_string();
}

// Appends the argument's text to `out`; written in place, as every call is logged.
void append_shown(std::string& out, const Arg& arg, ui_abi::ArgType type) {
  struct Visit {
    std::string& out;
    ui_abi::ArgType type;
    void operator()(std::monostate) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::int64_t i) const { fmt::format_to(std::back_inserter(out), "{}", i); }
    void operator()(std::uint64_t u) const { fmt::format_to(std::back_inserter(out), "{}", u); }
    void operator()(const std::string& s) const {
      if (type == ui_abi::ArgType::SessionId) {
        out += session_text(s);
      } else if (s.size() > kShownTextLength) {
        fmt::format_to(std::back_inserter(out), "\"{}...\" ({} bytes)",
                       std::string_view(s).substr(0, kShownTextLength), s.size());
      } else {
        out += '"';
        out += s;
        out += '"';
      }
    }
    void operator()(const std::vector<std::string>& l) const {
      fmt::format_to(std::back_inserter(out), "<{} texts>", l.size());
    }
    void operator()(const std::vector<std::int32_t>& l) const {
      fmt::format_to(std::back_inserter(out), "[{}]", fmt::join(l, ", "));
    }
  };
  std::visit(Visit{out, type}, arg);
}

// Whether argument `i` of `call` is a secret: always, or while its "key" reads the value
// the table names.
bool is_secret(const Call& call, std::size_t i) {
  const ui_abi::ArgSpec& spec = call.spec().args[i];
  if (!spec.secret) return false;
  if (!spec.secret_when_key) return true;
  return call.text("key") == *spec.secret_when_key;
}

}  // namespace

jvq_common::Result<Scenario> parse_scenario(std::string_view text) {
  auto parsed = jvq_common::json::parse_value(text);
  if (!parsed) return jvq_common::fail("not valid JSON");
  const nlohmann::json& doc = *parsed;
  if (!doc.is_object()) return jvq_common::fail("not a JSON object");
  Scenario s;
  for (const auto& [key, value] : doc.items()) {
    if (key == "flags") {
      if (!value.is_object()) return jvq_common::fail("\"flags\" is not an object");
      for (const auto& [name, flag] : value.items()) s.flags[name] = flag;
    } else if (key == "peers") {
      if (!value.is_array()) return jvq_common::fail("\"peers\" is not an array");
      for (const auto& peer : value) {
        if (!peer.is_object() || !peer.contains("id") || !peer["id"].is_string())
          return jvq_common::fail("a peer is not an object with a text \"id\"");
        const std::string& id = peer["id"].get_ref<const std::string&>();
        if (auto checked = loopback::check_peer_script(peer); !checked)
          return jvq_common::fail(fmt::format("peer \"{}\": {}", id, checked.error().message));
        for (const auto& earlier : s.peers)
          if (earlier["id"] == id) return jvq_common::fail(fmt::format("peer \"{}\" is listed twice", id));
        s.peers.push_back(peer);
      }
    } else if (key == "faults") {
      if (!value.is_object()) return jvq_common::fail("\"faults\" is not an object");
      for (const auto& [name, message] : value.items()) {
        if (!ui_abi::find_op(name))
          return jvq_common::fail(fmt::format("fault for unknown operation \"{}\"", name));
        if (!message.is_string())
          return jvq_common::fail(fmt::format("fault of \"{}\" is not text", name));
        s.faults[std::string(ui_abi::find_op(name)->name)] = message.get<std::string>();
      }
    } else {
      return jvq_common::fail(fmt::format("unknown member \"{}\"", key));
    }
  }
  if (auto checked = app_core::check_app_flags(s.flags); !checked)
    return std::unexpected(checked.error());
  return s;
}

jvq_common::Result<Scenario> load_scenario(const std::filesystem::path& path) {
  auto text = jvq_common::fs::read_file(path, kMaxScenarioSize, jvq_common::fs::FollowLink::Yes);
  if (!text)
    return jvq_common::fail(fmt::format("scenario {}: {}", path.string(), text.error().message));
  auto s = parse_scenario(*text);
  if (!s) return jvq_common::fail(fmt::format("scenario {}: {}", path.string(), s.error().message));
  return s;
}

std::string CallLog::describe(const Call& call) {
  std::string out;
  const auto& specs = call.spec().args;
  for (std::size_t i = 0; i < specs.size() && i < call.args.size(); ++i) {
    if (i) out += ", ";
    out += specs[i].name;
    out += '=';
    if (is_secret(call, i))
      out += "<secret>";
    else
      append_shown(out, call.args[i], specs[i].type);
  }
  return out;
}

void CallLog::record(const Call& call) {
  Entry e{std::string(call.spec().name), describe(call), call.window};
  std::lock_guard lk(mu_);
  if (entries_.size() == kCapacity) entries_.pop_front();
  entries_.push_back(std::move(e));
}

std::vector<CallLog::Entry> CallLog::entries() const {
  std::lock_guard lk(mu_);
  return {entries_.begin(), entries_.end()};
}

StandinCore::StandinCore(Scenario scenario, ProcessRole role)
    : scenario_(std::move(scenario)),
      role_(role),
      runtime_(jvq_common::Runtime::Options{2, 4, "standin"}),
      peer_store_(std::make_unique<PeerStore>(runtime_)) {
  add_component(loopback::make_loopback_peer(*this));
  for (auto& part : app_core::make_app_parts(*this)) add_component(std::move(part));
}

StandinCore::~StandinCore() {
  if (installed_) core_abi::install_core(nullptr);
  for (auto& c : components_) c->stop();
  peer_store_->flush();
  runtime_.shutdown();
}

void StandinCore::add_component(std::unique_ptr<Component> component) {
  for (Op op : component->ops()) routes_[static_cast<std::size_t>(op)] = component.get();
  components_.push_back(std::move(component));
}

std::optional<nlohmann::json> StandinCore::control(std::string_view cmd,
                                                   const nlohmann::json& doc) {
  for (auto& c : components_)
    if (auto reply = c->on_control(cmd, doc)) return reply;
  return std::nullopt;
}

void StandinCore::install() {
  core_abi::install_core(this);
  installed_ = true;
}

std::optional<std::string> StandinCore::fault(const Call& call) const {
  auto it = scenario_.faults.find(std::string(call.spec().name));
  if (it == scenario_.faults.end()) return std::nullopt;
  return it->second;
}

// Secret values never reach a log line in clear, whoever formats them later.
void StandinCore::note_secrets(const Call& call) {
  for (std::size_t i = 0; i < call.args.size() && i < call.spec().args.size(); ++i)
    if (is_secret(call, i))
      if (const auto* s = std::get_if<std::string>(&call.args[i]))
        jvq_common::log::add_redaction(*s);
}

std::optional<std::string> StandinCore::refusal(const Call& call) const {
  if (role_ == ProcessRole::Main || !app_core::writes_settings(call.op)) return std::nullopt;
  JVQ_WARN(kTarget, "{} refused: the {} process writes no settings", call.spec().name,
           app_core::role_name(role_));
  return fmt::format("the {} process writes no settings", app_core::role_name(role_));
}

void StandinCore::on_async(std::int64_t port, Call call) {
  note_secrets(call);
  log_.record(call);
  if (auto refused = refusal(call)) {
    boost::asio::post(runtime_.executor(), [port, refused = std::move(*refused)]() mutable {
      core_abi::post_error(port, kStandinErrorCode, std::move(refused));
    });
    return;
  }
  if (Component* c = routes_[static_cast<std::size_t>(call.op)]; c && !fault(call)) {
    c->on_async(Reply(port, call.op), std::move(call));
    return;
  }
  Value answer = core_abi::default_value(call.spec().result);
  auto failure = fault(call);
  boost::asio::post(runtime_.executor(),
                    [port, answer = std::move(answer), failure = std::move(failure)]() mutable {
                      if (failure)
                        core_abi::post_error(port, "STANDIN", std::move(*failure));
                      else
                        core_abi::post_ok(port, std::move(answer));
                    });
}

void StandinCore::on_stream(std::int64_t port, Call call) {
  note_secrets(call);
  log_.record(call);
  if (auto failure = fault(call)) {
    boost::asio::post(runtime_.executor(), [port, failure = std::move(*failure)]() mutable {
      core_abi::post_error(port, "STANDIN", std::move(failure));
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
  if (Component* c = routes_[static_cast<std::size_t>(call.op)])
    c->on_stream(port, std::move(call));
}

std::expected<Value, std::string> StandinCore::on_sync(Call call) {
  note_secrets(call);
  log_.record(call);
  if (auto refused = refusal(call)) return std::unexpected(std::move(*refused));
  if (auto failure = fault(call)) return std::unexpected(std::move(*failure));
  if (Component* c = routes_[static_cast<std::size_t>(call.op)]) return c->on_sync(std::move(call));
  return core_abi::default_value(call.spec().result);
}

const std::uint8_t* StandinCore::frame_pixels(const std::string& session_id,
                                              std::uint64_t display) {
  // The part that hands frames over answers the frame size too.
  Component* c = routes_[static_cast<std::size_t>(Op::sessionGetRgbaSize)];
  return c ? c->frame_pixels(session_id, display) : nullptr;
}

bool StandinCore::push_global(const std::string& app_type, const std::string& event_text) {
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

bool StandinCore::push_to_window(ui_abi::WindowId window, const std::string& event_text) {
  std::int64_t port = 0;
  {
    std::lock_guard lk(mu_);
    auto it = globals_.find(window);
    if (it == globals_.end()) return false;
    port = it->second.second;
  }
  return core_abi::post_ok(port, Value{event_text});
}

std::size_t StandinCore::push_to_other_windows(ui_abi::WindowId except,
                                               const std::string& event_text) {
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

bool StandinCore::push_session(const std::string& session_id, Value event) {
  std::int64_t port = 0;
  {
    std::lock_guard lk(mu_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return false;
    port = it->second;
  }
  return core_abi::post_ok(port, std::move(event));
}

jvq_common::Result<void> check_control_peer(std::uint32_t peer_uid, std::uint32_t own_uid) {
  if (peer_uid != own_uid)
    return jvq_common::fail(fmt::format("control peer uid {} is not {}", peer_uid, own_uid));
  return {};
}

}  // namespace core_standin
