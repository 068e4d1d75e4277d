#pragma once
// The recording core as an option store for the tabs' tests: every write of a user
// default, local or server option is read back by the next read of that key.
#include <QCoreApplication>

#include "recording_core.hpp"

namespace ui_settings::testing {

// The answers of the core (each a posted event) delivered, with what they start.
inline void settle() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class StoreCore : public ui_core::testing::RecordingCore {
 public:
  void on_async(std::int64_t port, core_abi::Call call) override {
    const std::string method(call.spec().method);
    auto text = [&](std::size_t i) {
      const auto* s = i < call.args.size() ? std::get_if<std::string>(&call.args[i]) : nullptr;
      return s ? *s : std::string();
    };
    for (auto [write, read] : {std::pair{"mainSetUserDefaultOption", "mainGetUserDefaultOption"},
                               std::pair{"mainSetLocalOption", "mainGetLocalOption"},
                               std::pair{"mainSetOption", "mainGetOptionSync"}})
      if (method == write) answers[std::string(read) + ":" + text(0)] = ui_abi::Value{text(1)};
    RecordingCore::on_async(port, std::move(call));
  }
  // The values written to `method`'s `key`, in order.
  std::vector<std::string> written(const std::string& method, const std::string& key) const {
    std::vector<std::string> out;
    for (const Seen& s : calls_of(method))
      if (s.text(0) == key) out.push_back(s.text(1));
    return out;
  }
  void set(const std::string& read_method, const std::string& key, const std::string& value) {
    answers[read_method + ":" + key] = ui_abi::Value{value};
  }
};

}  // namespace ui_settings::testing
