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

namespace {

// The zoom-cursor option as one more per-peer state.
struct ZoomCursorOption {
  void init(StateRegistry& r, const QString& id) const {
    PeerBoolOption::init(r, kZoomCursor, id, [] { return false; });
  }
  void remove(StateRegistry& r, const QString& id) const {
    PeerBoolOption::remove(r, kZoomCursor, id);
  }
};

// Every state a peer's session keeps, in one list for creating and removing them.
template <class F>
void each_shared_state(F&& f) {
  f(PrivacyModeState);
  f(BlockInputState);
  f(CurrentDisplayState);
  f(KeyboardEnabledState);
  f(ShowRemoteCursorState);
  f(ShowRemoteCursorLockState);
  f(RemoteCursorMovedState);
  f(FingerprintState);
  f(ZoomCursorOption{});
  f(UnreadChatCountState);
}

}  // namespace

void initSharedStates(StateRegistry& r, const QString& id) {
  each_shared_state([&](const auto& state) { state.init(r, id); });
}

void removeSharedStates(StateRegistry& r, const QString& id) {
  each_shared_state([&](const auto& state) { state.remove(r, id); });
}

}  // namespace ui_core
