#pragma once
// The log lines of one target while it lives, for the tests that check what is logged.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jvq_common/base/log.hpp"

namespace ui_peers::testing {

class LogLines {
 public:
  explicit LogLines(std::string target) : sink_(std::make_shared<Sink>(std::move(target))) {
    jvq_common::log::install_sink(sink_, true);
  }
  ~LogLines() { jvq_common::log::install_sink(nullptr, true); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->mu);
    return sink_->lines;
  }

 private:
  struct Sink : jvq_common::log::Sink {
    explicit Sink(std::string t) : target(std::move(t)) {}
    bool enabled(jvq_common::log::Level level, std::string_view t) const override {
      return level <= jvq_common::log::Level::Info && t == target;
    }
    void write(const jvq_common::log::Record& r) override {
      std::lock_guard lock(mu);
      lines.emplace_back(r.message);
    }
    std::string target;
    mutable std::mutex mu;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace ui_peers::testing
