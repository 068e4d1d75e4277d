#pragma once
// Test support for the parts that keep settings: calls through the real bridge of one
// window, and settings files as Python's tomllib reads them.
#include <gtest/gtest.h>
#include <QFuture>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../../bridge/src/qt_testing.hpp"
#include "bridge/errors.hpp"
#include "corvella_impl.hpp"
#include "testing/testing.hpp"

namespace app_core::testing {

// One window's bridge.
struct Window {
  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl{window};

  template <class T>
  T await(QFuture<T> f) {
    EXPECT_TRUE(bridge::testing::process_until([&] { return f.isFinished(); }));
    if constexpr (!std::is_void_v<T>)
      return f.result();
    else
      f.waitForFinished();
  }
  // The message of the bridge error the call failed with; empty when it succeeded.
  template <class T>
  std::string error_of(QFuture<T> f) {
    EXPECT_TRUE(bridge::testing::process_until([&] { return f.isFinished(); }));
    try {
      f.waitForFinished();
    } catch (const bridge::BridgeError& e) {
      return e.message();
    }
    return {};
  }
};

// A window listening on its global stream: the events it got, and the next by name.
struct ListeningWindow : Window {
  explicit ListeningWindow(const QString& app_type = QStringLiteral("main"))
      : stream(impl.startGlobalEventStream(app_type)) {
    stream.listen([this](QString s) {
      auto j = nlohmann::json::parse(s.toStdString(), nullptr, false);
      if (j.is_discarded()) ADD_FAILURE() << "not JSON on the global stream: " << s.toStdString();
      if (j.is_object()) events.push_back(std::move(j));
    });
  }
  // The next event named `name` after those already taken; none when it does not come.
  std::optional<nlohmann::json> next(const std::string& name) {
    std::optional<nlohmann::json> found;
    bridge::testing::process_until([&] {
      // Asked once more after the match: the events after it stay for the next call.
      if (found) return true;
      for (; seen < events.size(); ++seen)
        if (events[seen].value("name", "") == name) {
          found = events[seen++];
          return true;
        }
      return false;
    });
    return found;
  }

  bridge::BridgeStream<QString> stream;
  std::vector<nlohmann::json> events;
  std::size_t seen = 0;
};

// The file as Python's tomllib reads it; null when it does not exist.
inline nlohmann::json python_toml(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return nullptr;
  auto r = quillon_testing::run_command(
      {quillon_testing::system_python(), "-c",
       "import sys, json, tomllib\nprint(json.dumps(tomllib.load(open(sys.argv[1], 'rb'))))",
       path.string()});
  EXPECT_EQ(r.exit_code, 0) << "tomllib rejected " << path;
  if (r.exit_code != 0) return nullptr;
  return nlohmann::json::parse(r.out);
}

}  // namespace app_core::testing
