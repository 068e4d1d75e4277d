#include "jvq_common/transport/send_now.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace jvq_common {

std::expected<std::size_t, int> send_now(int fd, std::span<const iovec> parts) noexcept {
  msghdr msg{};
  msg.msg_iov = const_cast<iovec*>(parts.data());
  msg.msg_iovlen = parts.size();
  for (;;) {
    ssize_t sent = ::sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return std::unexpected(errno);
  }
}

}  // namespace jvq_common
