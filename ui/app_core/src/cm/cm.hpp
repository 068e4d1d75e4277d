#pragma once
// The connection manager: the "--cm" process serves the channel "_cm", on which the
// host's session connections announce themselves (`Login`) and hear the local user's
// answers (`Authorize`, `Close`, permissions, chat, click-time questions); the main
// process sends theme and language changes on it too.
#include <memory>

#include <nlohmann/json.hpp>

#include "app_core/component.hpp"
#include "ipc/types.hpp"

namespace app_core {
class PartHost;
}
namespace app_core::app_state {
class AppState;
}

namespace app_core::cm {

inline constexpr const char* kCmPostfix = "_cm";

// One incoming connection as the connection-manager window lists it.
struct Client {
  ipc::LoginNotice notice;
  bool disconnected = false;
  bool in_voice_call = false;
  bool incoming_voice_call = false;
};

// The client's record: its 21 keys in the order the window writes them.
nlohmann::ordered_json client_json(const Client& client);

// Serves "_cm" only in the connection-manager process; `app` hears the theme and
// language changes that arrive there.
std::unique_ptr<Component> make_connection_manager(PartHost& core, app_state::AppState* app);

}  // namespace app_core::cm
