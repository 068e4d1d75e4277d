#include "ui_remote/soft_keyboard_input.hpp"

#include <QJsonArray>

#include <cmath>
#include <limits>

#include "bridge/guarded.hpp"
#include "ui_core/timers.hpp"
#include "ui_models/input_model.hpp"
#include "ui_models/session.hpp"

namespace ui_remote {

QString vqkKeyboardPlatformName(VqkKeyboardPlatform platform) {
  switch (platform) {
    case VqkKeyboardPlatform::mac:
      return QStringLiteral("mac");
    case VqkKeyboardPlatform::windows:
      return QStringLiteral("windows");
    case VqkKeyboardPlatform::linux:
      break;
  }
  return QStringLiteral("linux");
}

VqkKeyboardPlatform vqkKeyboardPlatformFromPeer(const QString& peerPlatform) {
  const QString p = peerPlatform.toLower();
  if (p.contains(QLatin1String("mac")) || p == QLatin1String("darwin")) return VqkKeyboardPlatform::mac;
  if (p.contains(QLatin1String("windows"))) return VqkKeyboardPlatform::windows;
  return VqkKeyboardPlatform::linux;
}

QJsonObject VqkKeyboardPreferences::toJson() const {
  QJsonObject o;
  if (platform) o.insert(QStringLiteral("platform"), vqkKeyboardPlatformName(*platform));
  for (const auto& [action, values] : actions) o.insert(action, QJsonArray::fromStringList(values));
  return o;
}

QString vqkKeyLabel(const QString& key) {
  static const std::pair<const char*, const char*> kLabels[] = {
      {"VK_SPACE", "Space"},       {"VK_RETURN", "Enter"},   {"VK_BACK", "\u232B"}, {"VK_UP", "\u2191"},
      {"VK_DOWN", "\u2193"},       {"VK_LEFT", "\u2190"},    {"VK_RIGHT", "\u2192"}, {"VK_ESCAPE", "Esc"},
      {"VK_DELETE", "Delete"},     {"VK_TAB", "Tab"},        {"VK_PLUS", "+"},      {"VK_MINUS", "-"},
  };
  for (const auto& [name, label] : kLabels)
    if (key == QLatin1String(name)) return QString::fromUtf8(label);
  if (key.startsWith(QLatin1String("VK_"))) return key.mid(3);
  return key.toUpper();
}

QString VqkKeyboardStroke::label(VqkKeyboardPlatform platform) const {
  const bool mac = platform == VqkKeyboardPlatform::mac;
  QStringList parts;
  if (control) parts << QStringLiteral("Ctrl");
  if (shift) parts << QStringLiteral("Shift");
  if (alt) parts << (mac ? QStringLiteral("Option") : QStringLiteral("Alt"));
  if (command) parts << (mac ? QStringLiteral("Cmd") : QStringLiteral("Win"));
  parts << vqkKeyLabel(key);
  return parts.join(QStringLiteral(" + "));
}

std::optional<QString> vqkKeyboardPress(SoftKeyboardSink& sink, const QString& key, VqkKeyboardPlatform platform) {
  const SoftKeyboardSink::Held held = sink.held();
  const bool modified = held.control || held.shift || held.alt || held.command;
  QString sent = key;
  if (modified && key.size() == 1 && key.at(0).unicode() < 0x80 && key.at(0).isLetterOrNumber())
    sent = QStringLiteral("VK_") + key.toUpper();
  if (!modified) {
    sink.inputKey(sent);
    return std::nullopt;
  }
  try {
    sink.inputKey(sent);
  } catch (...) {
    sink.resetModifiers();
    throw;
  }
  sink.resetModifiers();
  return VqkKeyboardStroke{sent, held.control, held.shift, held.alt, held.command}.label(platform);
}

// Workspace.

bool VqkMobileWorkspace::inputBlocked(const QString& state, const Facts& facts) {
  if (state == QLatin1String("starting") || state == QLatin1String("closing")) return true;
  if (state != QLatin1String("active")) return false;
  if (facts.waitingForFirstImage) return true;
  return !facts.workspaceIndex || facts.currentDisplay != *facts.workspaceIndex;
}

VqkMobileWorkspace::Facts VqkMobileWorkspace::factsOf(ui_models::FFI& ffi) {
  const ui_models::FfiModel& m = *ffi.ffiModel();
  Facts f{m.waitForFirstImage, m.pi.currentDisplay, std::nullopt};
  const QJsonValue v = m.pi.platformAdditions.value(QLatin1String("vqk_workspace_index"));
  const double d = v.toDouble();
  if (v.isDouble() && std::isfinite(d) && d == std::floor(d) && std::abs(d) <= std::numeric_limits<int>::max())
    f.workspaceIndex = static_cast<int>(d);
  return f;
}

bool VqkMobileWorkspace::inputBlocked() const { return inputBlocked(state, ffi ? factsOf(*ffi) : Facts{}); }

// Session sink.

namespace {

class FfiSink : public SoftKeyboardSink {
 public:
  explicit FfiSink(ui_models::FFI& ffi) : ffi_(ffi) {}
  void inputKey(const QString& name) override { ffi_.inputModel()->inputKey(name); }
  void inputString(const QString& text) override {
    const QUuid s = ffi_.session();
    (void)bridge::call_guarded(ui_abi::Op::sessionInputString, [&] { return ffi_.impl().sessionInputString(s, text); });
  }
  Held held() const override {
    const ui_models::Modifiers& m = ffi_.inputModel()->modifiers();
    return {m.ctrl, m.shift, m.alt, m.command};
  }
  void resetModifiers() override { ffi_.inputModel()->resetModifiers(); }
  QString peerPlatform() const override { return ffi_.ffiModel()->pi.platform; }

 private:
  ui_models::FFI& ffi_;
};

}  // namespace

std::unique_ptr<SoftKeyboardSink> softKeyboardSinkOf(ui_models::FFI& ffi) { return std::make_unique<FfiSink>(ffi); }

// Input.

const QString& SoftKeyboardInput::initText() {
  static const QString text(1024, QLatin1Char('1'));
  return text;
}

const QStringList& SoftKeyboardInput::pairs() {
  static const QStringList p{QStringLiteral("\"\""), QStringLiteral("()"), QStringLiteral("[]"),
                             QStringLiteral("<>"),   QStringLiteral("{}"), QStringLiteral("\u201D\u201C"),
                             QStringLiteral("\u300A\u300B"), QStringLiteral("\uFF08\uFF09"),
                             QStringLiteral("\u3010\u3011")};
  return p;
}

SoftKeyboardInput::SoftKeyboardInput(SoftKeyboardSink& sink, ui_core::TimerFactory& timers, View view,
                                     bool productTouchControls, const VqkMobileWorkspace* workspace)
    : sink_(sink), timers_(timers), view_(std::move(view)), product_(productTouchControls), workspace_(workspace) {}

SoftKeyboardInput::~SoftKeyboardInput() = default;

void SoftKeyboardInput::handleSoftKeyboardInput(const QString& text) {
  if (!open_ || (workspace_ && workspace_->inputBlocked())) return;
  QString old = std::exchange(value_, text);
  // The field lost its fill (the input method replaced it all): count from nothing.
  if (!old.isEmpty() && !text.isEmpty() && old.startsWith(QLatin1Char('1')) && !text.startsWith(QLatin1Char('1')))
    old.clear();
  if (text.size() == old.size()) return;
  if (text.size() < old.size()) {
    sink_.inputKey(QStringLiteral("VK_BACK"));
    return;
  }
  const QString added = text.mid(old.size());
  if (added.size() == 1) return inputChar(added);
  sink_.inputString(added);
  if (!old.isEmpty() && added.size() == 2 && pairs().contains(added)) openKeyboard();
}

void SoftKeyboardInput::inputChar(const QString& ch) {
  if (!open_) return;
  QString key = ch;
  if (key == QLatin1String("\n"))
    key = QStringLiteral("VK_RETURN");
  else if (key == QLatin1String(" "))
    key = QStringLiteral("VK_SPACE");
  if (!product_) {
    sink_.inputKey(key);
    return;
  }
  const QString peer = sink_.peerPlatform();
  const VqkKeyboardPlatform platform = workspace_ ? workspace_->keyboardPreferences.effectivePlatform(peer)
                                                  : VqkKeyboardPreferences{}.effectivePlatform(peer);
  const std::optional<QString> label = vqkKeyboardPress(sink_, key, platform);
  if (!label) return;
  feedback_ = *label;
  feedbackTimer_ = timers_.single_shot(kFeedbackMs, [this] { feedback_.clear(); });
}

void SoftKeyboardInput::openKeyboard() {
  open_ = true;
  if (view_.enableSoftKeyboard) (void)view_.enableSoftKeyboard();
  value_ = initText();
  if (view_.setFieldText) view_.setFieldText(value_);
  if (view_.setKeyboardVisible) view_.setKeyboardVisible(false);
  focusTimer_.reset();
  openTimer_ = timers_.single_shot(kShowDelayMs, [this] {
    if (view_.setKeyboardVisible) view_.setKeyboardVisible(true);
    focusTimer_ = timers_.single_shot(kFocusDelayMs, [this] {
      if (view_.mounted && !view_.mounted()) return;
      if (view_.restoreOverlaysAndFocus) view_.restoreOverlaysAndFocus();
    });
  });
}

}  // namespace ui_remote
