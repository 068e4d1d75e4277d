#include "jvq_common/base/process_role.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/testing.hpp"

namespace jvq_common {
namespace {

// The first argument comes from the front of the list alone: arguments after it of any
// length (a whole read once stopped at 1 MiB and lost "--server") change nothing.
TEST(ProcessRole, FirstArgumentIsReadFromTheFrontOnly) {
  using namespace std::string_literals;
  const std::string long_rest(3u << 20, 'x');
  struct Case {
    std::string cmdline;
    std::optional<std::string> first;
  } cases[] = {
      {"", std::nullopt},
      {"/usr/bin/quillon", std::nullopt},
      {"/usr/bin/quillon\0"s, std::nullopt},
      {"/usr/bin/quillon\0\0"s, ""},
      {"/usr/bin/quillon\0--server\0"s, "--server"},
      {"/usr/bin/quillon\0--server"s, "--server"},
      {"/usr/bin/quillon\0--cm\0--server\0"s, "--cm"},
      {"/usr/bin/quillon\0--server\0"s + long_rest + "\0"s + long_rest + "\0"s, "--server"},
      {"/usr/bin/quillon\0"s + std::string(200 * 1024, 'a') + "\0"s,
       std::nullopt},  // no argument is that long
  };
  quillon_testing::TempDir tmp;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto path = tmp.path() / ("cmdline" + std::to_string(i));
    std::ofstream(path, std::ios::binary) << cases[i].cmdline;
    EXPECT_EQ(read_first_argument(path.string()), cases[i].first) << i;
  }
  EXPECT_EQ(read_first_argument((tmp.path() / "missing").string()), std::nullopt);
}

}  // namespace
}  // namespace jvq_common
