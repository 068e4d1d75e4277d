#pragma once
// MCP input: bounded lines from standard input, and the parse of one line.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace automation_cli::mcp {

using jvq_common::Result;

inline constexpr std::size_t MAX_LINE_BYTES = 2'097'152;  // line break included

// Reads a descriptor through an 8,192-byte buffer. One blocking-pool thread waits for
// input while the reader exists, and reads only when a refill asks for it: a request
// answered at once finds that thread already waiting for the next line, so no refill
// wakes a thread (the kernel would give a woken thread this one's CPU half-way, and on
// a busy machine the reply would wait for the CPU once more). `wake()` (from any thread)
// makes a waiting or later refill see end of input, so a blocked read never holds up
// shutdown; `close()` (or the destructor) gives the thread back.
class LineReader {
 public:
  explicit LineReader(int fd);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // One line with its line feed (the last line may lack it); nullopt at end of input.
  boost::asio::awaitable<Result<std::optional<std::string>>> read_bounded_line();
  void wake();
  void close();

 private:
  struct Pump;
  boost::asio::awaitable<Result<std::size_t>> refill();

  std::shared_ptr<Pump> pump_;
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

}  // namespace automation_cli::mcp
