#pragma once
// Fixtures of the file tests: a fresh tree with a root and a place outside it, and an
// implicit-style grant over given roots.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "job_store/records.hpp"
#include "testing/testing.hpp"

namespace automation_files_testing {

struct Files : quillon_testing::InMemoryTmpdir {
  quillon_testing::TempDir tmp;
  // Canonical, since only canonical paths are compared with roots.
  std::filesystem::path base = std::filesystem::canonical(tmp.path());
  std::filesystem::path root = base / "root";
  std::filesystem::path outside = base / "outside";
  Files() { std::filesystem::create_directories(root); }
};

inline job_store::GrantInfo grant_for(std::vector<std::filesystem::path> roots,
                                       std::string id = "11111111-2222-4333-8444-555555555555") {
  job_store::GrantInfo g;
  g.id = std::move(id);
  g.name = "test";
  g.scopes = {job_store::Scope::FilesRead, job_store::Scope::FilesWrite};
  g.file_roots = std::move(roots);
  g.expires_ms = ~std::uint64_t{0};
  return g;
}

inline std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace automation_files_testing
