#include "core_standin/standin.hpp"

#include <fmt/format.h>

#include <iterator>
#include <utility>

#include "app_core/parts.hpp"
#include "core_standin/peer_layer.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/json/value.hpp"
#include "loopback/loopback.hpp"

namespace core_standin {

using core_abi::Arg;
using core_abi::Call;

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
    if (app_core::is_secret_arg(call, i))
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
    : AppHost(role, std::move(scenario.flags), std::move(scenario.peers)),
      faults_(std::move(scenario.faults)) {
  add_loopback_and_app_parts(*this);
}

// The parts and the control server's last commands reach the call log: they end first.
StandinCore::~StandinCore() { shut_down(); }

std::optional<std::string> StandinCore::intercept(const Call& call) const {
  auto it = faults_.find(std::string(call.spec().name));
  if (it == faults_.end()) return std::nullopt;
  return it->second;
}

jvq_common::Result<void> check_control_peer(std::uint32_t peer_uid, std::uint32_t own_uid) {
  if (peer_uid != own_uid)
    return jvq_common::fail(fmt::format("control peer uid {} is not {}", peer_uid, own_uid));
  return {};
}

}  // namespace core_standin
