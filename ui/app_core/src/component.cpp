#include "app_core/component.hpp"

#include <utility>

namespace app_core {

using core_abi::Call;
using ui_abi::Value;

Reply& Reply::operator=(Reply&& o) noexcept {
  if (this != &o) {
    if (pending_) ok_default();
    port_ = o.port_;
    op_ = o.op_;
    pending_ = std::exchange(o.pending_, false);
  }
  return *this;
}

Reply::~Reply() {
  if (pending_) ok_default();
}

void Reply::ok(Value value) {
  if (!std::exchange(pending_, false)) return;
  core_abi::post_ok(port_, std::move(value));
}

void Reply::ok_default() { ok(core_abi::default_value(ui_abi::spec(op_).result)); }

void Reply::error(std::string message) {
  if (!std::exchange(pending_, false)) return;
  core_abi::post_error(port_, kStandinErrorCode, std::move(message));
}

void Component::on_async(Reply reply, Call) { reply.ok_default(); }

std::expected<Value, std::string> Component::on_sync(Call call) {
  return core_abi::default_value(call.spec().result);
}

void Component::on_stream(std::int64_t, Call) {}

}  // namespace app_core
