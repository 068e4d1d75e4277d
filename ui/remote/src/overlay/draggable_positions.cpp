#include "ui_remote/draggable_positions.hpp"

#include "bridge/guarded.hpp"

namespace ui_remote {

namespace {
const QString kPositionsTag = QStringLiteral("draggablePositions");
}

DraggablePositions::DraggablePositions() = default;

// The registry goes before the window's bridge: the last write still reaches the core.
DraggablePositions::~DraggablePositions() { flush(); }

DraggablePositions& DraggablePositions::of(ui_core::WindowContext& w) {
  if (auto found = w.registry().find<DraggablePositions>(kPositionsTag)) return **found;
  return *w.registry().put(std::make_shared<DraggablePositions>(), kPositionsTag);
}

void DraggablePositions::load(ui_core::WindowContext& w) { load(window_position_store(w), w.timers()); }

void DraggablePositions::load(const PositionStore& store, ui_core::TimerFactory& timers) {
  for (DraggableKeyPosition* p : {&chat, &mobileActions, &iosChat}) p->load(store, timers);
}

void DraggablePositions::flush() {
  for (DraggableKeyPosition* p : {&chat, &mobileActions, &iosChat}) p->flush();
}

PositionStore window_position_store(ui_core::WindowContext& w) {
  ui_core::PlatformFFI* ffi = &w.ffi();
  PositionStore s;
  s.read = [ffi](const QString& key) {
    bridge::CorvellaImpl* impl = ffi->impl();
    return impl ? bridge::call_guarded(ui_abi::Op::getLocalUiOption, [&] { return impl->getLocalUiOption(key); })
                : QString();
  };
  // Not waited for: a failed write leaves the earlier position, which is only a place.
  s.write = [ffi](const QString& key, const QString& value) {
    if (bridge::CorvellaImpl* impl = ffi->impl())
      (void)bridge::call_guarded(ui_abi::Op::setLocalUiOption, [&] { return impl->setLocalUiOption(key, value); });
  };
  return s;
}

}  // namespace ui_remote
