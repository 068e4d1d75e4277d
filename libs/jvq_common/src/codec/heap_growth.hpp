#pragma once
// The highest growth of the test binary's heap while `f` runs, in bytes: the binary's
// operator new counts while a measurement runs (decode_cost_test.cpp), on every thread.
#include <cstddef>
#include <functional>

namespace quillon_testing {

std::size_t peak_heap_growth(const std::function<void()>& f);

}  // namespace quillon_testing
