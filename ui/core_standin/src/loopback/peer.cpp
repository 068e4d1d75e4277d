#include "loopback/peer.hpp"

#include <fmt/format.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <type_traits>
#include <utility>

#include "app_core/part_host.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/uuid.hpp"
#include "log_target.hpp"
#include "loopback/services.hpp"

namespace core_standin::loopback {

namespace {

using jvq_common::fail;

template <class T>
jvq_common::Result<void> read_member(const json& doc, const char* name, T& out) {
  auto it = doc.find(name);
  if (it == doc.end()) return {};
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    // The reader would cut 100.9 to 100 and wrap 4294967296 to 0.
    if (!it->is_number_integer()) return fail(fmt::format("\"{}\" is not an integer", name));
    const bool fits = it->is_number_unsigned()
                          ? std::in_range<T>(it->template get<std::uint64_t>())
                          : std::in_range<T>(it->template get<std::int64_t>());
    if (!fits) return fail(fmt::format("\"{}\" is out of range", name));
    out = it->template get<T>();
    return {};
  }
  try {
    out = it->get<T>();
  } catch (const json::exception&) {
    return fail(fmt::format("\"{}\" has the wrong type", name));
  }
  return {};
}

jvq_common::Result<DisplaySpec> read_display(const json& doc) {
  if (!doc.is_object()) return fail("a display is not an object");
  DisplaySpec d;
  for (auto [name, field] :
       {std::pair{"x", &d.x}, {"y", &d.y}, {"width", &d.width}, {"height", &d.height}})
    if (auto r = read_member(doc, name, *field); !r) return std::unexpected(r.error());
  // Frames are whole pixels of 4 bytes; a picture of more than 8K each way is no test.
  if (d.width < 16 || d.height < 16 || d.width > 8192 || d.height > 8192)
    return fail("a display's width and height must lie between 16 and 8192");
  return d;
}

}  // namespace

jvq_common::Result<PeerScript> parse_peer_script(const json& doc) {
  PeerScript s;
  if (!doc.is_object()) return fail("not an object");
  if (auto r = read_member(doc, "id", s.id); !r) return std::unexpected(r.error());
  // The id names the peer's files and sessions: no path, no separator, no spaces.
  if (s.id.empty() || s.id.size() > 64 || !std::ranges::all_of(s.id, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
      }))
    return fail("the id is not 1 to 64 of 0-9, A-Z, a-z, '_' and '-'");
  const std::pair<const char*, std::string*> texts[] = {
      {"password", &s.password}, {"totp_secret", &s.totp_secret},  {"platform", &s.platform},
      {"version", &s.version},   {"username", &s.username},        {"hostname", &s.hostname},
      {"shell", &s.shell},       {"audit_server", &s.audit_server}};
  for (auto [name, field] : texts)
    if (auto r = read_member(doc, name, *field); !r) return std::unexpected(r.error());
  const std::pair<const char*, bool*> flags[] = {{"online", &s.online},
                                                 {"trusted_devices", &s.trusted_devices},
                                                 {"insecure", &s.insecure},
                                                 {"half_size", &s.half_size},
                                                 {"static_frames", &s.static_frames},
                                                 {"screenshot", &s.screenshot},
                                                 {"no_frames", &s.no_frames},
                                                 {"relay_hint", &s.relay_hint},
                                                 {"hostile_names", &s.hostile_names},
                                                 {"multi_ui_session", &s.multi_ui_session}};
  for (auto [name, field] : flags)
    if (auto r = read_member(doc, name, *field); !r) return std::unexpected(r.error());
  // A peer without several UI sessions per connection is one of before them.
  if (!s.multi_ui_session) s.version = "1.2.3";
  for (auto [name, field] : {std::pair{"frame_interval_ms", &s.frame_interval_ms},
                             {"cursors", &s.cursors},
                             {"cursor_interval_ms", &s.cursor_interval_ms},
                             {"drop_after_frames", &s.drop_after_frames},
                             {"file_pace_ms", &s.file_pace_ms},
                             {"resolution_delay_ms", &s.resolution_delay_ms},
                             {"terminal_keep_ms", &s.terminal_keep_ms}})
    if (auto r = read_member(doc, name, *field); !r) return std::unexpected(r.error());
  if (s.frame_interval_ms < 0 || s.frame_interval_ms > 60'000)
    return fail("\"frame_interval_ms\" out of range");
  if (s.file_pace_ms < 0 || s.file_pace_ms > 1000) return fail("\"file_pace_ms\" out of range");
  if (s.resolution_delay_ms < 0 || s.resolution_delay_ms > 60'000)
    return fail("\"resolution_delay_ms\" out of range");
  if (s.terminal_keep_ms < 0 || s.terminal_keep_ms > 3'600'000)
    return fail("\"terminal_keep_ms\" out of range");
  if (doc.contains("cursors") && (s.cursors < 1 || s.cursors > 8))
    return fail("\"cursors\" is not 1 to 8 shapes");
  if (s.cursor_interval_ms < 10 || s.cursor_interval_ms > 60'000)
    return fail("\"cursor_interval_ms\" out of range");
  if (s.drop_after_frames < 0) return fail("\"drop_after_frames\" is negative");
  if (!s.totp_secret.empty())
    for (char c : s.totp_secret)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '=')
        return fail("\"totp_secret\" is not Base32");
  if (auto it = doc.find("files"); it != doc.end()) {
    if (!it->is_string() || it->get<std::string>().empty() || it->get<std::string>()[0] != '/')
      return fail("\"files\" is not an absolute directory path");
    s.files = it->get<std::string>();
  }
  if (!s.shell.empty() && s.shell[0] != '/') return fail("\"shell\" is not an absolute path");
  if (auto it = doc.find("codecs"); it != doc.end()) {
    if (!it->is_object()) return fail("\"codecs\" is not an object");
    s.codecs = *it;
  }
  if (auto it = doc.find("keyboard_modes"); it != doc.end())
    if (auto r = read_member(doc, "keyboard_modes", s.keyboard_modes); !r)
      return std::unexpected(r.error());
  if (auto r = read_member(doc, "sas_enabled", s.sas_enabled); !r) return std::unexpected(r.error());
  for (auto [name, field] : {std::pair{"features", &s.features},
                             {"platform_additions", &s.platform_additions},
                             {"permissions", &s.permissions}}) {
    auto it = doc.find(name);
    if (it == doc.end()) continue;
    if (!it->is_object()) return fail(fmt::format("\"{}\" is not an object", name));
    *field = *it;
  }
  for (const auto& [name, granted] : s.permissions.items())
    if (!granted.is_boolean()) return fail(fmt::format("the permission \"{}\" is not true or false", name));
  if (auto it = doc.find("displays"); it != doc.end()) {
    if (!it->is_array() || it->empty() || it->size() > 8)
      return fail("\"displays\" is not a list of 1 to 8 displays");
    s.displays.clear();
    for (const auto& d : *it) {
      auto display = read_display(d);
      if (!display) return std::unexpected(display.error());
      s.displays.push_back(*display);
    }
  }
  return s;
}

jvq_common::Result<void> check_peer_script(const json& peer) {
  auto s = parse_peer_script(peer);
  if (!s) return std::unexpected(s.error());
  return {};
}

std::shared_ptr<core_frames::FrameSlot> Session::slot(int display) {
  auto& s = slots[display];
  if (!s) s = std::make_shared<core_frames::FrameSlot>();
  return s;
}

Value event_item(const json& event) {
  return Value{ui_abi::Array{Value{std::int32_t{0}},
                             Value{event.dump(-1, ' ', false, json::error_handler_t::replace)}}};
}

bool secret_equal(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  return diff == 0;
}

std::string session_text(const std::string& id) {
  if (id.size() != 16) return fmt::format("<{} bytes>", id.size());
  jvq_common::Uuid u;
  std::copy(id.begin(), id.end(), u.bytes.begin());
  return u.to_string();
}

CursorImage cycling_cursor(int step) {
  // Distinct colours, sizes 12 to 40 pixels, the hot spot in the middle.
  static constexpr std::uint8_t kColours[8][3] = {{230, 40, 40}, {40, 160, 60},  {40, 90, 230},
                                                  {240, 190, 30}, {150, 50, 200}, {30, 190, 200},
                                                  {250, 120, 20}, {120, 120, 120}};
  const int side = 12 + 4 * step;
  CursorImage c{fmt::format("loopback-shape-{}", step), side / 2, side / 2, side, side, {}};
  c.colors.assign(static_cast<std::size_t>(side) * side * 4, 0);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const bool edge = x == 0 || y == 0 || x == side - 1 || y == side - 1;
      std::uint8_t* p = &c.colors[static_cast<std::size_t>(y * side + x) * 4];
      for (int i = 0; i < 3; ++i) p[i] = edge ? 0 : kColours[step % 8][i];
      p[3] = 255;
    }
  return c;
}

namespace {

// A 16 × 16 arrow, white with a black edge, as RGBA.
CursorImage make_cursor() {
  CursorImage c{"loopback-arrow", 0, 0, 16, 16, {}};
  c.colors.assign(16 * 16 * 4, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x <= y / 2 + y / 4 && x < 16; ++x) {
      bool edge = x == 0 || x == y / 2 + y / 4 || y == 15;
      std::uint8_t v = edge ? 0 : 255;
      std::uint8_t* p = &c.colors[static_cast<std::size_t>(y * 16 + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  return c;
}

}  // namespace

LoopbackPeer::LoopbackPeer(app_core::PartHost& c) : core(c), runtime(c.runtime()), cursor_(make_cursor()) {
  unix_seconds = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  };
  for (const json& p : c.known_peers())
    if (auto s = parse_peer_script(p)) scripts_.push_back(std::move(*s));
  add_session_ops(handlers_);
  add_view_ops(handlers_);
  add_input_ops(handlers_);
  add_display_ops(handlers_);
  add_file_ops(handlers_);
  add_terminal_ops(handlers_);
  add_forward_ops(handlers_);
  add_screenshot_ops(handlers_);
}

LoopbackPeer::~LoopbackPeer() { stop(); }

std::vector<Op> LoopbackPeer::ops() const {
  std::vector<Op> out{Op::sessionStart, Op::sessionStartWithDisplays};
  for (std::size_t i = 0; i < ui_abi::kOpCount; ++i)
    if (handlers_.async[i] || handlers_.sync[i]) out.push_back(static_cast<Op>(i));
  return out;
}

const PeerScript* LoopbackPeer::script(const std::string& peer_id) const {
  for (const PeerScript& s : scripts_)
    if (s.id == peer_id) return &s;
  return nullptr;
}

std::shared_ptr<Session> LoopbackPeer::find_session(const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

bool LoopbackPeer::session_for(const Call& call, std::shared_ptr<Session>& session) {
  if (handlers_.sessionless[static_cast<std::size_t>(call.op)]) return true;
  session = find_session(call.text("sessionId"));
  if (session) return true;
  JVQ_DEBUG(kTarget, "{}: unknown session {}", call.spec().method,
            session_text(call.text("sessionId")));
  return false;
}

void LoopbackPeer::on_async(Reply reply, Call call) {
  const std::size_t i = static_cast<std::size_t>(call.op);
  std::shared_ptr<Session> session;
  if (!session_for(call, session)) return reply.ok_default();
  try {
    handlers_.async[i](*this, reply, call, session);
  } catch (const std::exception& e) {
    reply.error(e.what());
  }
}

std::expected<Value, std::string> LoopbackPeer::on_sync(Call call) {
  std::shared_ptr<Session> session;
  if (!session_for(call, session)) return core_abi::default_value(call.spec().result);
  return handlers_.sync[static_cast<std::size_t>(call.op)](*this, call, session);
}

void LoopbackPeer::on_stream(std::int64_t port, Call call) {
  auto session = find_session(call.text("sessionId"));
  if (!session) return;  // a stream the control socket may still feed
  auto& conn = *session->conn;
  std::lock_guard lk(conn.mu);
  if (session->closed) return;
  // A window that takes the session over gets the stream; the connection goes on.
  session->stream = port;
  if (call.op == Op::sessionStartWithDisplays) {
    auto shown =
        call.arg<std::vector<std::int32_t>>("displays").value_or(std::vector<std::int32_t>());
    if (!shown.empty()) session->displays.assign(shown.begin(), shown.end());
  }
  if (conn.phase == Phase::Idle)
    conn.start_locked();
  else
    conn.catch_up_locked(*session);
}

const std::uint8_t* LoopbackPeer::frame_pixels(const std::string& session_id,
                                               std::uint64_t display) {
  auto session = find_session(session_id);
  if (!session || display > 64) return nullptr;
  std::shared_ptr<core_frames::FrameSlot> slot;
  {
    std::lock_guard lk(session->conn->mu);
    auto it = session->slots.find(static_cast<int>(display));
    if (it == session->slots.end()) return nullptr;
    slot = it->second;
  }
  return slot->lent_pixels();
}

std::shared_ptr<Session> LoopbackPeer::add_session(const std::string& id,
                                                   const std::string& peer_id, Kind kind) {
  // The same id added again starts over.
  close_session(id);
  std::shared_ptr<Session> session;
  {
    std::lock_guard lk(mu_);
    if (stopped_) return nullptr;
    auto& conn = connections_[{peer_id, kind}];
    if (!conn) conn = std::make_shared<Connection>(*this, peer_id, kind, script(peer_id));
    session = std::make_shared<Session>();
    session->id = id;
    session->id_text = session_text(id);
    session->conn = conn;
    {
      std::lock_guard ck(conn->mu);
      // A connection kept for its terminals connects as a new one would: an insecure
      // peer's warning is asked again.
      if (conn->sessions.empty()) conn->insecure_accepted = false;
      conn->sessions.push_back(session);
    }
    sessions_[id] = session;
  }
  return session;
}

std::optional<std::string> LoopbackPeer::attach_session(const std::string& id,
                                                        const std::string& peer_id, Kind kind,
                                                        std::vector<int> displays) {
  std::lock_guard lk(mu_);
  auto it = connections_.find({peer_id, kind});
  if (it == connections_.end()) return fmt::format("no session with {}", peer_id);
  if (sessions_.count(id)) return "the session id is taken";
  auto session = std::make_shared<Session>();
  session->id = id;
  session->id_text = session_text(id);
  session->conn = it->second;
  session->displays = std::move(displays);
  session->handed_over = true;
  {
    std::lock_guard ck(it->second->mu);
    if (it->second->phase != Phase::Connected)
      return fmt::format("the connection to {} is not up", peer_id);
    for (int d : session->displays)
      if (d < 0 || d >= static_cast<int>(it->second->displays.size()))
        return fmt::format("no display {}", d);
    it->second->sessions.push_back(session);
  }
  sessions_[id] = session;
  return std::nullopt;
}

void LoopbackPeer::close_session(const std::string& id) {
  std::shared_ptr<Session> session;
  std::shared_ptr<Connection> emptied;
  bool keep = false;  // the emptied connection stays for its persistent terminals
  {
    std::lock_guard lk(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    session = it->second;
    sessions_.erase(it);
    auto& conn = *session->conn;
    std::lock_guard ck(conn.mu);
    std::erase(conn.sessions, session);
    if (conn.sessions.empty()) {
      emptied = session->conn;
      keep = !stopped_ && conn.kind == Kind::Terminal && conn.terminals->keeps_locked();
      if (!keep) connections_.erase({conn.peer_id, conn.kind});
    }
  }
  std::vector<std::shared_ptr<core_frames::FrameSlot>> slots;
  std::vector<std::shared_ptr<core_frames::TextureTarget>> textures;
  {
    auto& conn = *session->conn;
    std::lock_guard ck(conn.mu);
    if (!session->closed && session->stream) {
      core_abi::post_ok(session->stream,
                        Value{ui_abi::Array{Value{std::int32_t{0}}, Value{std::string("close")}}});
      core_abi::post_end(session->stream);
    }
    session->closed = true;
    for (auto& [d, s] : session->slots) slots.push_back(s);
    for (auto& [d, t] : session->pixel_textures) textures.push_back(t);
    for (auto& [d, t] : session->gpu_textures) textures.push_back(t);
    if (emptied) {
      emptied->set_phase_locked(Phase::Refused);
      ++emptied->generation;
      emptied->stop_services_locked(keep);
      if (keep) emptied->terminals->keep_locked(emptied->generation);
    }
  }
  // Frames announced and never given back are freed here, on the window's thread, after
  // any draw into them ended; no texture is drawn into after this.
  for (auto& s : slots) s->close();
  for (auto& t : textures) t->set(0);
  if (emptied) boost::asio::post(emptied->strand, [emptied] { emptied->frame_timer.cancel(); });
}

void LoopbackPeer::end_kept_terminals(const std::shared_ptr<Connection>& conn,
                                      std::uint64_t generation) {
  std::lock_guard lk(mu_);
  std::lock_guard ck(conn->mu);
  if (conn->generation != generation || !conn->sessions.empty()) return;
  JVQ_INFO(kTarget, "the terminals kept for {} end", conn->peer_id);
  auto it = connections_.find({conn->peer_id, conn->kind});
  if (it != connections_.end() && it->second == conn) connections_.erase(it);
  ++conn->generation;
  conn->stop_services_locked(false);
}

std::size_t LoopbackPeer::sessions_count(const std::string& peer_id, Kind kind) {
  std::lock_guard lk(mu_);
  auto it = connections_.find({peer_id, kind});
  if (it == connections_.end()) return 0;
  std::lock_guard ck(it->second->mu);
  return it->second->sessions.size();
}

std::shared_ptr<PeerSettings> LoopbackPeer::settings(const std::string& peer_id) {
  return core.peer_store().settings(peer_id);
}

void LoopbackPeer::store_settings(const std::string& peer_id) { core.peer_store().store(peer_id); }

bool LoopbackPeer::is_trusted(const std::string& peer_id) {
  std::lock_guard lk(settings_mu_);
  return trusted_.count(peer_id) != 0;
}

void LoopbackPeer::trust(const std::string& peer_id) {
  std::lock_guard lk(settings_mu_);
  trusted_.insert(peer_id);
}

// {"cmd": "loopback", "peer": ID, "fault": F}: what a peer does to its connections now.
// F is "drop" (the connection breaks; a reconnect brings it back), "restarting", "relay-hint",
// "no-frames" and "frames" (frames stop and go on), "frame-interval" with "interval_ms",
// "offline" (the connection breaks and connecting again finds the peer offline) and
// "online", "keyboard-off" and "keyboard-on" (the keyboard permission withdrawn and granted
// again). Every reply counts the input calls refused while the keyboard was off.
std::optional<json> LoopbackPeer::on_control(std::string_view cmd, const json& doc) {
  if (cmd != "loopback") return std::nullopt;
  auto text = [&](const char* name) -> std::string {
    auto it = doc.find(name);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string peer_id = text("peer"), fault = text("fault");
  static constexpr std::string_view kFaults[] = {"drop",      "restarting", "relay-hint",
                                                 "no-frames", "frames",     "frame-interval",
                                                 "offline",   "online",     "keyboard-off",
                                                 "keyboard-on"};
  if (std::find(std::begin(kFaults), std::end(kFaults), fault) == std::end(kFaults))
    return json{{"error", fmt::format("unknown fault \"{}\"", fault)}};
  int interval = 0;
  if (fault == "frame-interval") {
    auto it = doc.find("interval_ms");
    if (it == doc.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > 60'000)
      return json{{"error", "\"interval_ms\" is not a count of milliseconds up to 60000"}};
    interval = it->get<int>();
  }
  std::vector<std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lk(mu_);
    for (auto& [key, c] : connections_)
      if (key.first == peer_id) conns.push_back(c);
  }
  if (conns.empty()) return json{{"error", fmt::format("no connection to \"{}\"", peer_id)}};
  std::uint64_t refused = 0;
  for (auto& c : conns) {
    std::lock_guard ck(c->mu);
    refused += c->refused_input;
    if (fault == "offline" || fault == "online") c->offline = fault == "offline";
    if (fault == "keyboard-off" || fault == "keyboard-on") {
      c->keyboard_off = fault == "keyboard-off";
      c->emit_locked(json{{"name", "permission"}, {"keyboard", c->keyboard_off ? "false" : "true"}});
    } else if (fault == "no-frames") {
      c->frames_paused = true;
    } else if (fault == "frames") {
      c->frames_paused = false;
      c->schedule_frames_locked(std::chrono::milliseconds(0));
    } else if (fault == "frame-interval") {
      c->frame_interval_ms = interval;
      c->schedule_frames_locked(std::chrono::milliseconds(0));
    } else if (fault != "online" && c->phase == Phase::Connected) {
      if (fault == "drop" || fault == "offline") {
        c->drop_locked("Connection reset by peer");
      } else {
        c->set_phase_locked(fault == "restarting" ? Phase::Dropped : Phase::Failed);
        ++c->generation;
        c->stop_services_locked(true);
        c->emit_locked(json{
            {"name", "msgbox"},
            {"type", fault},
            {"title", fault == "restarting" ? "Restarting remote device" : "Connection Error"},
            {"text", fault == "restarting" ? "remote_restarting_tip" : "Connection reset by peer"},
            {"link", ""}});
      }
    }
  }
  return json{{"ok", true}, {"connections", conns.size()}, {"refused_input", refused}};
}

// Everything bound to the runtime (timers, strands, sockets) goes before the runtime
// does: what a pending task still holds is destroyed with the runtime's queues.
void LoopbackPeer::stop() {
  std::map<std::string, std::shared_ptr<Session>> sessions;
  std::map<std::pair<std::string, Kind>, std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lk(mu_);
    if (stopped_) return;
    stopped_ = true;
    sessions.swap(sessions_);
    conns.swap(connections_);
  }
  for (auto& [key, c] : conns) {
    std::lock_guard ck(c->mu);
    c->set_phase_locked(Phase::Refused);
    ++c->generation;
    c->stop_services_locked(false);
    c->sessions.clear();
  }
  // Work on the blocking pool holds its connection, whose strand and timer must go
  // before the runtime.
  for (auto& [key, c] : conns) {
    c->wait_pool_idle();
    c->forwards->wait_closed();
  }
}

std::unique_ptr<Component> make_loopback_peer(app_core::PartHost& host) {
  return std::make_unique<LoopbackPeer>(host);
}

}  // namespace core_standin::loopback
