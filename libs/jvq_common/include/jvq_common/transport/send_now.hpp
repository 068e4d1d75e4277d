#pragma once
// A send that never waits, for writers that put bytes straight into a socket while it
// takes them: an asynchronous write that is done at once still costs a trip through the
// scheduler and a poll of the reactor.
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace jvq_common {

// One sendmsg of `parts`, without waiting and without SIGPIPE, again when a signal
// interrupts it: the bytes the socket took (0 when it takes none now), or the errno of
// the failure.
std::expected<std::size_t, int> send_now(int fd, std::span<const iovec> parts) noexcept;

inline std::expected<std::size_t, int> send_now(int fd,
                                                std::span<const std::uint8_t> bytes) noexcept {
  iovec part{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  return send_now(fd, std::span<const iovec>(&part, 1));
}

}  // namespace jvq_common
