#pragma once
// The connection stream and its carriers, for code that makes and uses streams:
// ConnStream, StreamKey, the framed TCP carrier and the WebRTC carrier interface (the
// WebSocket carrier, which brings TLS, is in websocket.hpp).
#include <variant>  // this header once held ConnStream as a variant; its users keep it

#include "jvq_common/transport/carrier.hpp"
#include "jvq_common/transport/conn_stream.hpp"
#include "jvq_common/transport/stream_key.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/webrtc_carrier.hpp"
