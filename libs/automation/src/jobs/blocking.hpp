#pragma once
#include <boost/asio/awaitable.hpp>

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "jvq_common/error.hpp"
#include "jvq_common/runtime.hpp"

namespace automation::detail {

// Runs file work on the runtime's blocking pool; `work` returns a Result, and a failed
// blocking task (an exception) becomes an error. `work` must be a named callable that
// outlives the call.
template <class F>
boost::asio::awaitable<std::invoke_result_t<std::decay_t<F>&>> blocking(jvq_common::Runtime& rt,
                                                                        F&& work) {
  try {
    auto task = rt.spawn_blocking(std::forward<F>(work));
    co_return co_await std::move(task);
  } catch (const std::exception& e) {
    co_return jvq_common::fail(std::string("blocking task failed: ") + e.what());
  }
}

}  // namespace automation::detail
