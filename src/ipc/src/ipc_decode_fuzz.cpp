// Any frame either decodes to a value that writes and reads back unchanged, or is
// refused; nothing in between, no crash, no sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ipc/data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto d = ipc::decode_ipc_data(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!d) return 0;
  std::string text = ipc::encode_ipc_data(*d);
  auto again = ipc::decode_ipc_data(text);
  if (!again || !(*again == *d) || ipc::encode_ipc_data(*again) != text) std::abort();
  (void)ipc::loggable(*d);
  return 0;
}
