// Session input: every call is in the call log; the pointer position and the last text
// typed (as a string, or key by key) also show in the peer's picture. The OS password
// never does.
#include <charconv>

#include "jvq_common/json/value.hpp"
#include "loopback/peer.hpp"

namespace core_standin::loopback {

namespace {

using SessionPtr = const std::shared_ptr<Session>&;

constexpr std::size_t kTypedShown = 120;

std::optional<int> int_text(const json& doc, const char* name) {
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  const std::string& s = it->get_ref<const std::string&>();
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// While the keyboard is off the peer takes no input: the call fails and is counted.
bool refused(Reply& reply, SessionPtr s) {
  std::lock_guard lk(s->conn->mu);
  if (!s->conn->keyboard_off) return false;
  ++s->conn->refused_input;
  reply.error("keyboard permission withdrawn");
  return true;
}

}  // namespace

void add_input_ops(Handlers& h) {
  auto async = [&](Op op, AsyncHandler f) { h.async[static_cast<std::size_t>(op)] = std::move(f); };
  auto sync = [&](Op op, SyncHandler f) { h.sync[static_cast<std::size_t>(op)] = std::move(f); };

  async(Op::sessionSendMouse, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    if (refused(reply, s)) return;
    auto msg = jvq_common::json::parse_value(call.text("msg"));
    if (!msg || !msg->is_object()) return reply.error("mouse message is not a JSON object");
    const std::string type = msg->value("type", std::string());
    auto x = int_text(*msg, "x"), y = int_text(*msg, "y");
    Connection& c = *s->conn;
    std::lock_guard lk(c.mu);
    // A move carries the position; a press or release says "0", "0", and a relative move
    // the distance.
    if (type.empty() && x && y) c.pointer = std::pair{*x, *y};
    if (type == "move_relative" && x && y && c.pointer)
      c.pointer = std::pair{c.pointer->first + *x, c.pointer->second + *y};
    reply.ok_default();
  });
  async(Op::sessionInputString, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    if (refused(reply, s)) return;
    std::string text = call.text("value");
    if (text.size() > kTypedShown) text.resize(kTypedShown);
    std::lock_guard lk(s->conn->mu);
    s->conn->typed = std::move(text);
    reply.ok_default();
  });
  async(Op::sessionHandleUiKeyEvent, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    if (refused(reply, s)) return;
    // A press with one printable character types it; the line keeps its latest end.
    const std::string character = call.text("character");
    if (call.boolean("downOrUp") && character.size() == 1 && character[0] >= 0x20 && character[0] < 0x7f) {
      std::lock_guard lk(s->conn->mu);
      std::string& typed = s->conn->typed;
      if (typed.size() >= kTypedShown) typed.erase(0, typed.size() - kTypedShown + 1);
      typed += character;
    }
    reply.ok_default();
  });
  for (Op op : {Op::sessionSendPointer, Op::sessionInputKey, Op::sessionHandleUiRawKeyEvent,
                Op::sessionInputOsPassword})
    async(op, [](LoopbackPeer&, Reply& reply, const Call&, SessionPtr s) {
      if (!refused(reply, s)) reply.ok_default();
    });
  sync(Op::sessionEnterOrLeave,
       [](LoopbackPeer&, const Call&, SessionPtr) -> std::expected<Value, std::string> {
         return Value{};
       });
}

}  // namespace core_standin::loopback
