#include "ui_core/automation_indicator.hpp"

#include <QQmlEngine>

#include <nlohmann/json.hpp>

#include "bridge/call.hpp"
#include "jvq_common/json/value.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

AutomationIndicator::AutomationIndicator(QObject* parent) : QObject(parent) {}

AutomationIndicator::AutomationIndicator(WindowContext& window, QObject* parent) : QObject(parent) {
  start(window);
}

AutomationIndicator::~AutomationIndicator() = default;

void AutomationIndicator::componentComplete() {
  if (auto* w = WindowContext::of(qmlEngine(this))) start(*w);
}

void AutomationIndicator::start(WindowContext& window) {
  w_ = &window;
  // No poll at start: the first state comes after one period.
  timer_ = window.timers().periodic(kPollMs, [this] { poll(); });
}

QString AutomationIndicator::lt(const char* zh, const char* en) const {
  return w_ ? w_->lt(QString::fromUtf8(zh), QString::fromUtf8(en)) : QString::fromUtf8(en);
}

QString AutomationIndicator::text() const {
  if (error_) return lt("AI 控制状态暂不可用", "AI control status unavailable");
  return paused_ ? lt("AI 控制已暂停", "AI control paused") : lt("AI 正在控制本机", "AI is controlling this device");
}
QString AutomationIndicator::toggleLabel() const { return paused_ ? lt("恢复", "Resume") : lt("暂停", "Pause"); }
QString AutomationIndicator::stopLabel() const { return lt("停止", "Stop"); }

void AutomationIndicator::poll() {
  if (!busy_) send("desktop_state");
}

void AutomationIndicator::toggle() { press(paused_ ? "desktop_resume" : "desktop_pause"); }
void AutomationIndicator::stop() { press("desktop_stop"); }

void AutomationIndicator::press(const char* action) {
  if (busy_) {
    presses_.push_back(action);
    return;
  }
  send(action);
}

void AutomationIndicator::send(const char* action) {
  bridge::CorvellaImpl* impl = w_ ? w_->ffi().impl() : nullptr;
  if (!impl) return;
  busy_ = true;
  const QString request = QString::fromStdString(nlohmann::json{{"action", action}}.dump());
  bridge::when_done(
      impl->mainAutomationControl(request), this, [this](const QString& a) { answered(a); },
      [this](const std::exception& e) { failed(QString::fromUtf8(e.what())); });
}

void AutomationIndicator::answered(const QString& answer) {
  auto parsed = jvq_common::json::parse_value(answer.toStdString());
  if (!parsed || !parsed->is_object()) return failed(QStringLiteral("the automation answer is not a JSON object"));
  const nlohmann::json& a = *parsed;
  auto control = a.find("desktop_control");
  if (control != a.end() && !control->is_object())
    return failed(QStringLiteral("\"desktop_control\" is not an object"));
  auto e = a.find("error");
  if (e != a.end() && !e->is_null())
    error_ = e->is_string() ? QString::fromStdString(e->get<std::string>()) : QString::fromStdString(e->dump());
  else
    error_.reset();
  if (control != a.end()) {
    // Only the JSON value true counts.
    auto is_true = [&](const char* key) {
      auto v = control->find(key);
      return v != control->end() && v->is_boolean() && v->get<bool>();
    };
    active_ = is_true("active");
    paused_ = is_true("paused");
  }
  finish();
}

void AutomationIndicator::failed(const QString& why) {
  error_ = why;
  finish();
}

void AutomationIndicator::finish() {
  busy_ = false;
  emit changed();
  if (presses_.empty()) return;
  const char* next = presses_.front();
  presses_.pop_front();
  send(next);
}

}  // namespace ui_core
