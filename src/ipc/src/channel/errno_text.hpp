#pragma once
#include <cstring>
#include <string>

namespace ipc {

// The system's text for an errno value.
inline std::string errno_text(int e) { return std::strerror(e); }

}  // namespace ipc
