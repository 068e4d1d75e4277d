#pragma once
// The framed TCP carrier of a stream, for test servers and doubles that act on what only
// that carrier offers (its socket), where the stream's own interface has no such thing.
#include "jvq_common/transport/conn_stream.hpp"
#include "jvq_common/transport/tcp.hpp"

namespace quillon_testing {

inline jvq_common::TcpTransport* tcp_carrier(jvq_common::ConnStream& s) {
  return dynamic_cast<jvq_common::TcpTransport*>(s.carrier());
}

// Closes a framed TCP stream's connection at once, as a peer that goes away; a stream on
// another carrier is left as it is.
inline void close_if_tcp(jvq_common::ConnStream& s) {
  if (auto* t = tcp_carrier(s)) t->close();
}

}  // namespace quillon_testing
