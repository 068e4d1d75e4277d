#include "ui_core/shared_state.hpp"

namespace ui_core {

namespace {
const QString kZoomCursor = QStringLiteral("zoom-cursor");
}

std::shared_ptr<ObservableBool> PeerBoolOption::init(StateRegistry& r, const QString& option,
                                                     const QString& id,
                                                     const std::function<bool()>& initial) {
  const bool v = initial();
  auto found = r.find<ObservableBool>(tag(option, id));
  if (found) {
    (*found)->set(v);
    return *found;
  }
  return r.put(std::make_shared<ObservableBool>(v), tag(option, id));
}

std::shared_ptr<ConnectionType> ConnectionTypeState::init(StateRegistry& r, const QString& id) {
  auto found = r.find<ConnectionType>(tag(id));
  if (found) return *found;
  return r.put(std::make_shared<ConnectionType>(), tag(id));
}

std::shared_ptr<LinkStats> LinkStatsState::find(StateRegistry& r, const QString& id) {
  auto found = r.find<LinkStats>(tag(id));
  if (found) return *found;
  return r.put(std::make_shared<LinkStats>(), tag(id));
}

std::shared_ptr<ObservableInt> RemoteCountState::init(StateRegistry& r) {
  auto found = r.find<ObservableInt>(tag());
  if (found) {
    (*found)->set(1);
    return *found;
  }
  return r.put(std::make_shared<ObservableInt>(1), tag());
}

void initSharedStates(StateRegistry& r, const QString& id) {
  PrivacyModeState.init(r, id);
  BlockInputState.init(r, id);
  CurrentDisplayState.init(r, id);
  KeyboardEnabledState.init(r, id);
  ShowRemoteCursorState.init(r, id);
  ShowRemoteCursorLockState.init(r, id);
  RemoteCursorMovedState.init(r, id);
  FingerprintState.init(r, id);
  PeerBoolOption::init(r, kZoomCursor, id, [] { return false; });
  UnreadChatCountState.init(r, id);
}

void removeSharedStates(StateRegistry& r, const QString& id) {
  PrivacyModeState.remove(r, id);
  BlockInputState.remove(r, id);
  CurrentDisplayState.remove(r, id);
  ShowRemoteCursorState.remove(r, id);
  ShowRemoteCursorLockState.remove(r, id);
  KeyboardEnabledState.remove(r, id);
  RemoteCursorMovedState.remove(r, id);
  FingerprintState.remove(r, id);
  PeerBoolOption::remove(r, kZoomCursor, id);
  UnreadChatCountState.remove(r, id);
}

}  // namespace ui_core
