#pragma once
// A core for the UI core's tests: records every call (window, operation, arguments),
// answers async calls with their typed default (or a scripted value) and keeps the
// global streams' ports so a test can push events.
#include <map>
#include <string>
#include <vector>

#include "core_abi/dispatch.hpp"

namespace ui_core::testing {

class RecordingCore : public core_abi::Core {
 public:
  struct Seen {
    ui_abi::WindowId window;
    std::string op;
    std::vector<core_abi::Arg> args;
    std::string text(std::size_t i) const {
      const auto* s = i < args.size() ? std::get_if<std::string>(&args[i]) : nullptr;
      return s ? *s : std::string();
    }
  };

  RecordingCore() { core_abi::install_core(this); }
  ~RecordingCore() override { core_abi::install_core(nullptr); }

  void on_async(std::int64_t port, core_abi::Call call) override {
    record(call);
    if (auto it = failures.find(failure_key(call)); it != failures.end()) {
      core_abi::post_error(port, "test", it->second);
      return;
    }
    core_abi::post_ok(port, answer(call));
  }
  void on_stream(std::int64_t port, core_abi::Call call) override {
    record(call);
    streams[call.window] = port;
  }
  std::expected<ui_abi::Value, std::string> on_sync(core_abi::Call call) override {
    record(call);
    return answer(call);
  }

  // Calls of one operation (by method name), in order.
  std::vector<Seen> calls_of(const std::string& method) const {
    std::vector<Seen> out;
    for (const Seen& s : seen)
      if (s.op == method) out.push_back(s);
    return out;
  }
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const Seen& s : seen) out.push_back(s.op);
    return out;
  }
  bool push(ui_abi::WindowId window, const std::string& item) {
    auto it = streams.find(window);
    return it != streams.end() && core_abi::post_ok(it->second, ui_abi::Value{item});
  }

  std::vector<Seen> seen;
  // "method:first text argument" or "method" -> answer; else the typed default.
  std::map<std::string, ui_abi::Value> answers;
  std::map<ui_abi::WindowId, std::int64_t> streams;
  // "method" or "method#n" (its n-th call, from 1) -> the error an async call fails with.
  std::map<std::string, std::string> failures;

 private:
  ui_abi::Value answer(const core_abi::Call& call) const {
    const std::string method(call.spec().method);
    const auto* first = call.args.empty() ? nullptr : std::get_if<std::string>(&call.args[0]);
    if (first) {
      auto it = answers.find(method + ":" + *first);
      if (it != answers.end()) return it->second;
    }
    auto it = answers.find(method);
    return it != answers.end() ? it->second : core_abi::default_value(call.spec().result);
  }
  std::string failure_key(const core_abi::Call& call) const {
    const std::string method(call.spec().method);
    const std::string nth = method + "#" + std::to_string(calls_of(method).size());
    return failures.count(nth) ? nth : method;
  }
  void record(const core_abi::Call& call) {
    seen.push_back({call.window, std::string(call.spec().method), call.args});
  }
};

}  // namespace ui_core::testing
