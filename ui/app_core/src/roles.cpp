#include "app_core/roles.hpp"

#include <algorithm>
#include <array>

namespace app_core {

namespace {

using ui_abi::Op;

constexpr std::array kSettingsWriters = {
    Op::mainSetOption,
    Op::mainSetLocalOption,
    Op::setLocalUiOption,
    Op::mainSetUserDefaultOption,
    Op::setLocalKbLayoutType,
    Op::mainChangeId,
    Op::mainUpdateTemporaryPassword,
    Op::mainSetPermanentPasswordWithResult,
    Op::mainForgetPassword,
    Op::mainSetUnlockPin,
    Op::mainVerify2Fa,
    Op::mainVerifyBot,
    Op::mainRemoveTrustedDevices,
    Op::mainClearTrustedDevices,
    Op::mainStoreFav,
    Op::mainRemovePeer,
    Op::mainRemoveDiscovered,
    Op::mainSetPeerOption,
    Op::mainSetPeerAlias,
    Op::mainSetPeerUiOptionSync,
    Op::mainSaveAb,
    Op::mainClearAb,
    Op::mainSaveGroup,
    Op::mainClearGroup,
    Op::mainSetShareRdp,
    Op::mainHandleWaylandScreencastRestoreToken,
};

}  // namespace

bool writes_settings(Op op) {
  return std::find(kSettingsWriters.begin(), kSettingsWriters.end(), op) != kSettingsWriters.end();
}

std::string_view role_name(ProcessRole role) {
  switch (role) {
    case ProcessRole::Main:
      return "main";
    case ProcessRole::ConnectionManager:
      return "connection manager";
    case ProcessRole::Install:
      return "install";
  }
  return "main";
}

}  // namespace app_core
