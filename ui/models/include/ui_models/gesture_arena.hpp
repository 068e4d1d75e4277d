#pragma once
// The ground the session's touch recognizers stand on: touch points as they arrive, one
// arena per touch in which recognizers compete for it, the routing of a touch's events to
// the recognizers following it, and the dispatcher that offers every new touch to the
// recognizers in their order. Window thread only.
#include <QPointF>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ui_core/timers.hpp"

class QTouchEvent;

namespace ui_models {

enum class PointerKind { touch, mouse, stylus, invertedStylus, trackpad, unknown };
enum class TouchPhase { down, move, up, cancel };

// The only button state of a touch; a recognizer of taps opens on nothing else.
inline constexpr int kPrimaryButton = 1;
// Touches beyond this many at once are ignored.
inline constexpr std::size_t kMaxTouchPoints = 10;

// One touch point of a device event, as the toolkit reports it.
struct TouchPoint {
  TouchPhase phase = TouchPhase::down;
  int id = 0;                // the device's id of the touch; may be reused by later touches
  QPointF position;          // in the window
  QPointF localPosition;     // in the receiving item
  PointerKind kind = PointerKind::touch;
  int buttons = kPrimaryButton;
};

// A Qt touch event's points (at most kMaxTouchPoints; stationary ones left out, all
// cancelled on a touch cancel), positions relative to the receiving item and its window.
// A touch cancel may list no points: its receiver also calls cancelAll.
std::vector<TouchPoint> touch_points_from_qt(const QTouchEvent& e);

// What the recognizers see of a touch: its id is unique for the dispatcher's life, so an
// arena left open by an earlier touch never meets a later one.
struct PointerEvent {
  TouchPhase phase = TouchPhase::down;
  int pointer = 0;
  QPointF position, localPosition;
  QPointF delta;  // since the touch's previous event
  PointerKind kind = PointerKind::touch;
  int buttons = kPrimaryButton;
};

// A double truncated toward zero into an int; out-of-range values clamp to the int's
// range; none for NaN and infinities.
std::optional<int> truncate_clamped(double v);

enum class GestureDisposition { accepted, rejected };

class GestureArenaMember {
 public:
  virtual ~GestureArenaMember() = default;
  virtual void acceptGesture(int pointer) = 0;
  virtual void rejectGesture(int pointer) = 0;
};

class GestureArena;

// A member's place in one touch's arena. Resolving it again, or after the arena closed
// over it, does nothing.
struct GestureArenaEntry {
  GestureArena* arena = nullptr;
  int pointer = 0;
  GestureArenaMember* member = nullptr;
  void resolve(GestureDisposition disposition) const;
  // Keeps the arena from being swept at its touch's up until this member releases it or
  // leaves the arena.
  void hold() const;
  void release() const;
};

// One arena per touch. Members join while the touch's down is dispatched; the arena then
// closes. A lone member left, or the first accepted one once closed, wins and every other
// is rejected. At the touch's up the arena is swept (its first member wins) unless a
// member holds it; it is swept once no member still in it holds it (a member's hold leaves
// with the member). An arena whose members all resolved is gone.
class GestureArena {
 public:
  // A held arena is abandoned this long after its touch's up: a member that never
  // releases its hold must not keep the touch undecided.
  static constexpr std::int64_t kHeldAfterUpMs = 2000;

  explicit GestureArena(ui_core::TimerFactory& timers) : timers_(timers) {}
  GestureArena(const GestureArena&) = delete;
  GestureArena& operator=(const GestureArena&) = delete;

  GestureArenaEntry add(int pointer, GestureArenaMember& member);
  void close(int pointer);
  void sweep(int pointer);
  void hold(int pointer, const GestureArenaMember& member);
  void release(int pointer, const GestureArenaMember& member);
  // Every remaining member rejected and the arena dropped (the touch was cancelled).
  void abandon(int pointer);
  // A member going away leaves every arena without being called back.
  void forget(const GestureArenaMember& member);

  bool contains(int pointer) const { return arenas_.contains(pointer); }
  std::size_t size() const { return arenas_.size(); }

 private:
  friend struct GestureArenaEntry;
  struct State {
    std::vector<GestureArenaMember*> members;
    std::set<const GestureArenaMember*> holders;
    bool open = true, pendingSweep = false;
    GestureArenaMember* eagerWinner = nullptr;
    std::unique_ptr<ui_core::Timer> deadline;
  };
  void resolve(int pointer, GestureArenaMember* member, GestureDisposition disposition);
  void tryToResolve(int pointer);
  void resolveInFavorOf(int pointer, GestureArenaMember* winner);
  // After a member left or let go: the sweep that waited for the holds.
  void sweepIfUnheld(int pointer);

  ui_core::TimerFactory& timers_;
  std::map<int, State> arenas_;
};

// Each touch's events to the handlers following it, in the order they started.
class PointerRouter {
 public:
  using Handler = std::function<void(const PointerEvent&)>;
  void addRoute(int pointer, const void* owner, Handler handler);
  void removeRoute(int pointer, const void* owner);
  void removeAll(int pointer) { routes_.erase(pointer); }
  void removeOwner(const void* owner);
  // A handler removed while the event is being routed does not get it.
  void route(const PointerEvent& e);
  std::size_t size() const { return routes_.size(); }

 private:
  struct Route {
    const void* owner;
    std::shared_ptr<Handler> handler;
  };
  std::map<int, std::vector<Route>> routes_;
};

class GestureRecognizer;

// Turns touch points into pointer events: a new touch is offered to every recognizer in
// the order they joined, routed, and its arena closed; its up is routed and its arena
// swept. Positions that are not finite are dropped (an up or cancel with one cancels the
// touch, so nothing stays open). Outlives its recognizers.
class TouchGestureDispatcher {
 public:
  explicit TouchGestureDispatcher(ui_core::TimerFactory& timers) : timers_(timers), arena_(timers) {}
  TouchGestureDispatcher(const TouchGestureDispatcher&) = delete;
  TouchGestureDispatcher& operator=(const TouchGestureDispatcher&) = delete;

  void handle(const TouchPoint& p);
  void handle(const std::vector<TouchPoint>& points) {
    for (const auto& p : points) handle(p);
  }
  // Every touch still down cancelled (a touch cancel may name none of its points).
  void cancelAll();

  ui_core::TimerFactory& timers() { return timers_; }
  GestureArena& arena() { return arena_; }
  PointerRouter& router() { return router_; }
  std::size_t touches() const { return live_.size(); }

 private:
  friend class GestureRecognizer;
  struct Live {
    int pointer;
    QPointF position, localPosition;
  };
  ui_core::TimerFactory& timers_;
  GestureArena arena_;
  PointerRouter router_;
  std::vector<GestureRecognizer*> recognizers_;
  std::map<int, Live> live_;  // by device id
  int nextPointer_ = 1;
};

// A member of the touch arenas that the dispatcher offers new touches to.
class GestureRecognizer : public GestureArenaMember {
 public:
  explicit GestureRecognizer(TouchGestureDispatcher& dispatcher);
  ~GestureRecognizer() override;
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  // The base accepts every button state and device kind.
  virtual bool isPointerAllowed(const PointerEvent&) { return true; }
  virtual void addAllowedPointer(const PointerEvent& down) = 0;
  void acceptGesture(int) override {}
  virtual void dispose() {}

 protected:
  TouchGestureDispatcher& dispatcher_;
};

}  // namespace ui_models
