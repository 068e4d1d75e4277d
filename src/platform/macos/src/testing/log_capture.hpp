#pragma once
// Installs a memory sink for the duration of a test and gives the lines of one target.
#include <memory>
#include <string>
#include <vector>

#include "jvq_common/base/log.hpp"

namespace macos::testing {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<jvq_common::log::MemorySink>()) {
    jvq_common::log::install_sink(sink_, true);
  }
  ~LogCapture() { jvq_common::log::install_sink(nullptr, true); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines(const std::string& target = {}) const {
    std::vector<std::string> out;
    for (const auto& e : sink_->entries())
      if (target.empty() || e.target == target) out.push_back(e.message);
    return out;
  }
  std::vector<jvq_common::log::MemorySink::Entry> entries() const { return sink_->entries(); }
  void clear() { sink_->clear(); }

 private:
  std::shared_ptr<jvq_common::log::MemorySink> sink_;
};

}  // namespace macos::testing
