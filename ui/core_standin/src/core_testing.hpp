#pragma once
// Test support for the parts that keep settings: calls through the real bridge of one
// window, and settings files as Python's tomllib reads them.
#include <gtest/gtest.h>
#include <QFuture>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "../../bridge/src/qt_testing.hpp"
#include "bridge/errors.hpp"
#include "corvella_impl.hpp"
#include "testing/testing.hpp"

namespace core_standin::testing {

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

}  // namespace core_standin::testing
