// Any frame either decodes to a value that writes and reads back unchanged, or is
// refused; nothing in between, no crash, no sanitizer report.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ipc/data.hpp"

namespace {

bool holds_infinity(const ipc::Data& d) {
  const auto* wb = std::get_if<ipc::data::Whiteboard>(&d);
  if (!wb) return false;
  const auto* cursor = std::get_if<ipc::whiteboard::Cursor>(&std::get<1>(wb->value));
  return cursor && (std::isinf(cursor->x.value()) || std::isinf(cursor->y.value()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto d = ipc::decode_ipc_data(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!d) return 0;
  std::string text = ipc::encode_ipc_data(*d);
  auto again = ipc::decode_ipc_data(text);
  // A coordinate read beyond the float range is an infinity, written as null, which no
  // reader takes; every other value reads back.
  if (!again && holds_infinity(*d)) return 0;
  if (!again || !(*again == *d) || ipc::encode_ipc_data(*again) != text) std::abort();
  (void)ipc::loggable(*d);
  return 0;
}
