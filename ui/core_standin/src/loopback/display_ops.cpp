// Session displays: which ones a window shows, resolutions and virtual displays (each
// change sent again as "switch_display" and "sync_peer_info"), the frame hand-over and
// the texture registrations, the cursor image and recording.
#include <fmt/format.h>

#include <algorithm>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "loopback/peer.hpp"

namespace core_standin::loopback {

namespace {

using SessionPtr = const std::shared_ptr<Session>&;

// Highest number a virtual display can carry, and so also the most that can be plugged in at once:
// index 4 is accepted, index 5 is answered with an error.
constexpr int kVirtualDisplays = 4;

// The index comes in as 64 bits and is checked before it is narrowed to int, so a negative or huge
// value cannot wrap onto a real display. With two displays 0 and 1 pass, -1 and 2 do not. The
// caller holds the connection's lock, because the list can change under it.
bool valid_display(const Connection& c, std::int64_t d) {
  return d >= 0 && d < static_cast<std::int64_t>(c.displays.size());
}

// The list travels as JSON text inside the JSON event, so the receiver parses "displays" a second
// time.
void sync_displays_locked(Connection& c) {
  c.emit_locked(json{{"name", "sync_peer_info"}, {"displays", c.displays_json_locked().dump()}});
}

// Plugs the numbered virtual display in or out; the list of displays follows.
void set_virtual_locked(Connection& c, int number, bool on) {
  auto it = std::find(c.virtual_displays.begin(), c.virtual_displays.end(), number);
  // Nothing to do when the display is already in the asked state. This keeps each number in the
  // list once and makes sure the erase below has an element to remove.
  if (on == (it != c.virtual_displays.end())) return;
  if (on)
    c.virtual_displays.push_back(number);
  else
    c.virtual_displays.erase(it);
  // Sorted so that back() is the highest number, which the counting driver below unplugs first.
  std::sort(c.virtual_displays.begin(), c.virtual_displays.end());
  // The virtual entries are rebuilt after the real ones, so plugging never moves a real display's
  // index. With one real display 1920 wide at x 0 and numbers 1 and 3 plugged in, those two become
  // displays 1 and 2, at x 1920 and 3200. The rebuilt entries start again at 1280x720.
  std::erase_if(c.displays, [](const DisplaySpec& d) { return d.is_virtual; });
  int x = 0;
  for (const auto& d : c.displays) x = std::max(x, d.x + d.width);
  for (std::size_t i = 0; i < c.virtual_displays.size(); ++i) {
    c.displays.push_back(DisplaySpec{x, 0, 1280, 720, true});
    x += 1280;
  }
}

// The frame slot of a display, when the session has one.
std::shared_ptr<core_frames::FrameSlot> slot_of(Session& s, std::int64_t d) {
  // The lock covers only the lookup. The returned pointer shares ownership, so the caller can use
  // the slot afterwards even if the session drops its entry.
  std::lock_guard lk(s.conn->mu);
  auto it = s.slots.find(static_cast<int>(d));
  return it == s.slots.end() ? nullptr : it->second;
}

// Makes the handler for both texture ops, which differ only in the map they register into. Pointer
// 0 takes the texture away.
SyncHandler register_texture(bool gpu) {
  return [gpu](LoopbackPeer&, const Call& call, SessionPtr s) -> std::expected<Value, std::string> {
    const std::int64_t d = int_arg(call, "display");
    const auto ptr = static_cast<std::uintptr_t>(int_arg(call, "ptr"));
    std::shared_ptr<core_frames::TextureTarget> target;
    {
      std::lock_guard lk(s->conn->mu);
      if (!valid_display(*s->conn, d)) return Value{};
      // The first registration creates the target; later ones keep the object and only exchange
      // the pointer in it.
      auto& slot = (gpu ? s->gpu_textures : s->pixel_textures)[static_cast<int>(d)];
      if (!slot) slot = std::make_shared<core_frames::TextureTarget>();
      target = slot;
      if (!ptr) s->texture_announced.erase(static_cast<int>(d));
    }
    // Outside the lock: this waits for a draw into the old texture to end.
    target->set(ptr);
    if (ptr) s->conn->wake_frames();
    return Value{};
  };
}

// The caller holds the lock and has checked the index and the size. Both events are built after
// the new size is stored, so both report it.
void change_resolution_locked(Connection& c, std::int64_t d, std::int64_t w, std::int64_t h) {
  auto& spec = c.displays[static_cast<std::size_t>(d)];
  spec.width = static_cast<int>(w);
  spec.height = static_cast<int>(h);
  c.emit_locked(c.switch_display_locked(static_cast<int>(d)));
  sync_displays_locked(c);
}

}  // namespace

void add_display_ops(Handlers& h) {
  // The tables are indexed by the numeric value of the op. An asynchronous handler answers through
  // its Reply, a synchronous one by its return value.
  auto async = [&](Op op, AsyncHandler f) { h.async[static_cast<std::size_t>(op)] = std::move(f); };
  auto sync = [&](Op op, SyncHandler f) { h.sync[static_cast<std::size_t>(op)] = std::move(f); };

  async(Op::sessionSwitchDisplay, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    Connection& c = *s->conn;
    std::lock_guard lk(c.mu);
    // Unknown and repeated displays are dropped and the order of first mention is kept: with two
    // displays {1, 5, 1, 0} becomes {1, 0}. A missing "value" counts as an empty list.
    std::vector<int> shown;
    for (std::int32_t d :
         call.arg<std::vector<std::int32_t>>("value").value_or(std::vector<std::int32_t>()))
      if (valid_display(c, d) && std::find(shown.begin(), shown.end(), d) == shown.end())
        shown.push_back(d);
    // Returns before the session is touched, so a refused choice leaves the displays shown so far
    // as they were.
    if (shown.empty()) return reply.error("no such display");
    s->displays = shown;
    // Only a single display has one geometry to announce, and only the session that switched is
    // told.
    if (shown.size() == 1 && c.phase == Phase::Connected)
      c.emit_to_locked(*s, c.switch_display_locked(shown[0]));
    c.schedule_frames_locked(std::chrono::milliseconds(0));
    reply.ok_default();
  });
  async(Op::sessionSetSize,
        [](LoopbackPeer&, Reply& reply, const Call&, SessionPtr) { reply.ok_default(); });
  async(Op::sessionChangeResolution, [](LoopbackPeer&, Reply&, const Call& call, SessionPtr s) {
    Connection& c = *s->conn;
    const std::int64_t d = int_arg(call, "display"), w = int_arg(call, "width"),
                       hgt = int_arg(call, "height");
    std::lock_guard lk(c.mu);
    // A zero or absurd size is ignored, as a peer ignores a mode it cannot set.
    if (!valid_display(c, d) || w < 16 || hgt < 16 || w > 8192 || hgt > 8192) {
      JVQ_DEBUG(kTarget, "resolution {}x{} of display {} ignored", w, hgt, d);
      return;
    }
    const int delay = c.script ? c.script->resolution_delay_ms : 0;
    if (delay == 0) return change_resolution_locked(c, d, w, hgt);
    // A slow peer: the new mode shows later, unless the connection went meanwhile.
    auto timer = std::make_shared<boost::asio::steady_timer>(c.strand);
    // The handler holds the timer itself, which keeps it alive until it fires, and the connection
    // as well. Both checks are repeated then, since a virtual display may have been unplugged
    // during the delay and the index would point past the list.
    timer->expires_after(std::chrono::milliseconds(delay));
    timer->async_wait([timer, conn = s->conn, d, w, hgt](const boost::system::error_code& e) {
      if (e) return;
      std::lock_guard later(conn->mu);
      if (conn->phase == Phase::Connected && valid_display(*conn, d))
        change_resolution_locked(*conn, d, w, hgt);
    });
  });
  async(Op::sessionToggleVirtualDisplay,
        [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
          Connection& c = *s->conn;
          const std::int64_t index = int_arg(call, "index");
          const bool on = bool_arg(call, "on");
          std::lock_guard lk(c.mu);
          // Index -1 with "on" unset unplugs everything; with "on" set it falls through to the
          // error below. The loop runs over a copy because each call erases from the list.
          if (index == -1 && !on) {
            for (int n : std::vector<int>(c.virtual_displays)) set_virtual_locked(c, n, false);
          } else if (index == 0) {
            // The counting driver: one more or one fewer.
            if (on && static_cast<int>(c.virtual_displays.size()) < kVirtualDisplays) {
              // Takes the lowest free number: with 1 and 3 plugged in that is 2. Fewer than four
              // are in use here, so the search ends at 4 at the latest.
              int n = 1;
              while (std::find(c.virtual_displays.begin(), c.virtual_displays.end(), n) !=
                     c.virtual_displays.end())
                ++n;
              set_virtual_locked(c, n, true);
            } else if (!on && !c.virtual_displays.empty()) {
              set_virtual_locked(c, c.virtual_displays.back(), false);
            }
          } else if (index >= 1 && index <= kVirtualDisplays) {
            set_virtual_locked(c, static_cast<int>(index), on);
          } else {
            return reply.error(fmt::format("no virtual display {}", index));
          }
          // The list may have become shorter, so indexes past its end are taken out of each
          // session. This can leave a session showing no display.
          for (auto& other : c.sessions)
            std::erase_if(other->displays, [&](int d) { return !valid_display(c, d); });
          // Both events go out even when nothing changed, for example when a fifth display was
          // asked for.
          sync_displays_locked(c);
          c.emit_locked(json{{"name", "sync_platform_additions"},
                             {"platform_additions",
                              json{{"corvella_virtual_displays", c.virtual_displays}}.dump()}});
          reply.ok_default();
        });
  async(Op::sessionRequestNewDisplayInitMsgs,
        [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
          Connection& c = *s->conn;
          std::lock_guard lk(c.mu);
          const std::int64_t d = int_arg(call, "display");
          // An unknown display or a peer that is not connected still gets the plain answer below,
          // just without events.
          if (c.phase == Phase::Connected && valid_display(c, d)) {
            c.emit_to_locked(*s, c.switch_display_locked(static_cast<int>(d)));
            c.send_display_init_locked(*s);
            c.schedule_frames_locked(std::chrono::milliseconds(0));
          }
          reply.ok_default();
        });

  // The hand-over answers from the frame store at once and never fails: a display
  // without a frame is 0 bytes, and giving back nothing does nothing.
  sync(Op::sessionGetRgbaSize,
       [](LoopbackPeer&, const Call& call, SessionPtr s) -> std::expected<Value, std::string> {
         auto slot = slot_of(*s, int_arg(call, "display"));
         return Value{static_cast<std::int64_t>(slot ? slot->lent_size() : 0)};
       });
  sync(Op::sessionNextRgba,
       [](LoopbackPeer&, const Call& call, SessionPtr s) -> std::expected<Value, std::string> {
         auto slot = slot_of(*s, int_arg(call, "display"));
         // slot_of has already let go of the lock; it is taken again only when a frame was really
         // given back.
         if (slot && slot->release()) {
           std::lock_guard lk(s->conn->mu);
           // A peer that sends as fast as the UI takes frames goes on at once.
           if (s->conn->frame_interval_ms == 0) s->conn->wake_frames();
         }
         return Value{};
       });
  sync(Op::sessionRegisterPixelbufferTexture, register_texture(false));
  sync(Op::sessionRegisterGpuTexture, register_texture(true));

  async(Op::sessionGetCursorShape, [](LoopbackPeer& peer, Reply& reply, const Call& call,
                                      SessionPtr s) {
    // Starts from the peer's current cursor, which can therefore be asked for even when it is not
    // among the kept shapes. A kept shape with the asked id replaces it; an id that matches
    // neither gets an empty value, not an error.
    CursorImage c = peer.cursor();
    if (s && s->conn) {
      std::lock_guard lk(s->conn->mu);
      for (const CursorImage& kept : s->conn->cursors_kept)
        if (kept.id == call.text("id")) c = kept;
    }
    if (call.text("id") != c.id) return reply.ok(Value{});
    // The fields are read by position. The image is a copy by now, so the answer is built without
    // the lock.
    reply.ok(Value{ui_abi::Array{Value{c.hotx}, Value{c.hoty}, Value{c.width}, Value{c.height},
                                 Value{ui_abi::TypedData::copy_of(UiTypedData_kUint8, c.colors)}}});
  });
  async(Op::sessionRecordScreen, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    // Recording is only a flag and an event here; the event carries the state as text, not as a
    // JSON boolean.
    std::lock_guard lk(s->conn->mu);
    s->recording = bool_arg(call, "start");
    s->conn->emit_to_locked(
        *s, json{{"name", "record_status"}, {"start", s->recording ? "true" : "false"}});
    reply.ok_default();
  });
  sync(Op::sessionGetIsRecording,
       [](LoopbackPeer&, const Call&, SessionPtr s) -> std::expected<Value, std::string> {
         std::lock_guard lk(s->conn->mu);
         return Value{s->recording};
       });
}

}  // namespace core_standin::loopback
