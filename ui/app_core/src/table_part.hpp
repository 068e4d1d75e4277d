/*
 * Operations index two arrays of callables, one answering through a Reply and one by return value.
 * Registering fills a slot, and ops() reports those filled. Dispatch runs the slot's callable or
 * answers with a default.
 */
#pragma once
// A part whose operations are answered by handlers kept in tables by operation; the
// stores, the peers and the HTTP relay are built this way.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/component.hpp"

namespace app_core {

class TablePart : public Component {
 public:
  using Async = std::function<void(Reply, const core_abi::Call&)>;
  using Sync = std::function<std::expected<ui_abi::Value, std::string>(const core_abi::Call&)>;

  // A later registration for the same operation replaces the earlier one.
  void async(ui_abi::Op op, Async f) { async_[static_cast<std::size_t>(op)] = std::move(f); }
  void sync(ui_abi::Op op, Sync f) { sync_[static_cast<std::size_t>(op)] = std::move(f); }

  std::vector<ui_abi::Op> ops() const override {
    std::vector<ui_abi::Op> out;
    // An operation filled in both tables is still listed once.
    for (std::size_t i = 0; i < ui_abi::kOpCount; ++i)
      if (async_[i] || sync_[i]) out.push_back(static_cast<ui_abi::Op>(i));
    return out;
  }
  void on_async(Reply reply, core_abi::Call call) override {
    const auto& f = async_[static_cast<std::size_t>(call.op)];
    // An operation without a handler still gets its reply completed, with the default.
    if (!f) return reply.ok_default();
    f(std::move(reply), call);
  }
  std::expected<ui_abi::Value, std::string> on_sync(core_abi::Call call) override {
    const auto& f = sync_[static_cast<std::size_t>(call.op)];
    // The default follows the result type in the operation's spec.
    if (!f) return core_abi::default_value(call.spec().result);
    return f(call);
  }

 private:
  std::array<Async, ui_abi::kOpCount> async_{};
  std::array<Sync, ui_abi::kOpCount> sync_{};
};

}  // namespace app_core
