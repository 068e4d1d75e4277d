#pragma once
// MCP input: bounded lines from standard input, and the parse of one line.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/error.hpp"

namespace vqk_automation::mcp {

using jvq_common::Result;

inline constexpr std::size_t MAX_LINE_BYTES = 2'097'152;  // line break included
inline constexpr std::size_t kMaxNesting = 127;

// Reads a descriptor through an 8,192-byte buffer, each refill on the runtime's
// blocking pool. `wake()` (from any thread) makes a waiting or later refill see end of
// input, so a blocked read never holds up shutdown.
class LineReader {
 public:
  explicit LineReader(int fd);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // One line with its line feed (the last line may lack it); nullopt at end of input.
  boost::asio::awaitable<Result<std::optional<std::string>>> read_bounded_line();
  void wake();

 private:
  boost::asio::awaitable<Result<std::size_t>> refill();

  int fd_;
  int wake_[2] = {-1, -1};
  std::array<char, 8192> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

// The first invalid UTF-8 byte as an error naming its position; none for valid text.
[[nodiscard]] Result<void> check_utf8(std::string_view line);

// One JSON value, whitespace around it, at most 127 levels of nesting (checked by a
// counting pass before any tree is built). The error is the -32700 message: the fault,
// " at line ", line, " column ", column.
[[nodiscard]] Result<nlohmann::json> parse_line(std::string_view line);

}  // namespace vqk_automation::mcp
