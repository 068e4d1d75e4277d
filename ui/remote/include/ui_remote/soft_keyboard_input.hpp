#pragma once
// The touch page's typing through the device's soft keyboard: a hidden text field's every
// change turned into key presses or typed strings for the session, the key presses of the
// product's touch controls with their feedback label, and the touch workspace's input guard.
// No desktop screen opens the touch page; this is the path it types on. Window thread.
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ui_core {
class Timer;
class TimerFactory;
}  // namespace ui_core
namespace ui_models {
class FFI;
}

namespace ui_remote {

enum class VqkKeyboardPlatform { mac, windows, linux };
QString vqkKeyboardPlatformName(VqkKeyboardPlatform platform);
// "mac" in the lower-cased peer platform, or "darwin": mac; "windows" in it: windows; else linux.
VqkKeyboardPlatform vqkKeyboardPlatformFromPeer(const QString& peerPlatform);

struct VqkKeyboardPreferences {
  std::optional<VqkKeyboardPlatform> platform;
  // Key action name → value names.
  std::map<QString, QStringList> actions;
  VqkKeyboardPlatform effectivePlatform(const QString& peerPlatform) const {
    return platform ? *platform : vqkKeyboardPlatformFromPeer(peerPlatform);
  }
  // "platform" (when overridden) and one list per action.
  QJsonObject toJson() const;
};

struct VqkKeyboardStroke {
  QString key;
  bool control = false, shift = false, alt = false, command = false;
  // The held modifiers ("Ctrl", "Shift", "Option"/"Alt", "Cmd"/"Win") then the key, joined by " + ".
  QString label(VqkKeyboardPlatform platform) const;
};
// "VK_SPACE" → "Space", "VK_BACK" → "⌫", …; other "VK_" names lose the prefix; anything else upper-cased.
QString vqkKeyLabel(const QString& key);

// The session side the typing goes to.
class SoftKeyboardSink {
 public:
  struct Held {
    bool control = false, shift = false, alt = false, command = false;
  };
  virtual ~SoftKeyboardSink() = default;
  // Presses and releases a key by name ("VK_BACK", "a", …).
  virtual void inputKey(const QString& name) = 0;
  // Types a string on the peer (sessionInputString).
  virtual void inputString(const QString& text) = 0;
  virtual Held held() const = 0;
  virtual void resetModifiers() = 0;
  virtual QString peerPlatform() const = 0;
};
// The session's input model and bridge; it must not outlive `ffi`.
std::unique_ptr<SoftKeyboardSink> softKeyboardSinkOf(ui_models::FFI& ffi);

// A key of the product's touch controls: with a modifier held, a single ASCII letter or digit
// becomes "VK_" and its upper case. The key is sent; with a modifier held the modifiers are
// reset afterwards (also when sending failed, whose failure goes on) and the stroke's label is
// the answer, else there is none.
std::optional<QString> vqkKeyboardPress(SoftKeyboardSink& sink, const QString& key, VqkKeyboardPlatform platform);

// The product's touch workspace of a session: while it starts or closes input is blocked;
// while active, until the session's first picture and whenever the display shown is not the
// peer's "vqk_workspace_index".
struct VqkMobileWorkspace {
  struct Facts {
    bool waitingForFirstImage = false;
    int currentDisplay = 0;
    // The peer's platform addition "vqk_workspace_index"; none when absent or not an integer.
    std::optional<int> workspaceIndex;
  };
  QString state = QStringLiteral("starting");
  ui_models::FFI* ffi = nullptr;
  VqkKeyboardPreferences keyboardPreferences;

  static bool inputBlocked(const QString& state, const Facts& facts);
  // With the session's facts now (none without a session: only the state counts).
  bool inputBlocked() const;
  static Facts factsOf(ui_models::FFI& ffi);
};

class SoftKeyboardInput {
 public:
  // The field's text whenever the keyboard opens: deletions show as a shorter text.
  static const QString& initText();
  static constexpr std::int64_t kShowDelayMs = 30, kFocusDelayMs = 30, kFeedbackMs = 1100;
  // The bracket pairs an input method types at once.
  static const QStringList& pairs();

  // What the page does around the keyboard; each may be unset.
  struct View {
    // The platform call that enables the soft keyboard (false on the desktop).
    std::function<bool()> enableSoftKeyboard;
    std::function<void(const QString&)> setFieldText;
    std::function<void(bool)> setKeyboardVisible;
    // The system overlays back on and the hidden field focused.
    std::function<void()> restoreOverlaysAndFocus;
    std::function<bool()> mounted;
  };

  // `productTouchControls`: the product's touch controls are on (never on the desktop);
  // `workspace` may be null and must outlive this.
  SoftKeyboardInput(SoftKeyboardSink& sink, ui_core::TimerFactory& timers, View view, bool productTouchControls,
                    const VqkMobileWorkspace* workspace = nullptr);
  ~SoftKeyboardInput();

  bool softKeyboardOpen() const { return open_; }
  void setSoftKeyboardOpen(bool open) { open_ = open; }
  const QString& value() const { return value_; }
  // The feedback label shown, empty when none.
  const QString& feedback() const { return feedback_; }

  // The hidden field's text changed.
  void handleSoftKeyboardInput(const QString& text);
  void inputChar(const QString& ch);
  // Opens the keyboard, the field reset (a newer opening drops the pending steps).
  void openKeyboard();

 private:
  SoftKeyboardSink& sink_;
  ui_core::TimerFactory& timers_;
  View view_;
  bool product_;
  const VqkMobileWorkspace* workspace_;
  bool open_ = false;
  QString value_;
  QString feedback_;
  std::unique_ptr<ui_core::Timer> openTimer_, focusTimer_, feedbackTimer_;
};

}  // namespace ui_remote
