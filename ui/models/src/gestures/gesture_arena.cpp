#include "finite_point.hpp"
#include "ui_models/gesture_arena.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui_models {

std::optional<int> truncate_clamped(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  // Clamped first: converting a double outside int's range is undefined.
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(std::trunc(v), lo, hi));
}

void GestureArenaEntry::resolve(GestureDisposition disposition) const {
  if (arena) arena->resolve(pointer, member, disposition);
}

void GestureArenaEntry::hold() const {
  if (arena) arena->hold(pointer, *member);
}

void GestureArenaEntry::release() const {
  if (arena) arena->release(pointer, *member);
}

GestureArenaEntry GestureArena::add(int pointer, GestureArenaMember& member) {
  arenas_[pointer].members.push_back(&member);
  return {this, pointer, &member};
}

void GestureArena::close(int pointer) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  it->second.open = false;
  tryToResolve(pointer);
}

void GestureArena::sweep(int pointer) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  State& s = it->second;
  if (!s.holders.empty()) {
    s.pendingSweep = true;
    if (!s.deadline) s.deadline = timers_.single_shot(kHeldAfterUpMs, [this, pointer] { abandon(pointer); });
    return;
  }
  State taken = std::move(s);
  arenas_.erase(it);
  if (taken.members.empty()) return;
  taken.members.front()->acceptGesture(pointer);
  for (std::size_t i = 1; i < taken.members.size(); ++i) taken.members[i]->rejectGesture(pointer);
}

void GestureArena::hold(int pointer, const GestureArenaMember& member) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  auto& ms = it->second.members;
  if (std::find(ms.begin(), ms.end(), &member) != ms.end()) it->second.holders.insert(&member);
}

void GestureArena::release(int pointer, const GestureArenaMember& member) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  it->second.holders.erase(&member);
  sweepIfUnheld(pointer);
}

void GestureArena::sweepIfUnheld(int pointer) {
  auto it = arenas_.find(pointer);
  if (it != arenas_.end() && it->second.pendingSweep && it->second.holders.empty()) sweep(pointer);
}

void GestureArena::abandon(int pointer) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  State taken = std::move(it->second);
  arenas_.erase(it);
  for (auto* m : taken.members) m->rejectGesture(pointer);
}

void GestureArena::forget(const GestureArenaMember& member) {
  for (auto it = arenas_.begin(); it != arenas_.end();) {
    auto& ms = it->second.members;
    std::erase(ms, &member);
    it->second.holders.erase(&member);
    if (it->second.eagerWinner == &member) it->second.eagerWinner = nullptr;
    it = ms.empty() ? arenas_.erase(it) : std::next(it);
  }
}

void GestureArena::resolve(int pointer, GestureArenaMember* member, GestureDisposition disposition) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  State& s = it->second;
  // A member that left already (a rejection that resolves its own entry again) is not
  // called back a second time.
  if (std::find(s.members.begin(), s.members.end(), member) == s.members.end()) return;
  if (disposition == GestureDisposition::rejected) {
    std::erase(s.members, member);
    s.holders.erase(member);
    if (s.eagerWinner == member) s.eagerWinner = nullptr;
    const bool open = s.open;
    member->rejectGesture(pointer);
    if (!open) tryToResolve(pointer);
    sweepIfUnheld(pointer);
    return;
  }
  if (s.open) {
    if (!s.eagerWinner) s.eagerWinner = member;
    return;
  }
  resolveInFavorOf(pointer, member);
}

void GestureArena::tryToResolve(int pointer) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end() || it->second.open) return;
  State& s = it->second;
  if (s.members.size() == 1) {
    resolveInFavorOf(pointer, s.members.front());
  } else if (s.members.empty()) {
    arenas_.erase(it);
  } else if (s.eagerWinner) {
    resolveInFavorOf(pointer, s.eagerWinner);
  }
}

void GestureArena::resolveInFavorOf(int pointer, GestureArenaMember* winner) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  State taken = std::move(it->second);
  arenas_.erase(it);
  for (auto* m : taken.members)
    if (m != winner) m->rejectGesture(pointer);
  winner->acceptGesture(pointer);
}

void PointerRouter::addRoute(int pointer, const void* owner, Handler handler) {
  routes_[pointer].push_back({owner, std::make_shared<Handler>(std::move(handler))});
}

void PointerRouter::removeRoute(int pointer, const void* owner) {
  auto it = routes_.find(pointer);
  if (it == routes_.end()) return;
  std::erase_if(it->second, [owner](const Route& r) { return r.owner == owner; });
  if (it->second.empty()) routes_.erase(it);
}

void PointerRouter::removeOwner(const void* owner) {
  for (auto it = routes_.begin(); it != routes_.end();) {
    std::erase_if(it->second, [owner](const Route& r) { return r.owner == owner; });
    it = it->second.empty() ? routes_.erase(it) : std::next(it);
  }
}

void PointerRouter::route(const PointerEvent& e) {
  auto it = routes_.find(e.pointer);
  if (it == routes_.end()) return;
  const std::vector<Route> copy = it->second;
  for (const auto& r : copy) {
    auto now = routes_.find(e.pointer);
    if (now == routes_.end()) return;
    const bool still = std::any_of(now->second.begin(), now->second.end(),
                                   [&](const Route& x) { return x.handler == r.handler; });
    if (still) (*r.handler)(e);
  }
}

namespace {
}  // namespace

void TouchGestureDispatcher::handle(const TouchPoint& p) {
  const bool usable = finite(p.position) && finite(p.localPosition);
  if (p.phase == TouchPhase::down) {
    if (!usable || live_.contains(p.id) || live_.size() >= kMaxTouchPoints) return;
    const int pointer = nextPointer_++;
    live_[p.id] = {pointer, p.position, p.localPosition};
    const PointerEvent e{TouchPhase::down, pointer, p.position, p.localPosition, {}, p.kind, p.buttons};
    for (auto* r : std::vector(recognizers_)) {
      // A recognizer dropped by another's callback is not offered the touch.
      if (std::find(recognizers_.begin(), recognizers_.end(), r) == recognizers_.end()) continue;
      if (r->isPointerAllowed(e)) r->addAllowedPointer(e);
    }
    router_.route(e);
    arena_.close(pointer);
    return;
  }
  auto it = live_.find(p.id);
  if (it == live_.end()) return;
  if (p.phase == TouchPhase::move) {
    Live& l = it->second;
    const QPointF delta = p.position - l.position;
    if (!usable || !finite(delta)) return;
    const PointerEvent e{TouchPhase::move, l.pointer, p.position, p.localPosition, delta, p.kind, p.buttons};
    l.position = p.position;
    l.localPosition = p.localPosition;
    router_.route(e);
    return;
  }
  const Live l = it->second;
  live_.erase(it);
  const bool up = p.phase == TouchPhase::up && usable;
  // A lift reported at no usable position ends the touch where it last was.
  const PointerEvent e{up ? TouchPhase::up : TouchPhase::cancel, l.pointer, up ? p.position : l.position,
                       up ? p.localPosition : l.localPosition, up ? p.position - l.position : QPointF(),
                       p.kind, 0};
  // Nobody wins a cancelled touch: its arena is given up before the recognizers hear of it,
  // else the one left after the others withdrew would.
  if (!up) arena_.abandon(l.pointer);
  router_.route(e);
  router_.removeAll(l.pointer);
  if (up) arena_.sweep(l.pointer);
}

void TouchGestureDispatcher::cancelAll() {
  std::vector<int> ids;
  for (const auto& [id, l] : live_) ids.push_back(id);
  for (int id : ids) handle(TouchPoint{TouchPhase::cancel, id, {}, {}, PointerKind::touch, 0});
}

GestureRecognizer::GestureRecognizer(TouchGestureDispatcher& dispatcher) : dispatcher_(dispatcher) {
  dispatcher_.recognizers_.push_back(this);
}

GestureRecognizer::~GestureRecognizer() {
  std::erase(dispatcher_.recognizers_, this);
  dispatcher_.router_.removeOwner(this);
  dispatcher_.arena_.forget(*this);
}

}  // namespace ui_models
