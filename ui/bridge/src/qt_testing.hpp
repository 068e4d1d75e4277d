#pragma once
// Shared by the bridge's tests: one QCoreApplication per test process, and waiting for
// queued calls with a generous deadline.
#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace bridge::testing {

inline QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "bridge_tests";
  static char* argv[] = {name, nullptr};
  static auto* instance = new QCoreApplication(argc, argv);
  return *instance;
}

// Processes events until `done` or the deadline; returns `done()`.
inline bool process_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace bridge::testing
