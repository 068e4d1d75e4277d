#pragma once
#include <boost/system/error_code.hpp>

#include "jvq_common/base/error.hpp"

namespace jvq_common {

// An Asio failure as an Io error with the system's message.
inline Error io_error(const boost::system::error_code& ec) {
  return Error(ErrorKind::Io, ec.message());
}

}  // namespace jvq_common
