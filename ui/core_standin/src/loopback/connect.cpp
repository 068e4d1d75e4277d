// The connect script of a loopback connection: connection_ready, the insecure-connection
// box, the password and two-factor prompts, then the peer information, permissions,
// the cursor and frames. A reconnect runs it again on the same streams.
#include <fmt/format.h>

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core_frames/pattern.hpp"
#include "app_core/part_host.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/base/uuid.hpp"
#include "log_target.hpp"
#include "loopback/peer.hpp"
#include "loopback/services.hpp"
#include "ui_abi/texture_sinks.hpp"

namespace core_standin::loopback {

namespace asio = boost::asio;

namespace {

std::string random_text() {
  auto u = jvq_common::random_uuid_v4();
  return u ? u->to_string() : std::string("00000000-0000-4000-8000-000000000000");
}

json msgbox(std::string type, std::string title, std::string text, bool retry = false) {
  json m{{"name", "msgbox"},
         {"type", std::move(type)},
         {"title", std::move(title)},
         {"text", std::move(text)},
         {"link", ""}};
  if (retry) m["hasRetry"] = "true";
  return m;
}

json display_json(const DisplaySpec& d) {
  return json{{"x", d.x},
              {"y", d.y},
              {"width", d.width},
              {"height", d.height},
              {"cursor_embedded", 0},
              {"original_width", d.is_virtual ? 0 : d.width},
              {"original_height", d.is_virtual ? 0 : d.height}};
}

json resolutions_json(const DisplaySpec& d) {
  json list = json::array();
  // The display's own size first, then the common ones it is not already.
  for (auto [w, h] : {std::pair{d.width, d.height}, {1920, 1080}, {1280, 720}, {1024, 768}}) {
    json size{{"width", w}, {"height", h}};
    if (w <= std::max(d.width, 1920) && std::find(list.begin(), list.end(), size) == list.end())
      list.push_back(std::move(size));
  }
  return json{{"resolutions", std::move(list)}};
}

}  // namespace

Connection::Connection(LoopbackPeer& o, std::string id, Kind k, const PeerScript* s)
    : owner(o),
      peer_id(std::move(id)),
      kind(k),
      script(s),
      strand(asio::make_strand(o.runtime.executor())),
      frame_timer(strand),
      cursor_timer(strand) {
  if (script) {
    displays = script->displays;
    frame_interval_ms = script->frame_interval_ms;
  }
  files = std::make_unique<FileService>(*this);
  terminals = std::make_unique<TerminalService>(*this);
  forwards = std::make_unique<ForwardService>(*this);
}

Connection::~Connection() = default;

void Connection::post_locked(const Session& session, Value item) {
  if (session.closed || !session.stream) return;
  core_abi::post_ok(session.stream, std::move(item));
}

void Connection::emit_to_locked(const Session& session, const json& event) {
  post_locked(session, event_item(event));
}

void Connection::emit_locked(const json& event) {
  Value item = event_item(event);
  for (const auto& s : sessions) post_locked(*s, item);
}

void Connection::start_locked() {
  set_phase_locked(Phase::Idle);
  const std::uint64_t gen = ++generation;
  asio::post(strand, [self = shared_from_this(), gen] { self->connect_step(gen); });
}

void Connection::connect_step(std::uint64_t gen) {
  std::lock_guard lk(mu);
  if (gen != generation || phase != Phase::Idle) return;
  prompt = json();
  if (!script) {
    set_phase_locked(Phase::Failed);
    return emit_locked(msgbox("error", "Connection Error", "ID does not exist"));
  }
  if (!script->online || offline) {
    set_phase_locked(Phase::Failed);
    return emit_locked(msgbox("error", "Connection Error", "Remote desktop is offline"));
  }
  if (script->relay_hint && !force_relay) {
    set_phase_locked(Phase::Failed);
    return emit_locked(
        msgbox("relay-hint", "Connection Error", "Failed to connect via rendezvous server"));
  }
  conn_session_id = random_text();
  emit_locked(json{{"name", "connection_ready"},
                   {"secure", script->insecure ? "false" : "true"},
                   {"direct", force_relay ? "false" : "true"},
                   {"stream_type", force_relay ? "Relay" : "TCP"}});
  if (script->insecure && !insecure_accepted) {
    set_phase_locked(Phase::Insecure);
    prompt = msgbox("insecure-connection", "Insecure Connection", "insecure-connection-tip");
    return emit_locked(prompt);
  }
  ask_login_locked();
}

void Connection::ask_login_locked() {
  // A session opened with the token of an authorised connection logs in without asking.
  if (token_authorized) return logged_in_locked();
  if (script->password.empty()) return after_password_locked();
  std::string candidate = std::exchange(offered_password, std::string());
  bool remembered = false;
  if (candidate.empty()) {
    auto settings = owner.settings(peer_id);
    std::lock_guard sk(settings->mu);
    candidate.assign(settings->config.password.begin(), settings->config.password.end());
    remembered = !candidate.empty();
  }
  set_phase_locked(Phase::Password);
  if (candidate.empty()) {
    prompt = msgbox("input-password", "Password Required", "");
    return emit_locked(prompt);
  }
  if (password_matches(candidate)) return after_password_locked();
  if (remembered) {
    // A remembered password the peer no longer takes is forgotten.
    auto settings = owner.settings(peer_id);
    {
      std::lock_guard sk(settings->mu);
      settings->config.password.clear();
    }
    owner.store_settings(peer_id);
  }
  prompt = msgbox("re-input-password", "Password Required", "Wrong Password");
  emit_locked(prompt);
}

bool Connection::password_matches(const std::string& candidate) const {
  return secret_equal(script->password, candidate);
}

void Connection::after_password_locked() {
  if (!script->totp_secret.empty() && !(script->trusted_devices && owner.is_trusted(peer_id))) {
    set_phase_locked(Phase::TwoFactor);
    prompt = msgbox("input-2fa", "2FA Code", "");
    return emit_locked(prompt);
  }
  logged_in_locked();
}

json Connection::displays_json_locked() const {
  json list = json::array();
  for (const auto& d : displays) list.push_back(display_json(d));
  return list;
}

json Connection::peer_info_locked() const {
  json additions = json::object();
  if (script->platform == "Windows") {
    additions["is_installed"] = true;
    additions["idd_impl"] = "corvella_idd";
    additions["corvella_virtual_displays"] = virtual_displays;
  }
  additions.update(script->platform_additions);
  json features{{"privacy_mode", false}};
  features.update(script->features);
  return json{{"name", "peer_info"},
              {"username", script->username},
              {"hostname", script->hostname},
              {"platform", script->platform},
              {"version", script->version},
              {"sas_enabled", script->sas_enabled ? "true" : "false"},
              {"current_display", "0"},
              {"displays", displays_json_locked().dump()},
              {"features", features.dump()},
              {"resolutions", resolutions_json(displays.front()).dump()},
              {"platform_additions", additions.dump()}};
}

json Connection::switch_display_locked(int d) const {
  const DisplaySpec& spec = displays.at(static_cast<std::size_t>(d));
  return json{{"name", "switch_display"},
              {"display", std::to_string(d)},
              {"x", std::to_string(spec.x)},
              {"y", std::to_string(spec.y)},
              {"width", std::to_string(spec.width)},
              {"height", std::to_string(spec.height)},
              {"cursor_embedded", "0"},
              {"original_width", std::to_string(spec.is_virtual ? 0 : spec.width)},
              {"original_height", std::to_string(spec.is_virtual ? 0 : spec.height)},
              {"resolutions", resolutions_json(spec).dump()}};
}

void Connection::send_display_init_locked(const Session& s) {
  const CursorImage& c = owner.cursor();
  emit_to_locked(s, json{{"name", "cursor_id"}, {"id", c.id}});
  post_locked(
      s, Value{ui_abi::Array{Value{std::int32_t{3}}, Value{c.id}, Value{std::int32_t{c.hotx}},
                             Value{std::int32_t{c.hoty}}, Value{std::int32_t{c.width}},
                             Value{std::int32_t{c.height}},
                             Value{ui_abi::TypedData::copy_of(UiTypedData_kUint8, c.colors)}}});
}

void Connection::set_phase_locked(Phase next) {
  phase = next;
  PeerStore& store = owner.core.peer_store();
  if (next == Phase::Connected && !counted_connected) {
    counted_connected = true;
    if (script) {
      auto settings = owner.settings(peer_id);
      std::lock_guard sk(settings->mu);
      settings->config.info = {script->username, script->hostname, script->platform};
    }
    store.note_connected(peer_id);
  } else if (next != Phase::Connected && counted_connected) {
    counted_connected = false;
    store.note_disconnected(peer_id);
  }
}

void Connection::logged_in_locked() {
  set_phase_locked(Phase::Connected);
  prompt = json();
  conn_token = random_text();
  // The stored forwards listen before the windows hear of the connection, so a client
  // that starts on that news finds the port open.
  if (kind == Kind::PortForward || kind == Kind::Rdp) forwards->open_stored_locked();
  json info = peer_info_locked();
  json permission{{"name", "permission"}, {"keyboard", "true"},   {"clipboard", "true"},
                  {"audio", "true"},      {"file", "true"},       {"restart", "true"},
                  {"recording", "true"},  {"block_input", "true"}};
  for (const auto& [name, granted] : script->permissions.items()) permission[name] = granted.get<bool>() ? "true" : "false";
  for (const auto& s : sessions) {
    emit_to_locked(*s, info);
    emit_to_locked(*s, permission);
    if (shows_pictures()) {
      send_display_init_locked(*s);
      emit_to_locked(*s, msgbox("success", "Successful", "Connected, waiting for image..."));
    }
  }
  if (kind == Kind::FileTransfer) files->send_stored_locked();
  if (shows_pictures()) schedule_frames_locked(std::chrono::milliseconds(0));
  if (shows_pictures() && script && script->cursors > 0) schedule_cursors_locked();
}

// A session whose window started after the connection was under way.
void Connection::catch_up_locked(const Session& s) {
  if (phase == Phase::Connected) {
    if (s.handed_over) return schedule_frames_locked(std::chrono::milliseconds(0));
    emit_to_locked(s, json{{"name", "connection_ready"},
                           {"secure", script->insecure ? "false" : "true"},
                           {"direct", force_relay ? "false" : "true"},
                           {"stream_type", force_relay ? "Relay" : "TCP"}});
    emit_to_locked(s, peer_info_locked());
    if (shows_pictures()) {
      send_display_init_locked(s);
      schedule_frames_locked(std::chrono::milliseconds(0));
    }
  } else if (!prompt.is_null()) {
    emit_to_locked(s, prompt);
  }
}

void Connection::drop_locked(const std::string& text) {
  set_phase_locked(Phase::Dropped);
  ++generation;
  stop_services_locked(true);
  emit_locked(msgbox("error", "Connection Error", text, true));
}

void Connection::stop_services_locked(bool keep_terminals) {
  files->stop_locked();
  forwards->stop_locked();
  terminals->stop_locked(keep_terminals);
  asio::post(strand, [self = shared_from_this()] {
    self->frame_timer.cancel();
    self->cursor_timer.cancel();
    self->terminals->keep_timer.cancel();
  });
}

void Connection::schedule_cursors_locked() {
  const std::uint64_t loop = ++cursor_loop;
  asio::co_spawn(
      strand,
      [self = shared_from_this(), loop]() -> asio::awaitable<void> {
        // The script does not change: its interval is read without the lock, which the
        // caller may hold while this starts on the strand.
        for (;;) {
          self->cursor_timer.expires_after(std::chrono::milliseconds(self->script->cursor_interval_ms));
          auto [ec] = co_await self->cursor_timer.async_wait(asio::as_tuple(asio::use_awaitable));
          std::lock_guard lk(self->mu);
          if (ec || loop != self->cursor_loop || self->phase != Phase::Connected) co_return;
          self->cursor_step = (self->cursor_step + 1) % self->script->cursors;
          CursorImage c = cycling_cursor(self->cursor_step);
          // A shape goes once; afterwards the peer names it only.
          const bool known = !self->cursors_sent.insert(c.id).second;
          for (const auto& s : self->sessions) {
            if (known) {
              self->emit_to_locked(*s, json{{"name", "cursor_id"}, {"id", c.id}});
              continue;
            }
            self->post_locked(*s, Value{ui_abi::Array{
                                      Value{std::int32_t{3}}, Value{c.id}, Value{c.hotx},
                                      Value{c.hoty}, Value{c.width}, Value{c.height},
                                      Value{ui_abi::TypedData::copy_of(UiTypedData_kUint8, c.colors)}}});
          }
          self->cursors_kept.push_back(std::move(c));
          if (self->cursors_kept.size() > 2) self->cursors_kept.pop_front();
        }
      },
      asio::detached);
}

void Connection::schedule_frames_locked(std::chrono::milliseconds delay) {
  if (!shows_pictures() || phase != Phase::Connected) return;
  // One loop at a time: a newer one ends the older, whose wait its first step cancels.
  const std::uint64_t loop = ++frame_loop;
  asio::co_spawn(
      strand,
      [self = shared_from_this(), loop, delay]() -> asio::awaitable<void> {
        self->frame_timer.expires_after(delay);
        (void)co_await self->frame_timer.async_wait(asio::as_tuple(asio::use_awaitable));
        for (;;) {
          int interval;
          {
            std::lock_guard lk(self->mu);
            if (loop != self->frame_loop || self->phase != Phase::Connected) co_return;
            interval = self->frame_interval_ms;
          }
          self->produce_frames();
          // A cancelled wait is a wake-up: a frame given back, a refresh, or a newer loop.
          self->frame_timer.expires_after(std::chrono::milliseconds(std::max(interval, 1)));
          (void)co_await self->frame_timer.async_wait(asio::as_tuple(asio::use_awaitable));
        }
      },
      asio::detached);
}

void Connection::wake_frames() {
  asio::post(strand, [self = shared_from_this()] { self->frame_timer.cancel(); });
}

core_frames::PatternState picture_of(core_frames::PatternState base, const DisplaySpec& spec,
                                     int display, std::optional<std::pair<int, int>> pointer,
                                     bool half) {
  base.label = fmt::format("DISPLAY {} {}X{}", display + 1, spec.width, spec.height);
  if (pointer) {
    int x = pointer->first - spec.x, y = pointer->second - spec.y;
    if (x >= 0 && y >= 0 && x < spec.width && y < spec.height)
      base.crosshair = half ? std::pair{x / 2, y / 2} : std::pair{x, y};
  }
  return base;
}

void Connection::produce_frames() {
  struct Work {
    std::shared_ptr<Session> session;
    int display;
    DisplaySpec spec;
    std::shared_ptr<core_frames::FrameSlot> slot;
    std::shared_ptr<core_frames::TextureTarget> texture;
    bool gpu = false;
  };
  std::vector<Work> work;
  core_frames::PatternState pattern;
  std::optional<std::pair<int, int>> pointer_now;
  bool half = false, once = false;
  {
    std::lock_guard lk(mu);
    if (phase != Phase::Connected || frames_paused || script->no_frames) return;
    pattern.counter = ++frames;
    pattern.text = typed;
    pointer_now = pointer;
    half = script->half_size;
    once = script->static_frames;
    for (const auto& s : sessions) {
      if (s->closed || !s->stream) continue;
      std::vector<int> shown = s->displays.empty() ? std::vector<int>{0} : s->displays;
      for (int d : shown) {
        if (d < 0 || d >= static_cast<int>(displays.size())) continue;
        Work w{s, d, displays[static_cast<std::size_t>(d)], s->slot(d), nullptr, false};
        if (auto it = s->gpu_textures.find(d);
            it != s->gpu_textures.end() && it->second->handle()) {
          w.texture = it->second;
          w.gpu = true;
        } else if (auto pt = s->pixel_textures.find(d);
                   pt != s->pixel_textures.end() && pt->second->handle()) {
          w.texture = pt->second;
        }
        work.push_back(std::move(w));
      }
    }
    if (script->drop_after_frames &&
        frames_sent >= static_cast<std::uint64_t>(script->drop_after_frames) && !dropped_once) {
      dropped_once = true;
      drop_locked("Connection reset by peer");
      return;
    }
  }
  for (Work& w : work) {
    const int fw = half ? w.spec.width / 2 : w.spec.width,
              fh = half ? w.spec.height / 2 : w.spec.height;
    const core_frames::PatternState p = picture_of(pattern, w.spec, w.display, pointer_now, half);
    const std::size_t bytes = static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh) * 4;
    if (w.texture) {
      std::uintptr_t handle = w.texture->begin_draw();
      if (!handle) continue;
      scratch.resize(bytes);
      core_frames::draw_pattern(scratch.data(), fw, fh, p);
      bool drawn = ui_abi::TextureSinks::process().draw(handle, scratch.data(), fw, fh);
      w.texture->end_draw();
      std::lock_guard lk(mu);
      auto& announced = w.session->texture_announced;
      if (drawn && (!announced.count(w.display) || announced[w.display] != w.gpu)) {
        announced[w.display] = w.gpu;
        post_locked(*w.session, Value{ui_abi::Array{Value{std::int32_t{2}},
                                                    Value{std::int64_t{w.display}}, Value{w.gpu}}});
      }
      continue;
    }
    std::uint8_t* px = w.slot->begin_draw(bytes);
    if (!px) continue;
    auto& last = drawn[w.slot.get()];
    if (!once || last != std::pair<const std::uint8_t*, std::size_t>{px, bytes}) {
      core_frames::draw_pattern(px, fw, fh, p);
      last = {px, bytes};
    }
    if (!w.slot->finish_draw(true)) continue;
    std::lock_guard lk(mu);
    w.session->texture_announced.erase(w.display);
    if (w.session->closed || !w.session->stream ||
        !core_abi::post_ok(w.session->stream, Value{ui_abi::Array{Value{std::int32_t{1}},
                                                                  Value{std::int64_t{w.display}}}}))
      w.slot->withdraw();
    else
      ++frames_sent;
  }
}

}  // namespace core_standin::loopback
