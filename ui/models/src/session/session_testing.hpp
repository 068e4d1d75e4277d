#pragma once
// A session container over the recording core on a fake clock, for the session models'
// tests: items pushed into its stream are waited for until the container took them.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "recording_core.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace ui_models::session_testing {

using ui_core::testing::process_until;
using ui_abi::Value;

// Lends `pixels` as every display's frame.
struct LendingCore : ui_core::testing::RecordingCore {
  std::vector<std::uint8_t> pixels;
  const std::uint8_t* frame_pixels(const std::string&, std::uint64_t) override {
    return pixels.empty() ? nullptr : pixels.data();
  }
};

inline Value item(std::int64_t tag, Value a, Value b = {}) {
  ui_abi::Array v{Value{tag}, std::move(a)};
  if (!b.is_null()) v.push_back(std::move(b));
  return Value{std::move(v)};
}
inline Value event(const QString& json) { return item(0, Value{json.toStdString()}); }
inline Value rgba(std::int64_t display) { return item(1, Value{display}); }

inline const char* const kTwoDisplays =
    R"({"name":"peer_info","version":"1.3.0","platform":"Linux","displays":"[{\"width\":4,\"height\":2},{\"width\":4,\"height\":2}]"})";

// The window the dialog pictures are drawn in: a page and the dialog host over it.
inline constexpr const char* kShotRoot = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
Window {
  width: 760; height: 640; visible: true
  color: UiCore.theme.background
  Item { id: page; objectName: "page"; anchors.fill: parent }
  DialogHost { objectName: "host"; backdrop: page }
}
)";

// The looks every picture is taken in, and their test names.
struct Look {
  bool product, dark;
};
inline constexpr Look kLooks[] = {{true, false}, {true, true}, {false, false}, {false, true}};
inline std::string look_name(const ::testing::TestParamInfo<Look>& info) {
  return std::string(info.param.product ? "Product" : "Classic") + (info.param.dark ? "Dark" : "Light");
}
// The core's options for a look.
inline void answer_look(ui_core::testing::RecordingCore& core, const Look& l) {
  core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string(l.product ? "" : "Y")};
  core.answers["mainGetLocalOption:theme"] = Value{std::string(l.dark ? "dark" : "light")};
}

struct Session {
  LendingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::shared_ptr<FFI> ffi;
  std::size_t pushed = 0;

  explicit Session(const char* app_type = "remote") {
    t = std::make_unique<ui_core::testing::TestWindow>(app_type, 3, &clock);
    ffi = std::make_shared<FFI>(*t->w);
  }
  ~Session() {
    ffi.reset();
    t.reset();
  }
  void start(const StartArgs& a = StartArgs{.id = "peer"}) { ffi->start(a); }
  // Started, with `peer_info` and a picture of display 0 drawn.
  void startPictured(const char* peer_info) {
    core.pixels.assign(32, 0x7F);
    core.answers["sessionGetRgbaSize"] = Value{std::int64_t{32}};
    start();
    push(peer_info);
    push(rgba(0));
  }
  // Pushes an item and waits until the container took it.
  void push(const Value& v) {
    const auto starts = core.calls_of("sessionStart"),
               with = core.calls_of("sessionStartWithDisplays");
    const ui_abi::WindowId window = starts.empty() ? with.back().window : starts.back().window;
    ASSERT_TRUE(core_abi::post_ok(core.streams.at(window), v));
    ++pushed;
    ASSERT_TRUE(process_until([&] { return ffi->itemsSeen() == pushed; }));
  }
  void push(const char* json) { push(event(QString::fromUtf8(json))); }
  void push(const QString& json) { push(event(json)); }
  std::vector<std::string> ops_of(std::initializer_list<const char*> names) const {
    std::vector<std::string> out;
    for (const std::string& op : core.ops())
      for (const char* n : names)
        if (op == n) out.push_back(op);
    return out;
  }
  std::size_t count(const char* op) const { return core.calls_of(op).size(); }
};

// Records each event a later model would take, as "Model.method:name".
struct RecordingSide : SideModels {
  std::vector<std::string>* seen;
  explicit RecordingSide(std::vector<std::string>* s) : seen(s) {}
  QFuture<void> handle(const char* model, const char* method, const QJsonObject& e) override {
    seen->push_back(std::string(model) + "." + method + ":" +
                    e.value("name").toString().toStdString());
    return QtFuture::makeReadyFuture();
  }
};

}  // namespace ui_models::session_testing
