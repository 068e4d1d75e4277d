#pragma once
// The loopback peer's state: one connection per (peer ID, session kind), the session ids
// (windows) attached to it, and the per-peer settings. Lock order: the peer's registry
// lock, then a connection's lock, then a peer's settings lock; frames are drawn and file
// jobs run without any of them.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_core/component.hpp"
#include "app_core/peer_store.hpp"
#include "core_frames/frame_slot.hpp"
#include "core_frames/pattern.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "loopback/loopback.hpp"

namespace core_standin::loopback {

using core_abi::Call;
using nlohmann::json;
using ui_abi::Op;
using ui_abi::Value;

// The session kinds in the order of the UI's enumeration.
enum class Kind : std::int32_t {
  Desktop = 0,
  FileTransfer = 1,
  PortForward = 2,
  Rdp = 3,
  ViewCamera = 4,
  Terminal = 5
};

struct DisplaySpec {
  int x = 0, y = 0, width = 1280, height = 720;
  bool is_virtual = false;
};

// The cursor image every session gets.
struct CursorImage {
  std::string id;
  std::int32_t hotx = 0, hoty = 0, width = 0, height = 0;
  std::vector<std::uint8_t> colors;
};
// The shape of the "cursors" scenario at a step: a framed square of its own size and colour.
CursorImage cycling_cursor(int step);

// What the scenario says about one peer.
struct PeerScript {
  std::string id;
  bool online = true;
  std::string password;     // empty: none asked
  std::string totp_secret;  // Base32; empty: no two-factor code
  bool trusted_devices = true;
  bool insecure = false;
  std::string platform = "Linux", version = "1.4.1", username = "loopback", hostname = "loopback";
  std::vector<DisplaySpec> displays{DisplaySpec{}};
  std::vector<std::string> keyboard_modes{"legacy", "map", "translate"};
  std::filesystem::path files;  // the peer's "/"; empty: no files
  std::string shell;            // the terminals' shell; empty: /bin/sh
  // How long a "terminal-persistent" peer keeps its terminals running once the last window
  // of the connection closed (a window opened meanwhile takes them back).
  int terminal_keep_ms = 300'000;
  int frame_interval_ms = 40;
  // Cursor shapes the peer cycles through (0: its one arrow), one every interval.
  int cursors = 0;
  int cursor_interval_ms = 500;
  int file_pace_ms = 0;        // a pause after each piece a transfer copies (a slow peer)
  int resolution_delay_ms = 0;  // how long the peer takes to switch to a resolution asked for
  bool half_size = false;      // frames of half the reported width and height
  bool static_frames = false;  // the picture is drawn once and lent again unchanged
  bool screenshot = true;
  // false: the peer's version is the last before several UI sessions per connection
  // ("1.2.3"), whatever the script says, so no display opens in a window of its own.
  bool multi_ui_session = true;
  std::string audit_server;
  // What the peer tells of itself beyond its platform: its secure attention sequence
  // (Ctrl+Alt+Del), the "features" and "platform_additions" objects of its information
  // (members over the defaults) and the permissions it grants (name -> bool, over all granted).
  bool sas_enabled = false;
  json features = json::object(), platform_additions = json::object(), permissions = json::object();
  // The answer to sessionAlternativeCodecs, as given ("codecs": any object of flags).
  json codecs = json{{"vp8", true}, {"av1", false}, {"h264", true}, {"h265", false}};
  // Faults.
  bool no_frames = false;
  int drop_after_frames = 0;   // the connection drops after this many frames (0: never)
  bool relay_hint = false;     // a direct connection fails with the relay hint
  bool hostile_names = false;  // listings and jobs carry names that lead elsewhere
};
[[nodiscard]] jvq_common::Result<PeerScript> parse_peer_script(const json& peer);

enum class Phase {
  Idle,
  Insecure,
  Password,
  TwoFactor,
  SessionChoice,
  Connected,
  Failed,
  Dropped,
  Refused
};

class Connection;
class LoopbackPeer;

// One window's session id attached to a connection. Fields after `conn` are guarded by
// the connection's lock.
struct Session {
  std::string id;  // the 16 bytes
  std::string id_text;
  std::shared_ptr<Connection> conn;
  std::vector<int> displays;  // shown; empty: the first one
  std::int64_t stream = 0;
  bool closed = false;
  bool handed_over = false;  // attached to a connection another window made
  bool recording = false;
  std::map<int, std::shared_ptr<core_frames::FrameSlot>> slots;
  std::map<int, std::shared_ptr<core_frames::TextureTarget>> pixel_textures, gpu_textures;
  std::map<int, bool> texture_announced;  // display -> the GPU flag last sent
  std::map<std::string, std::string> ui_options;
  struct Shot {
    std::vector<std::uint8_t> bgra;
    int width = 0, height = 0;
  };
  std::optional<Shot> screenshot;

  std::shared_ptr<core_frames::FrameSlot> slot(int display);
};

// The peer's files, terminals and forwards of one connection (their own files).
struct FileService;
struct TerminalService;
struct ForwardService;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(LoopbackPeer& owner, std::string peer_id, Kind kind, const PeerScript* script);
  ~Connection();

  LoopbackPeer& owner;
  const std::string peer_id;
  const Kind kind;
  const PeerScript* const script;  // null: no such peer
  boost::asio::strand<jvq_common::Runtime::Executor> strand;

  std::mutex mu;  // guards what follows
  std::vector<std::shared_ptr<Session>> sessions;
  Phase phase = Phase::Idle;
  std::uint64_t generation = 0;  // a new one per (re)connect; older timers do nothing
  bool force_relay = false;
  bool insecure_accepted = false;
  bool relay_hint_shown = false;
  std::string offered_password;   // given with the session, tried once
  bool token_authorized = false;  // the session came with the token of a connection up
  std::string conn_session_id, conn_token;
  std::string audit_guid, last_note;
  std::vector<DisplaySpec> displays;
  std::optional<std::pair<int, int>> pointer;  // in the peer's desktop coordinates
  std::string typed;
  std::uint64_t frames = 0;       // pictures drawn (the counter they show)
  std::uint64_t frames_sent = 0;  // rgba items sent, over every reconnect
  bool frames_paused = false;
  // "keyboard-off": the permission withdrawn; input calls are refused and counted.
  bool keyboard_off = false;
  std::uint64_t refused_input = 0;
  int frame_interval_ms = 40;
  bool voice_call = false;
  bool dropped_once = false;
  json prompt;  // the message box the script waits on, for windows that start later
  bool offline = false;  // the peer went away: connecting reports it offline
  std::vector<int> virtual_displays;  // numbered virtual displays plugged in
  boost::asio::steady_timer frame_timer;
  std::uint64_t frame_loop = 0;
  // Cycling cursor shapes: the step shown, the ids already sent, and the last two shapes,
  // which are all the core keeps for sessionGetCursorShape.
  boost::asio::steady_timer cursor_timer;
  std::uint64_t cursor_loop = 0;
  int cursor_step = 0;
  std::set<std::string> cursors_sent;
  std::deque<CursorImage> cursors_kept;
  void schedule_cursors_locked();

  // Work on the blocking pool, counted so that the peer's stop can wait for it.
  void run_on_pool(std::function<void()> work);
  void wait_pool_idle();
  std::mutex pool_mu;  // its own, taken under none other
  std::condition_variable pool_cv;
  int pool_running = 0;

  std::unique_ptr<FileService> files;
  std::unique_ptr<TerminalService> terminals;
  std::unique_ptr<ForwardService> forwards;

  // Sends an event (a JSON object) to every started session, or to one.
  void emit_locked(const json& event);
  void emit_to_locked(const Session& session, const json& event);
  void post_locked(const Session& session, Value item);
  // Changes the phase; a connection that comes up or goes down tells the peer store, and
  // one that comes up stores what the peer said about itself.
  void set_phase_locked(Phase next);
  bool counted_connected = false;
  // The connect script; from the strand.
  void start_locked();
  void connect_step(std::uint64_t generation);
  void ask_login_locked();
  bool password_matches(const std::string& candidate) const;
  void catch_up_locked(const Session& session);
  void after_password_locked();
  void logged_in_locked();
  void drop_locked(const std::string& text);
  void stop_services_locked(bool keep_terminals);
  json peer_info_locked() const;
  json displays_json_locked() const;
  json switch_display_locked(int display) const;
  void send_display_init_locked(const Session& session);
  // Frames.
  void schedule_frames_locked(std::chrono::milliseconds delay);
  void wake_frames();
  void produce_frames();
  // Strand only: the buffer each slot was last drawn into, for pictures drawn once.
  std::map<const core_frames::FrameSlot*, std::pair<const std::uint8_t*, std::size_t>> drawn;
  std::vector<std::uint8_t> scratch;  // strand only: frames drawn into textures
  bool shows_pictures() const { return kind == Kind::Desktop || kind == Kind::ViewCamera; }
};


// Handlers by operation: async ones answer through their reply; sync ones return.
using AsyncHandler =
    std::function<void(LoopbackPeer&, Reply&, const Call&, const std::shared_ptr<Session>&)>;
using SyncHandler = std::function<std::expected<Value, std::string>(
    LoopbackPeer&, const Call&, const std::shared_ptr<Session>&)>;
struct Handlers {
  std::array<AsyncHandler, ui_abi::kOpCount> async{};
  std::array<SyncHandler, ui_abi::kOpCount> sync{};
  // Operations that take no session of an existing window (the handler gets null).
  std::array<bool, ui_abi::kOpCount> sessionless{};
};
void add_session_ops(Handlers& h);
void add_view_ops(Handlers& h);
void add_input_ops(Handlers& h);
void add_display_ops(Handlers& h);
void add_file_ops(Handlers& h);
void add_terminal_ops(Handlers& h);
void add_forward_ops(Handlers& h);
void add_screenshot_ops(Handlers& h);

// The picture of one display: its label, and the crosshair where the pointer is on it (in
// the frame's pixels, which are half the display's with `half`).
core_frames::PatternState picture_of(core_frames::PatternState base, const DisplaySpec& spec,
                                     int display, std::optional<std::pair<int, int>> pointer,
                                     bool half);

class LoopbackPeer : public Component {
 public:
  explicit LoopbackPeer(app_core::PartHost& host);
  ~LoopbackPeer() override;

  std::vector<Op> ops() const override;
  void on_async(Reply reply, Call call) override;
  std::expected<Value, std::string> on_sync(Call call) override;
  void on_stream(std::int64_t port, Call call) override;
  const std::uint8_t* frame_pixels(const std::string& session_id, std::uint64_t display) override;
  std::optional<json> on_control(std::string_view cmd, const json& doc) override;
  void stop() override;

  app_core::PartHost& core;
  jvq_common::Runtime& runtime;

  const PeerScript* script(const std::string& peer_id) const;
  std::shared_ptr<Session> find_session(const std::string& id);
  // Creates the session of a new window, on the peer's connection of that kind (made
  // when there is none).
  std::shared_ptr<Session> add_session(const std::string& id, const std::string& peer_id,
                                       Kind kind);
  // Attaches a window's session id to an existing connection; the failure text.
  std::optional<std::string> attach_session(const std::string& id, const std::string& peer_id,
                                            Kind kind, std::vector<int> displays);
  // Detaches the session: its stream gets "close" and ends, its frames are freed. The last
  // session of a persistent peer's terminal connection leaves the connection kept with its
  // terminals for the script's keep time.
  void close_session(const std::string& id);
  // The keep time is over: unless a session took the connection back (its generation is no
  // longer `generation`), its terminals end and the connection goes.
  void end_kept_terminals(const std::shared_ptr<Connection>& conn, std::uint64_t generation);
  std::size_t sessions_count(const std::string& peer_id, Kind kind);

  std::shared_ptr<PeerSettings> settings(const std::string& peer_id);
  // Writes the peer's settings to its file, on the blocking pool, newest first wins.
  void store_settings(const std::string& peer_id);
  bool is_trusted(const std::string& peer_id);
  void trust(const std::string& peer_id);
  const CursorImage& cursor() const { return cursor_; }
  // Whether `token` is the token of a connection to the peer that is up.
  bool token_known(const std::string& peer_id, const std::string& token);
  void set_current_session(const std::string& id);

  // Time source of the two-factor check (tests set it).
  std::function<std::uint64_t()> unix_seconds;

 private:
  // The call's session (null for operations that take none); false, logged, when the
  // window's session is unknown.
  bool session_for(const Call& call, std::shared_ptr<Session>& session);

  Handlers handlers_;
  std::vector<PeerScript> scripts_;
  CursorImage cursor_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::map<std::pair<std::string, Kind>, std::shared_ptr<Connection>> connections_;
  // The trusted peers have a lock of their own, last in the lock order: the connect
  // script asks for them under a connection's lock.
  std::mutex settings_mu_;
  std::set<std::string> trusted_;
  std::string current_session_;
  bool stopped_ = false;
};

// Argument helpers (the table gives the names).
inline std::int64_t int_arg(const Call& call, std::string_view name) { return call.integer(name); }
inline bool bool_arg(const Call& call, std::string_view name) { return call.boolean(name); }

// Event objects as texts; every value a text, as the UI reads them.
Value event_item(const json& event);
// Compares two secrets without an early exit (their lengths aside).
bool secret_equal(std::string_view a, std::string_view b);
std::string session_text(const std::string& id);

}  // namespace core_standin::loopback
