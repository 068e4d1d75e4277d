// Session lifecycle and control: adding, attaching, closing and reconnecting sessions,
// the answers to the script's prompts, tokens, audit data, chat and voice calls.
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app_core/totp.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "loopback/peer.hpp"
#include "loopback/services.hpp"

namespace core_standin::loopback {

using app_core::totp_accepts;

namespace {

Kind kind_of_flags(const Call& call) {
  if (bool_arg(call, "isFileTransfer")) return Kind::FileTransfer;
  if (bool_arg(call, "isViewCamera")) return Kind::ViewCamera;
  if (bool_arg(call, "isTerminal")) return Kind::Terminal;
  if (bool_arg(call, "isPortForward"))
    return bool_arg(call, "isRdp") ? Kind::Rdp : Kind::PortForward;
  return Kind::Desktop;
}

std::string trimmed(std::string s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

json loopback_msgbox(std::string type, std::string title, std::string text) {
  return json{{"name", "msgbox"},
              {"type", std::move(type)},
              {"title", std::move(title)},
              {"text", std::move(text)},
              {"link", ""}};
}

using SessionPtr = const std::shared_ptr<Session>&;

// An async operation that acts under the session's connection lock.
template <class F>
AsyncHandler locked(F f) {
  return [f](LoopbackPeer& peer, Reply& reply, const Call& call, SessionPtr s) {
    Connection& c = *s->conn;
    std::lock_guard lk(c.mu);
    f(peer, reply, call, *s, c);
  };
}

template <class F>
SyncHandler locked_sync(F f) {
  return
      [f](LoopbackPeer& peer, const Call& call, SessionPtr s) -> std::expected<Value, std::string> {
        Connection& c = *s->conn;
        std::lock_guard lk(c.mu);
        return f(peer, call, *s, c);
      };
}

Value opt_text(const std::string& s, bool present) { return present ? Value{s} : Value{}; }

}  // namespace

void add_session_ops(Handlers& h) {
  auto async = [&](Op op, AsyncHandler f) { h.async[static_cast<std::size_t>(op)] = std::move(f); };
  auto sync = [&](Op op, SyncHandler f) { h.sync[static_cast<std::size_t>(op)] = std::move(f); };

  h.sessionless[static_cast<std::size_t>(Op::sessionAddSync)] = true;
  sync(Op::sessionAddSync,
       [](LoopbackPeer& peer, const Call& call, SessionPtr) -> std::expected<Value, std::string> {
         const std::string peer_id = call.text("id");
         auto s = peer.add_session(call.text("sessionId"), peer_id, kind_of_flags(call));
         if (!s) return Value{std::string()};
         Connection& c = *s->conn;
         const std::string token = call.text("connToken");
         const bool authorized = !token.empty() && peer.token_known(peer_id, token);
         std::lock_guard lk(c.mu);
         if (c.phase == Phase::Idle || c.phase == Phase::Failed || c.phase == Phase::Refused) {
           c.force_relay = bool_arg(call, "forceRelay");
           c.offered_password = call.text("password");
           c.token_authorized = authorized;
           // A window that adds a session anew while the connection had failed starts again.
           if (c.phase != Phase::Idle) c.set_phase_locked(Phase::Idle);
         }
         return Value{std::string()};
       });

  h.sessionless[static_cast<std::size_t>(Op::sessionAddExistedSync)] = true;
  sync(Op::sessionAddExistedSync,
       [](LoopbackPeer& peer, const Call& call, SessionPtr) -> std::expected<Value, std::string> {
         auto shown =
             call.arg<std::vector<std::int32_t>>("displays").value_or(std::vector<std::int32_t>());
         if (shown.empty()) return Value{std::string("no displays to show")};
         auto failed =
             peer.attach_session(call.text("sessionId"), call.text("id"),
                                 bool_arg(call, "isViewCamera") ? Kind::ViewCamera : Kind::Desktop,
                                 std::vector<int>(shown.begin(), shown.end()));
         return Value{failed.value_or(std::string())};
       });

  async(Op::setCurSessionId, [](LoopbackPeer& peer, Reply& reply, const Call&, SessionPtr s) {
    peer.set_current_session(s->id);
    reply.ok_default();
  });
  sync(Op::willSessionCloseCloseSession,
       locked_sync([](LoopbackPeer&, const Call&, Session&,
                      Connection& c) -> std::expected<Value, std::string> {
         return Value{c.sessions.size() <= 1};
       }));
  sync(Op::sessionIsMultiUiSession,
       locked_sync([](LoopbackPeer&, const Call&, Session&,
                      Connection& c) -> std::expected<Value, std::string> {
         return Value{c.sessions.size() > 1};
       }));
  h.sessionless[static_cast<std::size_t>(Op::peerGetSessionsCount)] = true;
  sync(Op::peerGetSessionsCount,
       [](LoopbackPeer& peer, const Call& call, SessionPtr) -> std::expected<Value, std::string> {
         const std::int64_t kind = int_arg(call, "connType");
         if (kind < 0 || kind > static_cast<std::int64_t>(Kind::Terminal))
           return Value{std::int64_t{0}};
         return Value{static_cast<std::int64_t>(
             peer.sessions_count(call.text("id"), static_cast<Kind>(kind)))};
       });
  // The window's thread: the session's frames are freed before this returns.
  async(Op::sessionClose, [](LoopbackPeer& peer, Reply& reply, const Call&, SessionPtr s) {
    peer.close_session(s->id);
    reply.ok_default();
  });
  async(Op::sessionReconnect,
        locked([](LoopbackPeer& peer, Reply& reply, const Call& call, Session&, Connection& c) {
          c.force_relay = bool_arg(call, "forceRelay");
          bool keep = false;
          {
            auto settings = peer.settings(c.peer_id);
            std::lock_guard sk(settings->mu);
            keep = settings->config.terminal_persistent;
          }
          c.stop_services_locked(keep);
          c.start_locked();
          reply.ok_default();
        }));
  async(Op::sessionRefresh, [](LoopbackPeer&, Reply& reply, const Call&, SessionPtr s) {
    s->conn->wake_frames();
    reply.ok_default();
  });
  async(Op::sessionGetRemember, [](LoopbackPeer& peer, Reply& reply, const Call&, SessionPtr s) {
    auto settings = peer.settings(s->conn->peer_id);
    std::lock_guard sk(settings->mu);
    reply.ok(Value{!settings->config.password.empty()});
  });
  async(Op::sessionLogin,
        locked([](LoopbackPeer& peer, Reply&, const Call& call, Session&, Connection& c) {
          if (c.phase != Phase::Password) return;
          const std::string password = call.text("password");
          if (!c.password_matches(password)) {
            c.prompt = loopback_msgbox("re-input-password", "Password Required", "Wrong Password");
            return c.emit_locked(c.prompt);
          }
          {
            auto settings = peer.settings(c.peer_id);
            std::lock_guard sk(settings->mu);
            if (bool_arg(call, "remember"))
              settings->config.password.assign(password.begin(), password.end());
            else
              settings->config.password.clear();
          }
          peer.store_settings(c.peer_id);
          c.after_password_locked();
        }));
  sync(Op::sessionGetEnableTrustedDevices,
       [](LoopbackPeer&, const Call&, SessionPtr s) -> std::expected<Value, std::string> {
         return Value{s->conn->script && s->conn->script->trusted_devices};
       });
  async(
      Op::sessionSend2Fa,
      locked([](LoopbackPeer& peer, Reply&, const Call& call, Session&, Connection& c) {
        if (c.phase != Phase::TwoFactor) return;
        if (!totp_accepts(c.script->totp_secret, trimmed(call.text("code")), peer.unix_seconds())) {
          c.prompt = loopback_msgbox("input-2fa", "2FA Code", "Wrong 2FA Code");
          return c.emit_locked(c.prompt);
        }
        if (bool_arg(call, "trustThisDevice") && c.script->trusted_devices) peer.trust(c.peer_id);
        c.logged_in_locked();
      }));
  async(Op::sessionSetCommon,
        locked([](LoopbackPeer&, Reply&, const Call& call, Session&, Connection& c) {
          if (call.text("key") != "continue-insecure-connection" || c.phase != Phase::Insecure)
            return;
          if (call.text("value") == "Y") {
            c.insecure_accepted = true;
            c.ask_login_locked();
          } else {
            c.set_phase_locked(Phase::Refused);
            ++c.generation;
          }
        }));
  sync(Op::sessionGetCommonSync,
       [](LoopbackPeer&, const Call& call, SessionPtr s) -> std::expected<Value, std::string> {
         if (call.text("key") != "is_screenshot_supported" || !s->conn->script) return Value{};
         return Value{std::string(s->conn->script->screenshot ? "true" : "false")};
       });
  sync(Op::sessionGetConnToken, locked_sync([](LoopbackPeer&, const Call&, Session&,
                                               Connection& c) -> std::expected<Value, std::string> {
         return opt_text(c.conn_token, c.phase == Phase::Connected);
       }));
  sync(Op::sessionGetConnSessionId,
       locked_sync([](LoopbackPeer&, const Call&, Session&, Connection& c)
                       -> std::expected<Value, std::string> { return Value{c.conn_session_id}; }));
  sync(Op::sessionGetAuditServerSync,
       [](LoopbackPeer&, const Call& call, SessionPtr s) -> std::expected<Value, std::string> {
         const PeerScript* script = s->conn->script;
         if (!script || script->audit_server.empty()) return Value{std::string()};
         return Value{script->audit_server + "/api/audit/" + call.text("typ")};
       });
  sync(Op::sessionGetAuditGuid, locked_sync([](LoopbackPeer&, const Call&, Session&,
                                               Connection& c) -> std::expected<Value, std::string> {
         return Value{c.audit_guid};
       }));
  async(Op::sessionSetAuditGuid,
        locked([](LoopbackPeer&, Reply& reply, const Call& call, Session&, Connection& c) {
          c.audit_guid = call.text("guid");
          reply.ok_default();
        }));
  sync(Op::sessionGetLastAuditNote,
       locked_sync([](LoopbackPeer&, const Call&, Session&, Connection& c)
                       -> std::expected<Value, std::string> { return Value{c.last_note}; }));
  async(Op::sessionSendNote,
        locked([](LoopbackPeer&, Reply& reply, const Call& call, Session&, Connection& c) {
          c.last_note = call.text("note");
          reply.ok_default();
        }));
  // The peer echoes every chat line.
  async(Op::sessionSendChat,
        locked([](LoopbackPeer&, Reply& reply, const Call& call, Session&, Connection& c) {
          if (c.phase == Phase::Connected)
            c.emit_locked(json{{"name", "chat_client_mode"}, {"text", call.text("text")}});
          reply.ok_default();
        }));
  // The peer takes every voice call: waiting, then started a moment later.
  async(Op::sessionRequestVoiceCall,
        locked([](LoopbackPeer&, Reply&, const Call&, Session&, Connection& c) {
          if (c.phase != Phase::Connected || c.voice_call) return;
          c.voice_call = true;
          c.emit_locked(json{{"name", "on_voice_call_waiting"}});
          auto timer =
              std::make_shared<boost::asio::steady_timer>(c.strand, std::chrono::milliseconds(200));
          timer->async_wait([self = c.shared_from_this(), timer,
                             gen = c.generation](boost::system::error_code ec) {
            if (ec) return;
            std::lock_guard lk(self->mu);
            if (gen == self->generation && self->voice_call)
              self->emit_locked(json{{"name", "on_voice_call_started"}});
          });
        }));
  async(Op::sessionCloseVoiceCall,
        locked([](LoopbackPeer&, Reply&, const Call&, Session&, Connection& c) {
          if (!std::exchange(c.voice_call, false)) return;
          c.emit_locked(json{{"name", "on_voice_call_closed"}});
        }));
  // The peer restarts: the connection goes, and comes back when the window reconnects.
  async(Op::sessionRestartRemoteDevice,
        locked([](LoopbackPeer&, Reply&, const Call&, Session&, Connection& c) {
          if (c.phase != Phase::Connected) return;
          c.set_phase_locked(Phase::Dropped);
          ++c.generation;
          c.stop_services_locked(true);
          c.emit_locked(
              loopback_msgbox("restarting", "Restarting remote device", "remote_restarting_tip"));
        }));
  async(Op::sessionGetPlatform, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    if (!bool_arg(call, "isRemote")) return reply.ok(Value{std::string("Linux")});
    reply.ok(Value{s->conn->script ? s->conn->script->platform : std::string()});
  });
  // The rest of the control menu goes to the call log only.
  for (Op op :
       {Op::sessionOnWaitingForImageDialogShow, Op::sessionElevateDirect,
        Op::sessionElevateWithLogon, Op::sessionLockScreen, Op::sessionCtrlAltDel,
        Op::sessionSwitchSides, Op::sessionSendSelectedSessionId, Op::sessionPrinterResponse})
    async(op, [](LoopbackPeer&, Reply& reply, const Call&, SessionPtr) { reply.ok_default(); });
}

bool LoopbackPeer::token_known(const std::string& peer_id, const std::string& token) {
  std::vector<std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lk(mu_);
    for (auto& [key, c] : connections_)
      if (key.first == peer_id) conns.push_back(c);
  }
  bool known = false;
  for (auto& c : conns) {
    std::lock_guard ck(c->mu);
    if (c->phase == Phase::Connected && !c->conn_token.empty())
      known |= secret_equal(c->conn_token, token);
  }
  return known;
}

void LoopbackPeer::set_current_session(const std::string& id) {
  std::lock_guard lk(mu_);
  current_session_ = id;
}

}  // namespace core_standin::loopback
