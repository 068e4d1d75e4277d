#include "bridge/call.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>

#include "bridge/qt_queue.hpp"

namespace bridge {

using ui_abi::Array;
using ui_abi::Value;

BridgeWindow::BridgeWindow(PortDirectory& ports)
    : ports_(ports), queue_(std::make_shared<QtWindowQueue>()), id_(ports_.add_window(queue_)) {}

// The ports go first, so that no post reaches the queue while it is destroyed.
BridgeWindow::~BridgeWindow() { ports_.close_window(id_); }

namespace detail {

namespace {

std::optional<std::int64_t> integer(const Value& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v.v)) return *i;
  if (const auto* l = std::get_if<std::int64_t>(&v.v)) return *l;
  return std::nullopt;
}

std::exception_ptr protocol_error(const Value& action, const Value& whole) {
  return std::make_exception_ptr(BridgeProtocolError(fmt::format(
      "Unsupported message, action={} raw={}", action.debug_text(), whole.debug_text())));
}

}  // namespace

Reply read_reply(Value message) {
  Reply r;
  const auto* items = std::get_if<Array>(&message.v);
  if (!items || items->empty()) {
    r.error = protocol_error(Value{}, message);
    return r;
  }
  auto action = integer((*items)[0]);
  if (action == 0 && items->size() == 2) {
    r.kind = Reply::Ok;
    r.value = (*items)[1];
    return r;
  }
  if (action == 1 && items->size() == 4) {
    const auto* code = std::get_if<std::string>(&(*items)[1].v);
    const auto* text = std::get_if<std::string>(&(*items)[2].v);
    if (!code || !text)
      r.error =
          std::make_exception_ptr(BridgeTypeError("error reply whose code or message is not text"));
    else
      r.error = std::make_exception_ptr(BridgeError(*code, *text, (*items)[3]));
    return r;
  }
  if (action == 2 && items->size() == 1) {
    r.kind = Reply::End;
    return r;
  }
  r.error = protocol_error((*items)[0], message);
  return r;
}

Value read_sync_reply(Value reply) {
  if (const auto* u = std::get_if<ui_abi::UnknownKind>(&reply.v))
    throw BridgeError(kExecuteSyncAbort, fmt::format("unknown message kind {}", u->kind));
  auto* items = std::get_if<Array>(&reply.v);
  if (!items || items->size() != 2 || !std::holds_alternative<bool>((*items)[1].v))
    throw BridgeError(kExecuteSyncAbort,
                      "sync reply is not [payload, flag]: " + reply.debug_text());
  if (std::get<bool>((*items)[1].v)) return std::move((*items)[0]);
  if (const auto* text = std::get_if<std::string>(&(*items)[0].v))
    throw BridgeError(kExecuteSync, *text);
  if (const auto* u = std::get_if<ui_abi::UnknownKind>(&(*items)[0].v))
    throw BridgeError(kExecuteSyncAbort, fmt::format("unknown message kind {}", u->kind));
  throw BridgeError(kExecuteSyncAbort,
                    "sync error payload is not text: " + (*items)[0].debug_text());
}

std::string stream_port_name(ui_abi::Op op) {
  static std::array<std::atomic<int>, ui_abi::kOpCount> counters{};
  int n = counters[static_cast<std::size_t>(op)].fetch_add(1);
  return fmt::format("{}_{}", ui_abi::spec(op).name, n);
}

}  // namespace detail

}  // namespace bridge
