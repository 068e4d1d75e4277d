#pragma once
// The loopback peer: a scripted remote device inside the app's core. Sessions to the
// host's known peers connect through its script (password, two-factor code, insecure
// connection), get peer information, a cursor and frames of a test picture, and serve
// the peer's files, terminals and port forwards from this machine.
#include <nlohmann/json.hpp>

#include <memory>

#include "app_core/component.hpp"
#include "app_core/part_host.hpp"
#include "app_core/peer_store.hpp"
#include "jvq_common/base/error.hpp"

namespace core_standin::loopback {

using app_core::Component;
using app_core::PeerSettings;
using app_core::PeerStore;
using app_core::Reply;

// The loopback peer of the host's known peers.
std::unique_ptr<Component> make_loopback_peer(app_core::PartHost& host);

// Checks what the loopback peer reads of a scenario peer (other parts read other keys).
[[nodiscard]] jvq_common::Result<void> check_peer_script(const nlohmann::json& peer);

}  // namespace core_standin::loopback
