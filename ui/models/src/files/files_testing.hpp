#pragma once
// Listing texts as the core writes them, for the file-transfer tests.
#include <cstdint>
#include <string>

namespace ui_models::files_testing {

inline std::string entry(const std::string& name, int type = 4, std::int64_t size = 1, std::int64_t mtime = 1) {
  return R"({"entry_type":)" + std::to_string(type) + R"(,"modified_time":)" + std::to_string(mtime) +
         R"(,"name":")" + name + R"(","size":)" + std::to_string(size) + "}";
}

inline std::string listing(const std::string& path, const std::string& entries = "", std::int64_t id = 0) {
  return R"({"id":)" + std::to_string(id) + R"(,"path":")" + path + R"(","entries":[)" + entries + "]}";
}

}  // namespace ui_models::files_testing
