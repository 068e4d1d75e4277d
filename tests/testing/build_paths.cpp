// The clone's source and build directories, known to this file alone: every other
// test file names paths relative to them, so that its compile command is the same in
// every clone and the compiler cache serves it there.
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "testing/testing.hpp"

namespace quillon_testing {
namespace {

const char* joined(std::string_view dir, std::string_view rel) {
  static std::mutex mutex;
  static std::deque<std::string> kept;  // stable addresses, kept for the process
  std::lock_guard lock(mutex);
  std::string path(dir);
  if (!rel.empty() && rel != ".") path.append("/").append(rel);
  for (const auto& k : kept)
    if (k == path) return k.c_str();
  return kept.emplace_back(std::move(path)).c_str();
}

}  // namespace

const char* source_path(std::string_view rel) { return joined(QUILLON_SOURCE_DIR, rel); }
const char* build_path(std::string_view rel) { return joined(QUILLON_BINARY_DIR, rel); }

}  // namespace quillon_testing
