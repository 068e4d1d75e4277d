#include "loopback/peer.hpp"
#include "loopback/services.hpp"

namespace core_standin::loopback {

void add_file_ops(Handlers&) {}

}  // namespace core_standin::loopback
