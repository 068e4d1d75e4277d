#include <dlfcn.h>

#include "corvella_impl.hpp"

namespace bridge {

void* CorvellaWire::process_lookup(const char* name) { return ::dlsym(RTLD_DEFAULT, name); }

CorvellaImpl::CorvellaImpl(BridgeWindow& window, CorvellaWire::Lookup lookup)
    : window_(window), wire_(lookup), platform_(wire_) {
  if (window_.has_bridge())
    throw BridgeArgumentError("CorvellaImpl already exists for this window");
  auto store = need_symbol(wire_.store_ui_post_cobject());
  // The only eager native call: from here on the core may post to this process's ports.
  store(&PortDirectory::post_cobject);
  window_.set_has_bridge();
}

}  // namespace bridge
