#pragma once
// Shared by the bridge's tests: one QCoreApplication per test process, and waiting for
// queued calls with a generous deadline.
#include <QCoreApplication>
#include <QFuture>

#include <chrono>
#include <functional>
#include <type_traits>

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

// The result of `f` once it finished (a failed future throws its error).
template <class T>
T await(QFuture<T> f) {
  process_until([&] { return f.isFinished(); });
  if constexpr (!std::is_void_v<T>)
    return f.result();
  else
    f.waitForFinished();
}

}  // namespace bridge::testing
