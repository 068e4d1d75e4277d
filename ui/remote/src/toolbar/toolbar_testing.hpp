#pragma once
// A recording core for the toolbar's tests that keeps what the toolbar stores: the
// session toggles, the peer options and the local options by name. With `hold` its
// toggle and peer-option replies wait until the test lets them go, in order.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>

#include "recording_core.hpp"

namespace ui_remote::testing {

// The four looks the toolbar's pictures are taken in; "product-dark" and so on, as a test's
// name without the dash.
struct ToolbarLookCase {
  bool product, dark;
  std::string name() const { return std::string(product ? "product" : "classic") + (dark ? "-dark" : "-light"); }
};
inline auto toolbarLooks() {
  return ::testing::Values(ToolbarLookCase{true, false}, ToolbarLookCase{true, true}, ToolbarLookCase{false, false},
                           ToolbarLookCase{false, true});
}
inline std::string toolbarLookName(const ::testing::TestParamInfo<ToolbarLookCase>& info) {
  std::string n = info.param.name();
  std::erase(n, '-');
  return n;
}

struct ToolbarCore : ui_core::testing::RecordingCore {
  std::map<std::string, bool> toggles;
  std::map<std::string, std::string> peerOptions, localOptions;
  bool hold = false;
  std::deque<std::function<void()>> held;

  void on_async(std::int64_t port, core_abi::Call call) override {
    const std::string op(call.spec().method);
    if (op != "sessionGetToggleOption" && op != "sessionToggleOption" && op != "sessionGetOption" &&
        op != "sessionPeerOption" && op != "mainSetLocalOption") {
      RecordingCore::on_async(port, std::move(call));
      return;
    }
    seen.push_back({call.window, op, call.args});
    const Seen& s = seen.back();
    const std::string name = op == "mainSetLocalOption" ? s.text(0) : s.text(1);
    const std::string value = op == "mainSetLocalOption" ? s.text(1) : s.text(2);
    const bool fail = failures.count(op) > 0;
    auto reply = [this, port, op, name, value, fail] {
      if (fail) {
        core_abi::post_error(port, "test", "the store is away");
      } else if (op == "sessionToggleOption") {
        toggles[name] = !toggles[name];
        core_abi::post_ok(port, ui_abi::Value{});
      } else if (op == "sessionGetToggleOption") {
        auto it = toggles.find(name);
        core_abi::post_ok(port, it == toggles.end() ? ui_abi::Value{} : ui_abi::Value{it->second});
      } else if (op == "sessionGetOption") {
        auto it = peerOptions.find(name);
        core_abi::post_ok(port, it == peerOptions.end() ? ui_abi::Value{} : ui_abi::Value{it->second});
      } else if (op == "sessionPeerOption") {
        peerOptions[name] = value;
        core_abi::post_ok(port, ui_abi::Value{});
      } else {
        localOptions[name] = value;
        core_abi::post_ok(port, ui_abi::Value{});
      }
    };
    if (hold && op != "mainSetLocalOption")
      held.push_back(reply);
    else
      reply();
  }
  std::expected<ui_abi::Value, std::string> on_sync(core_abi::Call call) override {
    if (std::string(call.spec().method) == "mainGetLocalOption") {
      seen.push_back({call.window, "mainGetLocalOption", call.args});
      auto it = localOptions.find(seen.back().text(0));
      return ui_abi::Value{it == localOptions.end() ? std::string() : it->second};
    }
    return RecordingCore::on_sync(std::move(call));
  }
  void release_one() {
    auto next = std::move(held.front());
    held.pop_front();
    next();
  }
  // Calls of `op` whose name argument (the toggle or option) is `name`.
  int count(const std::string& op, const std::string& name) const {
    int n = 0;
    for (const Seen& s : seen) n += s.op == op && s.text(op == "mainSetLocalOption" ? 0 : 1) == name;
    return n;
  }
};

}  // namespace ui_remote::testing
