#include "rendezvous_api/role.hpp"

namespace rendezvous_api {

namespace {

const RoleFlags& process_flags() {
  static const RoleFlags flags = [] {
    const auto& first = jvq_common::process_first_argument();
    return role_flags_for(first ? std::optional<std::string_view>(*first) : std::nullopt);
  }();
  return flags;
}

}  // namespace

bool is_server() { return process_flags().is_server; }
bool is_main() { return process_flags().is_main; }

}  // namespace rendezvous_api
