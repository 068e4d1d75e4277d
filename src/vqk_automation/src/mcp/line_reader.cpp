#include "mcp/line_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "entry/util.hpp"
#include "jvq_common/runtime.hpp"
#include "jvq_common/utf8.hpp"

namespace vqk_automation::mcp {

namespace {

// Counts nesting only; every callback accepts, so the parser validates everything else.
struct DepthCheck : nlohmann::json_sax<nlohmann::json> {
  std::size_t depth = 0;
  bool too_deep = false;
  std::size_t error_position = 0;
  std::string error_text;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    error_position = position;
    error_text = ex.what();
    return false;
  }

  bool enter() {
    if (++depth > kMaxNesting) too_deep = true;
    return !too_deep;
  }
  bool leave() {
    --depth;
    return true;
  }
};

// Byte offset just past the bracket that opens level 128; the text before it parsed,
// so strings are well formed up to there.
std::size_t deep_bracket_end(std::string_view line) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return i + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return line.size();
}

// nlohmann's text without its "[json.exception...] parse error at line 1, column 2: ".
std::string fault_text(const std::string& what) {
  if (what.find("unexpected end of input") != std::string::npos) return "EOF while parsing a value";
  std::string_view rest(what);
  if (auto close = rest.find("] "); close != std::string_view::npos) rest.remove_prefix(close + 2);
  if (rest.starts_with("parse error")) {
    if (auto colon = rest.find(": "); colon != std::string_view::npos) rest.remove_prefix(colon + 2);
  }
  return std::string(rest);
}

std::string at_position(std::string fault, std::string_view line, std::size_t offset) {
  std::string_view seen = line.substr(0, std::min(offset, line.size()));
  std::size_t line_no = 1;
  std::size_t column = seen.size();
  if (auto last = seen.rfind('\n'); last != std::string_view::npos) {
    for (char c : seen) line_no += c == '\n';
    column = seen.size() - last - 1;
  }
  return fault + " at line " + std::to_string(line_no) + " column " + std::to_string(column);
}

}  // namespace

LineReader::LineReader(int fd) : fd_(fd) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

LineReader::~LineReader() {
  for (int f : wake_) {
    if (f >= 0) ::close(f);
  }
}

void LineReader::wake() {
  if (wake_[1] >= 0) {
    char b = 0;
    [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
  }
}

boost::asio::awaitable<Result<std::size_t>> LineReader::refill() {
  int fd = fd_;
  int wake_fd = wake_[0];
  char* data = buffer_.data();
  std::size_t size = buffer_.size();
  auto job = [fd, wake_fd, data, size]() -> Result<std::size_t> {
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      int n = ::poll(fds, wake_fd >= 0 ? 2 : 1, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return jvq_common::fail(jvq_common::ErrorKind::Io, entry::os_error_text(errno));
      }
      if (wake_fd >= 0 && (fds[1].revents & POLLIN)) return 0;
      ssize_t got = ::read(fd, data, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR || errno == EAGAIN) continue;
      return jvq_common::fail(jvq_common::ErrorKind::Io, entry::os_error_text(errno));
    }
  };
  co_return co_await jvq_common::Runtime::current_or_process().spawn_blocking(std::move(job));
}

boost::asio::awaitable<Result<std::optional<std::string>>> LineReader::read_bounded_line() {
  std::string line;
  for (;;) {
    if (begin_ == end_ && !eof_) {
      auto got = co_await refill();
      if (!got) co_return std::unexpected(got.error());
      begin_ = 0;
      end_ = *got;
      eof_ = *got == 0;
    }
    if (begin_ == end_) {
      if (line.empty()) co_return std::nullopt;
      break;
    }
    std::string_view avail(buffer_.data() + begin_, end_ - begin_);
    auto lf = avail.find('\n');
    std::string_view piece = lf == std::string_view::npos ? avail : avail.substr(0, lf + 1);
    if (line.size() + piece.size() > MAX_LINE_BYTES) co_return jvq_common::fail("MCP input line exceeds limit");
    line.append(piece);
    begin_ += piece.size();
    if (lf != std::string_view::npos) break;
  }
  if (auto ok = check_utf8(line); !ok) co_return std::unexpected(ok.error());
  co_return line;
}

Result<void> check_utf8(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    std::size_t n = jvq_common::utf8::sequence_length(line, i);
    if (n == 0) {
      return jvq_common::fail(jvq_common::ErrorKind::InvalidData,
                              "invalid utf-8 sequence from index " + std::to_string(i));
    }
    i += n;
  }
  return {};
}

Result<nlohmann::json> parse_line(std::string_view line) {
  DepthCheck check;
  if (!nlohmann::json::sax_parse(line, &check)) {
    if (check.too_deep) return jvq_common::fail(at_position("recursion limit exceeded", line, deep_bracket_end(line)));
    return jvq_common::fail(at_position(fault_text(check.error_text), line, check.error_position));
  }
  return nlohmann::json::parse(line);
}

}  // namespace vqk_automation::mcp
