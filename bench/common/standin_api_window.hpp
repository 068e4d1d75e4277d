#pragma once
// A window of the stand-in core that sends the UI's API requests itself (the direct route)
// to the API server at `api_url`, signed in with `token`; for the account benchmarks.
#include <cstdlib>
#include <memory>
#include <string>

#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"

namespace quillon_bench {

struct StandinApiWindow {
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;

  StandinApiWindow(const std::string& api_url, const QString& token) {
    ui_core::testing::gui_app();
    core = std::make_unique<core_standin::StandinCore>(core_standin::Scenario{});
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>();
    auto& impl = *t->w->ffi().impl();
    for (QFuture<void> f : {impl.mainSetLocalOption("enable-ui-http-on-core", "N"),
                            impl.mainSetOption("api-server", QString::fromStdString(api_url)),
                            impl.mainSetLocalOption("access_token", token)})
      if (!ui_core::testing::process_until([&] { return f.isFinished(); })) std::abort();
  }
};

}  // namespace quillon_bench
