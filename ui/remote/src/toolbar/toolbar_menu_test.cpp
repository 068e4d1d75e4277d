// The toolbar's menu entries: what using each does to the pointer and the menu, entries
// without an action, a radio entry that keeps its menu open, the last hovered position
// re-sent, and the product icon after an action's label.
#include <gtest/gtest.h>

#include <vector>

#include "ui_core_testing.hpp"
#include "ui_remote/toolbar_menu.hpp"

namespace ui_remote {
namespace {

// Collects what a press causes. Positions go to sent, while ran mixes pointer sends with the
// tests' callbacks, so their order can be compared.
struct Heard {
  std::vector<QPointF> sent;
  std::vector<std::string> ran;
  // The lambda holds this, so a Heard has to stay where it was built; a copy's pointer would still
  // write to the first one.
  ToolbarPointer pointer{[this](QPointF p) {
    sent.push_back(p);
    ran.push_back("pointer");
  }};
};

// The result of press says whether the menu closes. A check entry shown as true reports "off",
// since it hands over the opposite value, and a radio entry reports its own value, 30, rather than
// the group's 60. The radio entry told to keep its menu still runs its action but returns false
// and sends no position.
TEST(ToolbarMenu, UsingAnEntryResendsThePointerFirstUnlessItHasNoAction) {
  struct Case {
    const char* name;
    std::function<bool(Heard&)> use;
    bool closes;
    std::vector<std::string> ran;
  } cases[] = {
      {"action", [](Heard& h) { return ToolbarMenuButton{"Refresh", [&h] { h.ran.push_back("action"); }, {}}.press(h.pointer); },
       true, {"pointer", "action"}},
      {"action without one", [](Heard& h) { return ToolbarMenuButton{"Refresh", {}, {}}.press(h.pointer); }, false, {}},
      {"check", [](Heard& h) {
         return ToolbarCheckButton{"Mute", true, [&h](bool v) { h.ran.push_back(v ? "on" : "off"); }}.press(h.pointer);
       }, true, {"pointer", "off"}},
      {"check without one", [](Heard& h) { return ToolbarCheckButton{"Mute", true, {}}.press(h.pointer); }, false, {}},
      {"radio", [](Heard& h) {
         return ToolbarRadioButton<int>{"30", 30, 60, [&h](const int& v) { h.ran.push_back(std::to_string(v)); }, true}.press(h.pointer);
       }, true, {"pointer", "30"}},
      {"radio that keeps its menu", [](Heard& h) {
         return ToolbarRadioButton<int>{"30", 30, 60, [&h](const int& v) { h.ran.push_back(std::to_string(v)); }, false}.press(h.pointer);
       }, false, {"30"}},
      {"radio without one", [](Heard& h) { return ToolbarRadioButton<int>{"30", 30, 60, {}, true}.press(h.pointer); }, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Heard h;
    // Without a tracked position nothing would be sent, and "pointer" would be missing from every
    // row that expects it.
    h.pointer.track({10, 20});
    EXPECT_EQ(c.use(h), c.closes);
    EXPECT_EQ(h.ran, c.ran);
  }
}

TEST(ToolbarMenu, TheLastHoveredPositionIsResent) {
  Heard h;
  ToolbarMenuButton b{"Lock", [] {}, {}};
  // Pressed before any tracking, so there is no position to send.
  b.press(h.pointer);
  EXPECT_TRUE(h.sent.empty()) << "no position known yet";
  for (QPointF p : {QPointF(5, 5), QPointF(40, 12), QPointF(44, 30)}) h.pointer.track(p);
  b.press(h.pointer);
  // Three moves were tracked, yet one press sends just the last.
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.sent[0], QPointF(44, 30));
}

TEST(ToolbarMenu, EntriesShowTheirStateAndTheProductIcon) {
  EXPECT_FALSE((ToolbarMenuButton{"Refresh", {}, {}}.enabled()));
  // A radio entry is checked when its own value equals the group's.
  EXPECT_TRUE((ToolbarRadioButton<QString>{"a", "x", "x", [](const QString&) {}}.checked()));
  EXPECT_FALSE((ToolbarRadioButton<QString>{"a", "x", "y", [](const QString&) {}}.checked()));
  EXPECT_EQ(ToolbarMenuButton({"Insert Lock", [] {}, {}}).icon(true), "padlock");
  // The label lookup applies only when product is true.
  EXPECT_EQ(ToolbarMenuButton({"Insert Lock", [] {}, {}}).icon(false), std::nullopt);
  // An icon set on the entry itself wins and needs no product flag.
  EXPECT_EQ(ToolbarMenuButton({"Insert Lock", [] {}, QStringLiteral("star")}).icon(false), "star");
  EXPECT_EQ(ToolbarMenuButton({"Show quality monitor", [] {}, {}}).icon(true), std::nullopt);
  // This 20 has to come from the icon found for the label, since the fallback size is 16.
  EXPECT_EQ(ToolbarMenuButton({"View camera", [] {}, {}}).iconSize(true), 20);
  EXPECT_EQ(ToolbarMenuButton({"Refresh", [] {}, {}}).iconSize(true), 16);
}

}  // namespace
}  // namespace ui_remote
