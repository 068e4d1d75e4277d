#pragma once
// The log of a test, in memory, for as long as the holder lives.
#include <memory>

#include "jvq_common/base/log.hpp"

namespace ui_models::log_testing {

struct Logged {
  std::shared_ptr<jvq_common::log::MemorySink> sink = std::make_shared<jvq_common::log::MemorySink>();
  std::shared_ptr<jvq_common::log::Sink> before = jvq_common::log::current_sink();
  Logged() { jvq_common::log::install_sink(sink, true); }
  ~Logged() {
    if (before) jvq_common::log::install_sink(before, true);
  }
};

}  // namespace ui_models::log_testing
