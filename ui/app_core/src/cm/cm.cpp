#include "cm/cm.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app_core/part_host.hpp"
#include "app_state/app_state.hpp"
#include "ipc/auth.hpp"
#include "ipc/connection.hpp"
#include "ipc/listener.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace app_core::cm {

namespace asio = boost::asio;
using core_abi::Call;
using ui_abi::Op;
using ui_abi::Value;

nlohmann::ordered_json client_json(const Client& c) {
  const ipc::LoginNotice& n = c.notice;
  return nlohmann::ordered_json{{"id", n.id},
                                {"authorized", n.authorized},
                                {"is_file_transfer", n.is_file_transfer},
                                {"is_view_camera", n.is_view_camera},
                                {"is_terminal", n.is_terminal},
                                {"port_forward", n.port_forward},
                                {"name", n.name},
                                {"avatar", n.avatar},
                                {"peer_id", n.peer_id},
                                {"keyboard", n.keyboard},
                                {"clipboard", n.clipboard},
                                {"audio", n.audio},
                                {"file", n.file},
                                {"restart", n.restart},
                                {"recording", n.recording},
                                {"block_input", n.block_input},
                                {"privacy_mode", n.privacy_mode},
                                {"disconnected", c.disconnected},
                                {"from_switch", n.from_switch},
                                {"in_voice_call", c.in_voice_call},
                                {"incoming_voice_call", c.incoming_voice_call}};
}

namespace {

// A frame begun and then left unfinished this long drops its connection.
constexpr std::chrono::milliseconds kCmPartialFrameTimeout{30000};
// The kinds of a connection's file log, each the member of the event that carries it.
constexpr std::string_view kFileLogKeys[] = {"transfer", "remove", "create_dir", "rename"};
// After an accept failure other than a passing one, before the next try.
constexpr std::chrono::milliseconds kCmAcceptPause{200};

// One connection on the channel. Its socket's executor is its strand: the reader, the
// writer and every close run there.
class Link : public std::enable_shared_from_this<Link> {
 public:
  explicit Link(ipc::IpcConnection conn) : conn_(std::move(conn)) {}

  asio::any_io_executor strand() { return conn_.socket().get_executor(); }
  ipc::IpcConnection& conn() { return conn_; }

  // Queues a message in order; with `then_close` the connection closes once it is out.
  void send(ipc::Data message, bool then_close = false) {
    asio::post(strand(), [self = shared_from_this(), m = std::move(message), then_close]() mutable {
      self->outbox_.push_back(std::move(m));
      self->close_after_ = self->close_after_ || then_close;
      if (self->writing_) return;
      self->writing_ = true;
      asio::co_spawn(self->strand(), self->drain(), asio::detached);
    });
  }
  void close() {
    asio::post(strand(), [self = shared_from_this()] { self->conn_.close(); });
  }

 private:
  asio::awaitable<void> drain() {
    auto self = shared_from_this();
    while (!outbox_.empty()) {
      ipc::Data m = std::move(outbox_.front());
      outbox_.pop_front();
      if (auto sent = co_await conn_.send(m); !sent) {
        outbox_.clear();
        close_after_ = true;
      }
    }
    writing_ = false;
    if (close_after_) conn_.close();
  }

  ipc::IpcConnection conn_;
  std::deque<ipc::Data> outbox_;
  bool writing_ = false;
  bool close_after_ = false;
};

struct Entry {
  Client client;
  std::shared_ptr<Link> link;  // null once the connection has ended
  bool closing = false;        // ended by the local user
};

std::string client_event(const char* name, const Client& c) {
  return nlohmann::json{{"name", name}, {"client", client_json(c).dump()}}.dump();
}

bool* permission_field(ipc::LoginNotice& n, std::string_view name) {
  const std::pair<std::string_view, bool*> fields[] = {{"keyboard", &n.keyboard},
                                                       {"clipboard", &n.clipboard},
                                                       {"audio", &n.audio},
                                                       {"file", &n.file},
                                                       {"restart", &n.restart},
                                                       {"recording", &n.recording},
                                                       {"block_input", &n.block_input},
                                                       {"privacy_mode", &n.privacy_mode}};
  for (auto [field_name, field] : fields)
    if (field_name == name) return field;
  return nullptr;
}

class Hub : public std::enable_shared_from_this<Hub> {
 public:
  Hub(PartHost& core, app_state::AppState* app) : core_(core), app_(app) {}

  void start() {
    asio::co_spawn(asio::make_strand(core_.runtime().executor()), accept_loop(shared_from_this()),
                   asio::detached);
  }

  // Answers once the channel is served (or could not be).
  void when_served(Reply reply) {
    std::unique_lock lk(mu_);
    if (serve_state_ == ServeState::Binding) {
      waiting_.push_back(std::move(reply));
      return;
    }
    auto failure = bind_error_;
    lk.unlock();
    if (failure.empty())
      reply.ok_default();
    else
      reply.error(failure);
  }

  std::string clients_state() {
    std::lock_guard lk(mu_);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& e : clients_) list.push_back(client_json(e->client));
    return list.dump();
  }
  std::size_t count() {
    std::lock_guard lk(mu_);
    return clients_.size();
  }
  double click_time() {
    std::lock_guard lk(mu_);
    return static_cast<double>(click_time_ms_);
  }
  // When a remote user last moved this machine's pointer, as the connections report it.
  double mouse_time() {
    std::lock_guard lk(mu_);
    return static_cast<double>(mouse_time_ms_);
  }
  void set_mouse_time(std::int64_t ms) {
    std::lock_guard lk(mu_);
    mouse_time_ms_ = ms;
  }

  // Runs `f` on the live client `id` under the lock; false when there is none.
  template <class F>
  bool with_live(std::int64_t id, F&& f) {
    std::lock_guard lk(mu_);
    for (auto& e : clients_)
      if (e->client.notice.id == id && e->link) {
        f(*e);
        return true;
      }
    return false;
  }

  void refuse(std::int64_t id) {
    std::lock_guard lk(mu_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it)
      if ((*it)->client.notice.id == id && (*it)->link) {
        (*it)->link->send(ipc::Data{ipc::data::Close{}}, true);
        clients_.erase(it);
        return;
      }
  }
  void remove_ended(std::int64_t id) {
    std::lock_guard lk(mu_);
    std::erase_if(clients_, [id](const auto& e) { return e->client.notice.id == id && !e->link; });
  }

  void push(const std::string& event) {
    {
      std::lock_guard lk(mu_);
      if (stopped_) return;
    }
    core_.push_global("cm", event);
  }

  void stop() {
    std::vector<std::shared_ptr<Link>> links;
    std::shared_ptr<ipc::IpcAcceptor> acceptor;
    std::vector<Reply> waiting;
    {
      std::lock_guard lk(mu_);
      stopped_ = true;
      links.swap(links_);
      acceptor.swap(acceptor_);
      waiting.swap(waiting_);
      clients_.clear();
    }
    for (auto& l : links) l->close();
    if (acceptor)
      asio::post(acceptor->get_executor(), [acceptor] {
        boost::system::error_code ignored;
        acceptor->close(ignored);
      });
    for (auto& r : waiting) r.error("the connection manager stopped");
  }

 private:
  enum class ServeState { Binding, Serving, Failed };

  void finish_bind(std::string error) {
    std::vector<Reply> waiting;
    {
      std::lock_guard lk(mu_);
      serve_state_ = error.empty() ? ServeState::Serving : ServeState::Failed;
      bind_error_ = std::move(error);
      waiting.swap(waiting_);
    }
    for (auto& r : waiting) {
      if (bind_error_.empty())
        r.ok_default();
      else
        r.error(bind_error_);
    }
  }

  static asio::awaitable<void> accept_loop(std::shared_ptr<Hub> self) {
    auto listener = co_await ipc::ipc_bind_listener(kCmPostfix);
    if (!listener) {
      JVQ_ERROR(kTarget, "connection manager cannot serve {}: {}", kCmPostfix,
                listener.error().message);
      self->finish_bind(
          fmt::format("cannot serve the connection manager: {}", listener.error().message));
      co_return;
    }
    auto acceptor = std::make_shared<ipc::IpcAcceptor>(std::move(*listener));
    {
      std::lock_guard lk(self->mu_);
      if (self->stopped_) co_return;
      self->acceptor_ = acceptor;
    }
    self->finish_bind({});
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (;;) {
      auto [ec] = co_await acceptor->async_wait(ipc::IpcAcceptor::wait_read,
                                                asio::as_tuple(asio::use_awaitable));
      if (ec || !acceptor->is_open()) co_return;
      // accept4 so that no child process inherits a connection.
      int fd = ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        const int e = errno;
        if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED) continue;
        JVQ_WARN(kTarget, "connection manager accept failed: errno {}", e);
        pause.expires_after(kCmAcceptPause);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      ipc::UnixSocket socket(asio::make_strand(self->core_.runtime().executor()));
      boost::system::error_code aec;
      socket.assign(asio::local::stream_protocol(), fd, aec);
      if (aec) {
        ::close(fd);
        continue;
      }
      ipc::IpcConnection conn(std::move(socket));
      conn.set_partial_frame_timeout(kCmPartialFrameTimeout);
      if (!ipc::authorize_ipc_peer(conn, kCmPostfix, {})) continue;
      auto link = std::make_shared<Link>(std::move(conn));
      {
        std::lock_guard lk(self->mu_);
        if (self->stopped_) co_return;
        self->links_.push_back(link);
      }
      asio::co_spawn(link->strand(), serve(self, link), asio::detached);
    }
  }

  static asio::awaitable<void> serve(std::shared_ptr<Hub> self, std::shared_ptr<Link> link) {
    std::shared_ptr<Entry> entry;
    for (;;) {
      auto next = co_await link->conn().next();
      if (!next) break;
      if (!*next) continue;  // a frame that does not decode is dropped
      if (!self->on_message(link, entry, std::move(**next))) break;
    }
    self->on_end(link, entry);
  }

  // One message of a connection; false ends the connection.
  bool on_message(const std::shared_ptr<Link>& link, std::shared_ptr<Entry>& entry,
                  ipc::Data message) {
    if (auto* login = std::get_if<ipc::data::Login>(&message)) return on_login(link, entry, *login);
    if (auto* theme = std::get_if<ipc::data::Theme>(&message)) {
      if (app_) app_->theme_from_main(theme->value);
      return true;
    }
    if (auto* lang = std::get_if<ipc::data::Language>(&message)) {
      if (app_) app_->language_from_main(lang->value);
      return true;
    }
    if (std::holds_alternative<ipc::data::Close>(message) ||
        std::holds_alternative<ipc::data::Disconnected>(message))
      return false;
    if (!entry) {
      JVQ_DEBUG(kTarget, "connection manager: {} before a login dropped",
                ipc::data_variant_name(message));
      return true;
    }
    std::string event;
    {
      std::lock_guard lk(mu_);
      Client& c = entry->client;
      if (auto* chat = std::get_if<ipc::data::ChatMessage>(&message)) {
        event = nlohmann::json{{"name", "chat_server_mode"},
                               {"id", std::to_string(c.notice.id)},
                               {"text", chat->value.text}}
                    .dump();
      } else if (auto* click = std::get_if<ipc::data::ClickTime>(&message)) {
        click_time_ms_ = click->value;
      } else if (auto* moved = std::get_if<ipc::data::MouseMoveTime>(&message)) {
        mouse_time_ms_ = moved->value;
      } else if (auto* log = std::get_if<ipc::data::FileTransferLog>(&message)) {
        const auto& [key, text] = log->value;
        // Only the log's own kinds: the key names a member of the event beside its name.
        if (std::ranges::find(kFileLogKeys, key) != std::end(kFileLogKeys))
          event = nlohmann::json{{"name", "cm_file_transfer_log"}, {key, text}}.dump();
        else
          JVQ_DEBUG(kTarget, "connection manager: a file log of an unknown kind dropped");
      } else if (std::holds_alternative<ipc::data::VoiceCallIncoming>(message)) {
        c.incoming_voice_call = true;
        event = client_event("update_voice_call_state", c);
      } else if (std::holds_alternative<ipc::data::StartVoiceCall>(message)) {
        c.in_voice_call = true;
        c.incoming_voice_call = false;
        event = client_event("update_voice_call_state", c);
      } else if (std::holds_alternative<ipc::data::CloseVoiceCall>(message)) {
        c.in_voice_call = false;
        c.incoming_voice_call = false;
        event = client_event("update_voice_call_state", c);
      } else {
        JVQ_DEBUG(kTarget, "connection manager: {} dropped", ipc::data_variant_name(message));
      }
    }
    if (!event.empty()) push(event);
    return true;
  }

  bool on_login(const std::shared_ptr<Link>& link, std::shared_ptr<Entry>& entry,
                const ipc::data::Login& login) {
    std::string event;
    {
      std::lock_guard lk(mu_);
      if (stopped_) return false;
      const std::int32_t id = login.value.id;
      if (entry) {
        if (entry->client.notice.id != id) {
          JVQ_WARN(kTarget,
                   "connection manager: a login for connection {} on connection {} dropped", id,
                   entry->client.notice.id);
          return true;
        }
        const bool authorized = entry->client.notice.authorized;
        entry->client.notice = login.value;
        entry->client.notice.authorized = authorized || login.value.authorized;
      } else {
        for (const auto& e : clients_)
          if (e->client.notice.id == id && e->link) {
            JVQ_WARN(kTarget, "connection manager: a second login for connection {} dropped", id);
            return true;
          }
        // A new connection of the same id replaces an ended one.
        std::erase_if(clients_, [id](const auto& e) { return e->client.notice.id == id; });
        entry = std::make_shared<Entry>();
        entry->client.notice = login.value;
        entry->link = link;
        clients_.push_back(entry);
      }
      event = client_event("add_connection", entry->client);
    }
    push(event);
    return true;
  }

  void on_end(const std::shared_ptr<Link>& link, const std::shared_ptr<Entry>& entry) {
    std::string event;
    {
      std::lock_guard lk(mu_);
      std::erase(links_, link);
      if (!entry) return;
      auto it = std::find(clients_.begin(), clients_.end(), entry);
      if (it == clients_.end()) return;  // already dropped by the local user
      entry->link.reset();
      // A connection the local user accepted keeps its card until they close it.
      const bool remove = entry->closing || !entry->client.notice.authorized;
      if (remove)
        clients_.erase(it);
      else
        entry->client.disconnected = true;
      event = nlohmann::json{{"name", "on_client_remove"},
                             {"id", std::to_string(entry->client.notice.id)},
                             {"close", remove ? "true" : "false"}}
                  .dump();
    }
    push(event);
  }

  PartHost& core_;
  app_state::AppState* app_;
  std::mutex mu_;
  bool stopped_ = false;
  ServeState serve_state_ = ServeState::Binding;
  std::string bind_error_;
  std::vector<Reply> waiting_;
  std::shared_ptr<ipc::IpcAcceptor> acceptor_;
  std::vector<std::shared_ptr<Link>> links_;
  std::vector<std::shared_ptr<Entry>> clients_;
  std::int64_t click_time_ms_ = 0;
  std::int64_t mouse_time_ms_ = 0;
};

class ConnectionManager : public Component {
 public:
  ConnectionManager(PartHost& core, app_state::AppState* app)
      : core_(core), hub_(std::make_shared<Hub>(core, app)) {
    if (core.role() == ProcessRole::ConnectionManager) hub_->start();
  }

  // "remote_mouse": a remote user moved this machine's pointer now, or at the integer
  // "time_ms" (milliseconds since the epoch) when given; what mainGetMouseTime answers.
  std::optional<nlohmann::json> on_control(std::string_view cmd, const nlohmann::json& doc) override {
    if (cmd != "remote_mouse") return std::nullopt;
    std::int64_t at = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    if (auto it = doc.find("time_ms"); it != doc.end()) {
      if (!it->is_number_integer()) return nlohmann::json{{"error", "remote_mouse: \"time_ms\" is not an integer"}};
      at = it->get<std::int64_t>();
    }
    hub_->set_mouse_time(at);
    return nlohmann::json{{"ok", true}};
  }

  std::vector<Op> ops() const override {
    return {Op::cmInit,
            Op::cmGetConfig,
            Op::cmGetClientsState,
            Op::cmCheckClientsLength,
            Op::cmGetClientsLength,
            Op::cmLoginRes,
            Op::cmSwitchPermission,
            Op::cmSendChat,
            Op::cmCloseConnection,
            Op::cmCloseConnectionWindow,
            Op::cmRemoveDisconnectedConnection,
            Op::cmSwitchBack,
            Op::cmElevatePortable,
            Op::cmCanElevate,
            Op::cmHandleIncomingVoiceCall,
            Op::cmCloseVoiceCall,
            Op::cmCheckClickTime,
            Op::cmGetClickTime,
            Op::mainGetMouseTime};
  }

  void on_async(Reply reply, Call call) override {
    const std::int64_t id = call.integer(
        call.op == Op::cmHandleIncomingVoiceCall || call.op == Op::cmCloseVoiceCall ? "id"
                                                                                    : "connId");
    switch (call.op) {
      case Op::cmInit:
        if (core_.role() != ProcessRole::ConnectionManager) return reply.ok_default();
        return hub_->when_served(std::move(reply));
      case Op::cmGetConfig: {
        std::string answer;
        if (call.text("name") == "hide_cm") {
          auto it = core_.flags().find("hide_cm");
          answer = it != core_.flags().end() && it->second == true ? "true" : "false";
        }
        return reply.ok(Value{answer});
      }
      case Op::cmGetClientsState:
        return reply.ok(Value{hub_->clients_state()});
      case Op::cmCheckClientsLength: {
        const std::size_t n = hub_->count();
        if (static_cast<std::int64_t>(n) == call.integer("length")) return reply.ok(Value{});
        return reply.ok(Value{std::to_string(n)});
      }
      case Op::cmGetClientsLength:
        return reply.ok(Value{static_cast<std::int64_t>(hub_->count())});
      case Op::cmLoginRes:
        if (call.boolean("res"))
          hub_->with_live(id, [](Entry& e) {
            e.client.notice.authorized = true;
            e.link->send(ipc::Data{ipc::data::Authorize{}});
          });
        else
          hub_->refuse(id);
        return reply.ok_default();
      case Op::cmSwitchPermission: {
        const std::string name = call.text("name");
        const bool enabled = call.boolean("enabled");
        bool known = true;
        hub_->with_live(id, [&](Entry& e) {
          bool* field = permission_field(e.client.notice, name);
          if (!field) {
            known = false;
            return;
          }
          *field = enabled;
          e.link->send(ipc::Data{ipc::data::SwitchPermission{{name, enabled}}});
        });
        if (!known) return reply.error(fmt::format("unknown permission \"{}\"", name));
        return reply.ok_default();
      }
      case Op::cmSendChat: {
        const std::string text = call.text("msg");
        if (!text.empty())
          hub_->with_live(
              id, [&](Entry& e) { e.link->send(ipc::Data{ipc::data::ChatMessage{{text}}}); });
        return reply.ok_default();
      }
      case Op::cmCloseConnection:
      case Op::cmCloseConnectionWindow:
        hub_->with_live(id, [](Entry& e) {
          e.closing = true;
          e.link->send(ipc::Data{ipc::data::Close{}}, true);
        });
        return reply.ok_default();
      case Op::cmRemoveDisconnectedConnection:
        hub_->remove_ended(id);
        return reply.ok_default();
      case Op::cmSwitchBack:
        hub_->with_live(id,
                        [](Entry& e) { e.link->send(ipc::Data{ipc::data::SwitchSidesBack{}}); });
        return reply.ok_default();
      case Op::cmElevatePortable:
        if (hub_->with_live(id, [](Entry&) {}))
          return reply.error("elevation is not possible on this system");
        return reply.ok_default();
      case Op::cmHandleIncomingVoiceCall:
      case Op::cmCloseVoiceCall: {
        const bool accept = call.op == Op::cmHandleIncomingVoiceCall && call.boolean("accept");
        std::string event;
        hub_->with_live(id, [&](Entry& e) {
          e.link->send(call.op == Op::cmCloseVoiceCall
                           ? ipc::Data{ipc::data::CloseVoiceCall{}}
                           : ipc::Data{ipc::data::VoiceCallResponse{accept}});
          e.client.incoming_voice_call = false;
          e.client.in_voice_call = accept;
          event = client_event("update_voice_call_state", e.client);
        });
        if (!event.empty()) hub_->push(event);
        return reply.ok_default();
      }
      case Op::cmCheckClickTime:
        // The connection answers with the time of its last remote click.
        hub_->with_live(id, [](Entry& e) { e.link->send(ipc::Data{ipc::data::ClickTime{0}}); });
        return reply.ok_default();
      case Op::cmGetClickTime:
        return reply.ok(Value{hub_->click_time()});
      case Op::mainGetMouseTime:
        // 0 until a connection reports a move, and outside the connection manager.
        return reply.ok(Value{hub_->mouse_time()});
      default:
        return reply.ok_default();
    }
  }

  std::expected<Value, std::string> on_sync(Call call) override {
    // Elevating the service is not possible here.
    if (call.op == Op::cmCanElevate) return Value{false};
    return core_abi::default_value(call.spec().result);
  }

  void stop() override { hub_->stop(); }

 private:
  PartHost& core_;
  std::shared_ptr<Hub> hub_;
};

}  // namespace

std::unique_ptr<Component> make_connection_manager(PartHost& core, app_state::AppState* app) {
  return std::make_unique<ConnectionManager>(core, app);
}

}  // namespace app_core::cm
