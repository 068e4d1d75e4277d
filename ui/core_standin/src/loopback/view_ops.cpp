// Session view and image options and the input settings: kept for the session's peer
// in its PeerConfig (written to its file on every change); the UI-only values are kept
// per session in memory.
#include <fmt/format.h>

#include <algorithm>

#include "jvq_common/base/log.hpp"
#include "jvq_common/config/password_security.hpp"
#include "log_target.hpp"
#include "loopback/peer.hpp"

namespace core_standin::loopback {

namespace {

using SessionPtr = const std::shared_ptr<Session>&;
using jvq_common::PeerConfig;

constexpr std::pair<std::string_view, bool PeerConfig::*> kToggleFields[] = {
    {"show-remote-cursor", &PeerConfig::show_remote_cursor},
    {"lock-after-session-end", &PeerConfig::lock_after_session_end},
    {"terminal-persistent", &PeerConfig::terminal_persistent},
    {"privacy-mode", &PeerConfig::privacy_mode},
    {"allow_swap_key", &PeerConfig::allow_swap_key},
    {"disable-audio", &PeerConfig::disable_audio},
    {"disable-clipboard", &PeerConfig::disable_clipboard},
    {"enable-file-copy-paste", &PeerConfig::enable_file_copy_paste},
    {"show-quality-monitor", &PeerConfig::show_quality_monitor},
    {"follow-remote-cursor", &PeerConfig::follow_remote_cursor},
    {"follow-remote-window", &PeerConfig::follow_remote_window},
    {"view-only", &PeerConfig::view_only},
    {"show-my-cursor", &PeerConfig::show_my_cursor},
    {"sync-init-clipboard", &PeerConfig::sync_init_clipboard},
};

bool PeerConfig::*toggle_field(std::string_view name) {
  for (auto [n, f] : kToggleFields)
    if (n == name) return f;
  return nullptr;
}

// The other toggles live in the option map as "Y" (on) or "" (off); unset is absent.
std::optional<bool> toggle_of(const PeerConfig& c, const std::string& name) {
  if (auto f = toggle_field(name)) return c.*f;
  auto it = c.options.find(name);
  if (it == c.options.end()) return std::nullopt;
  return it->second == "Y";
}

// Reads the peer's settings under their lock.
template <class F>
auto read_settings(LoopbackPeer& peer, const Session& s, F f) {
  auto settings = peer.settings(s.conn->peer_id);
  std::lock_guard lk(settings->mu);
  return f(settings->config);
}

// Changes them and writes the file.
template <class F>
void write_settings(LoopbackPeer& peer, const Session& s, F f) {
  auto settings = peer.settings(s.conn->peer_id);
  {
    std::lock_guard lk(settings->mu);
    f(settings->config);
  }
  peer.store_settings(s.conn->peer_id);
}

constexpr std::string_view kOsPassword = "os-password";

Value opt_text(const std::string& s) { return s.empty() ? Value{} : Value{s}; }

// A text setting with a fixed set of values: anything else is refused and stored never.
struct Choice {
  Op get, set;
  std::string PeerConfig::*field;
  std::vector<std::string_view> values;
};

}  // namespace

void add_view_ops(Handlers& h) {
  auto async = [&](Op op, AsyncHandler f) { h.async[static_cast<std::size_t>(op)] = std::move(f); };
  auto sync = [&](Op op, SyncHandler f) { h.sync[static_cast<std::size_t>(op)] = std::move(f); };

  const Choice choices[] = {
      {Op::sessionGetViewStyle,
       Op::sessionSetViewStyle,
       &PeerConfig::view_style,
       {"original", "adaptive", "custom"}},
      {Op::sessionGetScrollStyle,
       Op::sessionSetScrollStyle,
       &PeerConfig::scroll_style,
       {"scrollauto", "scrollbar", "scrolledge"}},
      {Op::sessionGetImageQuality,
       Op::sessionSetImageQuality,
       &PeerConfig::image_quality,
       {"native", "uhd", "best", "balanced", "low", "custom"}},
      {Op::sessionGetKeyboardMode,
       Op::sessionSetKeyboardMode,
       &PeerConfig::keyboard_mode,
       {"legacy", "map", "translate"}},
      {Op::sessionGetReverseMouseWheelSync,
       Op::sessionSetReverseMouseWheel,
       &PeerConfig::reverse_mouse_wheel,
       {"Y", "N"}},
      {Op::sessionGetDisplaysAsIndividualWindows,
       Op::sessionSetDisplaysAsIndividualWindows,
       &PeerConfig::displays_as_individual_windows,
       {"Y", "N"}},
      {Op::sessionGetUseAllMyDisplaysForTheRemoteSession,
       Op::sessionSetUseAllMyDisplaysForTheRemoteSession,
       &PeerConfig::use_all_my_displays_for_the_remote_session,
       {"Y", "N"}},
  };
  for (const Choice& c : choices) {
    auto field = c.field;
    auto values = c.values;
    if (ui_abi::spec(c.get).kind == ui_abi::CallKind::Sync)
      sync(c.get,
           [field](LoopbackPeer& peer, const Call&,
                   SessionPtr s) -> std::expected<Value, std::string> {
             return read_settings(peer, *s,
                                  [&](const PeerConfig& cfg) { return opt_text(cfg.*field); });
           });
    else
      async(c.get, [field](LoopbackPeer& peer, Reply& reply, const Call&, SessionPtr s) {
        reply.ok(
            read_settings(peer, *s, [&](const PeerConfig& cfg) { return opt_text(cfg.*field); }));
      });
    async(c.set, [field, values, op = c.set](LoopbackPeer& peer, Reply& reply, const Call& call,
                                             SessionPtr s) {
      const std::string value = call.text("value");
      if (std::find(values.begin(), values.end(), value) == values.end())
        return reply.error(
            fmt::format("{}: \"{}\" is not one of its values", ui_abi::spec(op).method, value));
      write_settings(peer, *s, [&](PeerConfig& cfg) { cfg.*field = value; });
      reply.ok_default();
    });
  }

  async(Op::sessionGetCustomImageQuality,
        [](LoopbackPeer& peer, Reply& reply, const Call&, SessionPtr s) {
          auto q = read_settings(peer, *s,
                                 [](const PeerConfig& cfg) { return cfg.custom_image_quality; });
          if (q.empty()) return reply.ok(Value{});
          std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(q.data()),
                                              q.size() * 4);
          reply.ok(Value{ui_abi::TypedData::copy_of(UiTypedData_kInt32, bytes)});
        });
  async(Op::sessionSetCustomImageQuality,
        [](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
          const std::int64_t v = int_arg(call, "value");
          if (v < 10 || v > 2000)
            return reply.error("custom image quality must lie between 10 and 2000");
          write_settings(peer, *s, [&](PeerConfig& cfg) {
            cfg.custom_image_quality = {static_cast<std::int32_t>(v)};
          });
          reply.ok_default();
        });
  async(Op::sessionSetCustomFps,
        [](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
          const std::int64_t fps = int_arg(call, "fps");
          if (fps < 5 || fps > 120) return reply.error("frame rate must lie between 5 and 120");
          write_settings(peer, *s,
                         [&](PeerConfig& cfg) { cfg.options["custom-fps"] = std::to_string(fps); });
          reply.ok_default();
        });
  async(Op::sessionAlternativeCodecs, [](LoopbackPeer&, Reply& reply, const Call&, SessionPtr s) {
    reply.ok(Value{s->conn->script ? s->conn->script->codecs.dump() : PeerScript().codecs.dump()});
  });
  async(Op::sessionChangePreferCodec,
        [](LoopbackPeer&, Reply& reply, const Call&, SessionPtr) { reply.ok_default(); });
  async(Op::sessionGetOption, [](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
    const std::string name = call.text("arg");
    reply.ok(read_settings(peer, *s, [&](const PeerConfig& cfg) {
      auto it = cfg.options.find(name);
      if (it == cfg.options.end()) return Value{};
      if (name != kOsPassword) return Value{it->second};
      return Value{jvq_common::password_security::decrypt_secret_or_keep(it->second).text};
    }));
  });
  async(Op::sessionGetPeerOption,
        [](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
          reply.ok(read_settings(peer, *s, [&](const PeerConfig& cfg) {
            auto it = cfg.options.find(call.text("name"));
            return Value{it == cfg.options.end() ? std::string() : it->second};
          }));
        });
  async(Op::sessionPeerOption,
        [](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
          const std::string name = call.text("key");
          if (name.empty()) return reply.error("option name is empty");
          std::string value = call.text("value");
          // The peer's OS password is kept sealed, as the real core keeps it.
          if (name == kOsPassword && !value.empty()) {
            auto sealed = jvq_common::password_security::encrypt_secret_or_keep(
                value, jvq_common::password_security::kSecretMaxChars);
            if (!sealed || *sealed == value)
              return reply.error("the OS password cannot be kept sealed; not stored");
            value = std::move(*sealed);
          }
          write_settings(peer, *s, [&](PeerConfig& cfg) { cfg.options[name] = std::move(value); });
          reply.ok_default();
        });
  async(Op::sessionToggleOption,
        [](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
          const std::string name = call.text("value");
          if (name.empty()) return reply.error("toggle name is empty");
          // Blocking input is a command to the peer, not a setting.
          if (name == "block-input" || name == "unblock-input") {
            std::lock_guard lk(s->conn->mu);
            s->conn->emit_locked(json{{"name", "update_block_input_state"},
                                      {"input_state", name == "block-input" ? "on" : "off"}});
            return reply.ok_default();
          }
          write_settings(peer, *s, [&](PeerConfig& cfg) {
            if (auto f = toggle_field(name))
              cfg.*f = !(cfg.*f);
            else if (toggle_of(cfg, name).value_or(false))
              cfg.options[name].clear();
            else
              cfg.options[name].assign(1, 'Y');
          });
          // A peer reports its privacy mode after each change, as it does for the other way.
          if (name == "privacy-mode") {
            std::lock_guard lk(s->conn->mu);
            s->conn->emit_locked(json{{"name", "update_privacy_mode"}});
          }
          reply.ok_default();
        });
  async(Op::sessionGetToggleOption,
        [](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
          auto v = read_settings(
              peer, *s, [&](const PeerConfig& cfg) { return toggle_of(cfg, call.text("arg")); });
          reply.ok(v ? Value{*v} : Value{});
        });
  sync(Op::sessionGetToggleOptionSync,
       [](LoopbackPeer& peer, const Call& call, SessionPtr s) -> std::expected<Value, std::string> {
         return Value{read_settings(peer, *s, [&](const PeerConfig& cfg) {
           return toggle_of(cfg, call.text("arg")).value_or(false);
         })};
       });
  async(Op::sessionGetUiOption, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    std::lock_guard lk(s->conn->mu);
    auto it = s->ui_options.find(call.text("k"));
    reply.ok(it == s->ui_options.end() ? Value{} : Value{it->second});
  });
  async(Op::sessionSetUiOption, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    std::lock_guard lk(s->conn->mu);
    s->ui_options[call.text("k")] = call.text("v");
    reply.ok_default();
  });
  async(Op::sessionTogglePrivacyMode,
        [](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
          const bool on = bool_arg(call, "on");
          write_settings(peer, *s, [&](PeerConfig& cfg) {
            cfg.privacy_mode = on;
            if (on) cfg.options["privacy-mode-impl-key"] = call.text("implKey");
          });
          std::lock_guard lk(s->conn->mu);
          s->conn->emit_locked(json{{"name", "update_privacy_mode"}});
          reply.ok_default();
        });

  // Input settings that are numbers.
  async(Op::sessionGetTrackpadSpeed,
        [](LoopbackPeer& peer, Reply& reply, const Call&, SessionPtr s) {
          reply.ok(Value{
              read_settings(peer, *s, [](const PeerConfig& cfg) { return cfg.trackpad_speed; })});
        });
  async(Op::sessionSetTrackpadSpeed,
        [](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
          const std::int64_t v = int_arg(call, "value");
          if (v < 10 || v > 1000) return reply.error("trackpad speed must lie between 10 and 1000");
          write_settings(peer, *s, [&](PeerConfig& cfg) {
            cfg.trackpad_speed = static_cast<std::int32_t>(v);
          });
          reply.ok_default();
        });
  async(Op::sessionGetEdgeScrollEdgeThickness,
        [](LoopbackPeer& peer, Reply& reply, const Call&, SessionPtr s) {
          reply.ok(Value{read_settings(
              peer, *s, [](const PeerConfig& cfg) { return cfg.edge_scroll_edge_thickness; })});
        });
  async(Op::sessionSetEdgeScrollEdgeThickness,
        [](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
          const std::int64_t v = int_arg(call, "value");
          if (v < 0 || v > 10'000)
            return reply.error("edge thickness must lie between 0 and 10000");
          write_settings(peer, *s, [&](PeerConfig& cfg) {
            cfg.edge_scroll_edge_thickness = static_cast<std::int32_t>(v);
          });
          reply.ok_default();
        });
  sync(Op::sessionIsKeyboardModeSupported,
       [](LoopbackPeer&, const Call& call, SessionPtr s) -> std::expected<Value, std::string> {
         if (!s->conn->script) return Value{false};
         const auto& modes = s->conn->script->keyboard_modes;
         return Value{std::find(modes.begin(), modes.end(), call.text("mode")) != modes.end()};
       });
}

}  // namespace core_standin::loopback
