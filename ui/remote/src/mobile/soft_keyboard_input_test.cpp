// The soft keyboard's typing rules against a recording sink: each change of the hidden field
// as keys or strings, the product touch controls' strokes and labels, the opening steps, and
// the touch workspace's input guard.
#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

#include "ui_core/timers.hpp"
#include "ui_remote/soft_keyboard_input.hpp"

namespace ui_remote {
namespace {

struct KeyboardSink : SoftKeyboardSink {
  QStringList sent;
  Held mods;
  QString platform = QStringLiteral("Windows");
  bool failNext = false;
  void inputKey(const QString& name) override {
    if (std::exchange(failNext, false)) throw std::runtime_error("gone");
    sent << "key:" + name;
  }
  void inputString(const QString& text) override { sent << "text:" + text; }
  Held held() const override { return mods; }
  void resetModifiers() override {
    mods = {};
    sent << "reset";
  }
  QString peerPlatform() const override { return platform; }
};

const QString& initFill() { return SoftKeyboardInput::initText(); }

TEST(SoftKeyboardInput, FieldChangesBecomeKeysOrStrings) {
  struct Case {
    const char* what;
    QString before, after;
    QStringList sent;
    bool reopened;
  };
  const Case cases[] = {
      {"one letter", initFill(), initFill() + "a", {"key:a"}, false},
      {"newline", initFill(), initFill() + "\n", {"key:VK_RETURN"}, false},
      {"space", initFill(), initFill() + " ", {"key:VK_SPACE"}, false},
      {"three deleted at once", initFill(), initFill().left(1021), {"key:VK_BACK"}, false},
      {"same length", initFill(), initFill().left(1023) + "x", {}, false},
      {"two at once", initFill(), initFill() + "ab", {"text:ab"}, false},
      {"pair", initFill(), initFill() + "()", {"text:()"}, true},
      {"curly quotes pair", initFill(), initFill() + QString::fromUtf8("\u201D\u201C"), {QString::fromUtf8("text:\u201D\u201C")}, true},
      {"full-width pair", initFill(), initFill() + QString::fromUtf8("\uFF08\uFF09"), {QString::fromUtf8("text:\uFF08\uFF09")}, true},
      {"three at once", initFill(), initFill() + "abc", {"text:abc"}, false},
      {"fill replaced", initFill(), "hi", {"text:hi"}, false},
      {"pair into nothing", "", "()", {"text:()"}, false},
  };
  for (const Case& c : cases) {
    KeyboardSink sink;
    ui_core::FakeTimerFactory timers;
    QStringList fields;
    SoftKeyboardInput input(sink, timers, {{}, [&](const QString& t) { fields << t; }, {}, {}, {}}, false);
    input.openKeyboard();
    fields.clear();
    input.handleSoftKeyboardInput(c.before);
    sink.sent.clear();
    input.handleSoftKeyboardInput(c.after);
    EXPECT_EQ(sink.sent, c.sent) << c.what;
    EXPECT_EQ(!fields.isEmpty(), c.reopened) << c.what;
    EXPECT_EQ(input.value(), c.reopened ? initFill() : c.after) << c.what;
  }
}

TEST(SoftKeyboardInput, NothingWhileClosedOrBlocked) {
  KeyboardSink sink;
  ui_core::FakeTimerFactory timers;
  VqkMobileWorkspace workspace;  // starting: blocked
  SoftKeyboardInput closed(sink, timers, {}, false);
  closed.handleSoftKeyboardInput(initFill() + "a");
  closed.inputChar("a");
  SoftKeyboardInput blocked(sink, timers, {}, false, &workspace);
  blocked.openKeyboard();
  blocked.handleSoftKeyboardInput(initFill() + "a");
  EXPECT_TRUE(sink.sent.isEmpty());
  workspace.state = "connected";  // neither busy nor active
  blocked.handleSoftKeyboardInput(initFill() + "a");
  EXPECT_EQ(sink.sent, QStringList{"key:a"});
}

TEST(SoftKeyboardInput, ProductStrokesCarryTheirLabel) {
  struct Case {
    QString peer;
    SoftKeyboardSink::Held held;
    QString ch;
    QStringList sent;
    QString label;
  };
  const Case cases[] = {
      {"Windows", {true, false, false, false}, "k", {"key:VK_K", "reset"}, "Ctrl + K"},
      {"Mac OS", {false, true, true, true}, "7", {"key:VK_7", "reset"}, "Shift + Option + Cmd + 7"},
      {"Linux", {false, false, true, true}, " ", {"key:VK_SPACE", "reset"}, "Alt + Win + Space"},
      {"Linux", {true, false, false, false}, QString::fromUtf8("é"), {QString::fromUtf8("key:é"), "reset"}, QString::fromUtf8("Ctrl + É")},
      {"Windows", {}, "k", {"key:k"}, ""},
  };
  for (const Case& c : cases) {
    KeyboardSink sink;
    sink.platform = c.peer;
    sink.mods = c.held;
    ui_core::FakeTimerFactory timers;
    SoftKeyboardInput input(sink, timers, {}, true);
    input.openKeyboard();
    input.inputChar(c.ch);
    EXPECT_EQ(sink.sent, c.sent) << c.label.toStdString();
    EXPECT_EQ(input.feedback(), c.label);
    timers.advance(SoftKeyboardInput::kFeedbackMs - 1);
    EXPECT_EQ(input.feedback(), c.label);
    timers.advance(1);
    EXPECT_TRUE(input.feedback().isEmpty());
  }
}

TEST(SoftKeyboardInput, NewerLabelRestartsItsTime) {
  KeyboardSink sink;
  ui_core::FakeTimerFactory timers;
  SoftKeyboardInput input(sink, timers, {}, true);
  input.openKeyboard();
  sink.mods.control = true;
  input.inputChar("a");
  timers.advance(1000);
  sink.mods.control = true;
  input.inputChar("b");
  timers.advance(1000);
  EXPECT_EQ(input.feedback(), "Ctrl + B");
}

TEST(SoftKeyboardInput, FailedStrokeStillResetsModifiers) {
  KeyboardSink sink;
  sink.mods.shift = true;
  sink.failNext = true;
  EXPECT_THROW(vqkKeyboardPress(sink, "a", VqkKeyboardPlatform::linux), std::runtime_error);
  EXPECT_EQ(sink.sent, QStringList{"reset"});
}

TEST(SoftKeyboardInput, OpeningShowsThenFocusesAndANewerOneStartsOver) {
  KeyboardSink sink;
  ui_core::FakeTimerFactory timers;
  QStringList steps;
  bool mounted = true;
  SoftKeyboardInput input(sink, timers,
                          {[&] {
                             steps << "enable";
                             return false;
                           },
                           [&](const QString& t) { steps << (t == initFill() ? "fill" : "other"); },
                           [&](bool v) { steps << (v ? "show" : "hide"); }, [&] { steps << "focus"; },
                           [&] { return mounted; }},
                          false);
  input.openKeyboard();
  EXPECT_TRUE(input.softKeyboardOpen());
  timers.advance(20);
  input.openKeyboard();
  timers.advance(59);
  EXPECT_EQ(steps, (QStringList{"enable", "fill", "hide", "enable", "fill", "hide", "show"}));
  timers.advance(1);
  EXPECT_EQ(steps.last(), "focus");
  steps.clear();
  mounted = false;
  input.openKeyboard();
  timers.advance(60);
  EXPECT_EQ(steps, (QStringList{"enable", "fill", "hide", "show"}));
}

TEST(VqkKeyboard, PlatformsAndLabels) {
  EXPECT_EQ(vqkKeyboardPlatformFromPeer("Mac OS"), VqkKeyboardPlatform::mac);
  EXPECT_EQ(vqkKeyboardPlatformFromPeer("Darwin"), VqkKeyboardPlatform::mac);
  EXPECT_EQ(vqkKeyboardPlatformFromPeer("Windows"), VqkKeyboardPlatform::windows);
  EXPECT_EQ(vqkKeyboardPlatformFromPeer("Android"), VqkKeyboardPlatform::linux);
  VqkKeyboardPreferences prefs;
  EXPECT_EQ(prefs.effectivePlatform("Windows"), VqkKeyboardPlatform::windows);
  prefs.platform = VqkKeyboardPlatform::mac;
  prefs.actions["copy"] = QStringList{"VK_C"};
  EXPECT_EQ(prefs.effectivePlatform("Windows"), VqkKeyboardPlatform::mac);
  EXPECT_EQ(prefs.toJson(), (QJsonObject{{"platform", "mac"}, {"copy", QJsonArray{"VK_C"}}}));
  const std::pair<const char*, const char*> labels[] = {
      {"VK_BACK", "\u232B"}, {"VK_LEFT", "\u2190"}, {"VK_ESCAPE", "Esc"}, {"VK_F5", "F5"}, {"q", "Q"}, {"VK_MINUS", "-"}};
  for (const auto& [key, label] : labels) EXPECT_EQ(vqkKeyLabel(key), QString::fromUtf8(label)) << key;
}

TEST(VqkMobileWorkspace, InputGuard) {
  struct Case {
    const char* state;
    VqkMobileWorkspace::Facts facts;
    bool blocked;
  };
  const Case cases[] = {
      {"starting", {false, 0, 0}, true},
      {"closing", {false, 0, 0}, true},
      {"failed", {true, 3, std::nullopt}, false},
      {"active", {true, 0, 0}, true},
      {"active", {false, 0, 0}, false},
      {"active", {false, 1, 0}, true},
      {"active", {false, 0, std::nullopt}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(VqkMobileWorkspace::inputBlocked(c.state, c.facts), c.blocked) << c.state;
}

}  // namespace
}  // namespace ui_remote
