#pragma once
// Sync bridge calls throw; nothing may throw across a Qt slot or a QML call. State
// classes call the bridge through call_guarded, which logs the failure and yields the
// operation's default (empty text, false, 0, absent).
#include <exception>
#include <string_view>
#include <type_traits>

#include "jvq_common/base/log.hpp"
#include "ui_abi/ops.hpp"

namespace bridge {

template <class F>
auto call_guarded(ui_abi::Op op, F&& call) noexcept -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  try {
    return call();
  } catch (const std::exception& e) {
    JVQ_WARN(std::string_view("bridge"), "{} failed: {}", ui_abi::spec(op).method, e.what());
  } catch (...) {
    JVQ_WARN(std::string_view("bridge"), "{} failed", ui_abi::spec(op).method);
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace bridge
