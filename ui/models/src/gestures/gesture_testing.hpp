#pragma once
// Touch scripts on a fake clock for the gesture tests: "d1 10,20" puts touch 1 down at
// (10, 20) in the window, "m1 30,20" moves it, "u1" lifts it where it is, "c1" cancels it,
// "t300" advances the clock, "|" marks the log. Items in the receiving item sit at the
// window position less kLocalOffset.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "ui_core/timers.hpp"
#include "ui_models/gesture_arena.hpp"

namespace ui_models::gesture_testing {

inline const QPointF kLocalOffset{5, 7};

inline std::string fmt_point(const QPointF& p) { return fmt::format("{:g},{:g}", p.x(), p.y()); }

// Joins every touch's arena as the toolkit's own tap recognizer would, and logs what the
// arena decides: "R+2" won touch 2, "R-2" lost it. It claims each new
// touch while the arena is still open.
// touch while the arena is still open once the script said "claim".
struct TouchScript {
  ui_core::FakeTimerFactory timers;
  TouchGestureDispatcher input{timers};
  std::vector<std::string> log;
  std::map<int, QPointF> at;
  bool claim = false;

  void point(TouchPhase phase, int id, QPointF p) {
    at[id] = p;
    input.handle(TouchPoint{phase, id, p, p - kLocalOffset, PointerKind::touch,
                            phase == TouchPhase::down || phase == TouchPhase::move ? kPrimaryButton : 0});
  }

  void run(const std::string& script) {
    std::stringstream items(script);
    for (std::string item; std::getline(items, item, ';');) {
      std::stringstream in(item);
      std::string op;
      in >> op;
      if (op.empty()) continue;
      if (op == "|") {
        log.push_back("|");
        continue;
      }
      if (op == "claim") {
        claim = true;
        continue;
      }
      const int n = std::stoi(op.substr(1));
      double x = 0, y = 0;
      char comma = 0;
      switch (op[0]) {
        case 't':
          timers.advance(n);
          break;
        case 'd':
        case 'm':
          ASSERT_TRUE(in >> x >> comma >> y) << item;
          point(op[0] == 'd' ? TouchPhase::down : TouchPhase::move, n, {x, y});
          break;
        case 'u':
          point(TouchPhase::up, n, at[n]);
          break;
        case 'c':
          point(TouchPhase::cancel, n, at[n]);
          break;
        default:
          FAIL() << "bad script item " << item;
      }
    }
  }

  std::string joined() const {
    std::string out;
    for (const auto& l : log) out += (out.empty() ? "" : " ") + l;
    return out;
  }
};

class RecordingMember : public GestureRecognizer {
 public:
  explicit RecordingMember(TouchScript& s) : GestureRecognizer(s.input), script_(s) {}
  void addAllowedPointer(const PointerEvent& down) override {
    const auto entry = dispatcher_.arena().add(down.pointer, *this);
    if (script_.claim) entry.resolve(GestureDisposition::accepted);
  }
  void acceptGesture(int pointer) override { script_.log.push_back(fmt::format("R+{}", pointer)); }
  void rejectGesture(int pointer) override { script_.log.push_back(fmt::format("R-{}", pointer)); }

 private:
  TouchScript& script_;
};

struct GestureCase {
  const char* name;
  const char* script;
  const char* log;
};

// Every case ends with no arena or route left once its touches are up and 2 s passed.
inline void expect_nothing_left(TouchScript& s, const char* name) {
  s.timers.advance(GestureArena::kHeldAfterUpMs);
  if (s.input.touches() != 0) return;
  EXPECT_EQ(s.input.arena().size(), 0u) << name;
  EXPECT_EQ(s.input.router().size(), 0u) << name;
}

// Each case on a fresh region: "R" (a rival joining every touch, first unless
// `recorderLast`) and the recognizers `wire` makes and connects to the log; `check` looks at
// them afterwards.
template <class Wire, class Check>
void run_cases(std::span<const GestureCase> cases, Wire wire, Check check, bool recorderLast = false) {
  for (const auto& c : cases) {
    TouchScript s;
    std::optional<RecordingMember> first, last;
    if (!recorderLast) first.emplace(s);
    auto recognizers = wire(s);
    if (recorderLast) last.emplace(s);
    s.run(c.script);
    EXPECT_EQ(s.joined(), c.log) << c.name;
    expect_nothing_left(s, c.name);
    check(c.name, *recognizers);
  }
}

template <class Wire>
void run_cases(std::span<const GestureCase> cases, Wire wire, bool recorderLast = false) {
  run_cases(cases, wire, [](const char*, auto&) {}, recorderLast);
}

}  // namespace ui_models::gesture_testing
