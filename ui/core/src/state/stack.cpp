#include "state/stack.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace ui_core {

namespace {

constexpr int kStackFrames = 48;

// "module(mangled+0x1f) [0x...]" with the name demangled; the line as it is otherwise.
std::string readable_frame(std::string_view line) {
  const auto open = line.find('('), plus = line.find('+', open);
  if (open == std::string_view::npos || plus == std::string_view::npos || plus == open + 1)
    return std::string(line);
  const std::string mangled(line.substr(open + 1, plus - open - 1));
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || !name) return std::string(line);
  return std::string(line.substr(0, open + 1)) + name.get() + std::string(line.substr(plus));
}

}  // namespace

std::string stack_text() {
  void* frames[kStackFrames];
  const int n = ::backtrace(frames, kStackFrames);
  std::unique_ptr<char*, decltype(&std::free)> lines(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < n; ++i) {
    out += "#" + std::to_string(i - 1) + " ";
    out += lines ? readable_frame(lines.get()[i]) : std::string("?");
    out += '\n';
  }
  return out;
}

}  // namespace ui_core
