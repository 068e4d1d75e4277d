#pragma once
// One terminal model over a session of the recording core, on a fake clock: what the
// model's tests stand on. Operations named in `held` never answer (a peer that hangs).
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "recording_core.hpp"
#include "ui_core/windows.hpp"
#include "ui_models/session.hpp"
#include "ui_terminal/terminal_model.hpp"
#include "window_fixture.hpp"

namespace ui_terminal::testing {

using ui_core::testing::process_until;

struct HoldingCore : ui_core::testing::RecordingCore {
  std::set<std::string> held;
  void on_async(std::int64_t port, core_abi::Call call) override {
    if (held.count(std::string(call.spec().method))) {
      seen.push_back({call.window, std::string(call.spec().method), call.args});
      return;
    }
    RecordingCore::on_async(port, std::move(call));
  }
};

// An integer argument of a recorded call, whatever its width.
inline std::int64_t integer(const ui_core::testing::RecordingCore::Seen& s, std::size_t i) {
  if (i >= s.args.size()) return -1;
  if (const auto* v = std::get_if<std::int64_t>(&s.args[i])) return *v;
  if (const auto* u = std::get_if<std::uint64_t>(&s.args[i])) return static_cast<std::int64_t>(*u);
  return -1;
}

inline QJsonObject json(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// Every line of the emulator's buffer, trailing blank lines cut.
inline QString screen_text(const CorvellaTerminal& t) {
  QStringList lines;
  for (int i = 0; i < t.lineCount(); ++i) lines << t.line(i).text();
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines.join(u'\n');
}

inline void settle() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct ModelFixture {
  HoldingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t =
      std::make_unique<ui_core::testing::TestWindow>("terminal", 3, &clock);
  ui_core::WindowBus bus;
  std::shared_ptr<ui_models::FFI> ffi;
  std::unique_ptr<TerminalModel> model;

  explicit ModelFixture(int terminal = 1) {
    ffi = std::make_shared<ui_models::FFI>(*t->w);
    ffi->id = QStringLiteral("peer");
    model = std::make_unique<TerminalModel>(*ffi, terminal, clock, TerminalModel::Window{&bus, 3},
                                            &t->services.clipboard);
    ffi->registerTerminalModel(terminal, model.get());
  }
  ~ModelFixture() {
    if (model) ffi->unregisterTerminalModel(model->terminalId());
    model.reset();
    ffi.reset();
    t.reset();
  }
  void event(const QString& text) { model->handleTerminalResponse(json(text)); }
  // Opened, and the view has drawn a frame: output goes straight to the emulator.
  void openShown(const QString& extra = {}) {
    event(QStringLiteral(R"({"type":"opened","terminal_id":%1,"success":true%2})")
              .arg(model->terminalId())
              .arg(extra));
    model->viewFrame();
    settle();
  }
  // The data of every input sent to the peer, in order.
  std::vector<std::string> sent() {
    settle();
    std::vector<std::string> out;
    for (const auto& s : core.calls_of("sessionSendTerminalInput")) out.push_back(s.text(2));
    return out;
  }
  QString screen() const { return screen_text(model->terminal()); }
};

}  // namespace ui_terminal::testing
