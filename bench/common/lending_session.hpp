#pragma once
// A shown remote window with one session container whose peer has one display of the
// given size, over the UI's recording core, which lends the same BGRA frame at once
// whenever it is asked: what the frame benchmarks stand on. Needs ui/core/src on the
// include path and the UI's objects (ui_standin).
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <memory>
#include <vector>

#include "recording_core.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace quillon_bench {

struct LendingCore : ui_core::testing::RecordingCore {
  explicit LendingCore(int width, int height)
      : pixels(std::size_t(width) * std::size_t(height) * 4, 0x40) {
    answers["sessionGetRgbaSize"] = ui_abi::Value{std::int64_t{width} * height * 4};
  }
  std::vector<std::uint8_t> pixels;
  const std::uint8_t* frame_pixels(const std::string&, std::uint64_t) override {
    return pixels.data();
  }
};

struct LendingSession {
  LendingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::shared_ptr<ui_models::FFI> ffi;
  std::int64_t port = 0;

  LendingSession(int width, int height, const char* platform) : core(width, height) {
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
    if (!t->show()) std::abort();
    ffi = std::make_shared<ui_models::FFI>(*t->w);
    ffi->start(ui_models::StartArgs{.id = "peer"});
    port = core.streams.at(core.calls_of("sessionStart").back().window);
    const QJsonObject pi{
        {"name", "peer_info"},
        {"version", "1.3.0"},
        {"platform", platform},
        {"displays", QStringLiteral("[{\"width\":%1,\"height\":%2}]").arg(width).arg(height)}};
    post(ui_abi::Value{ui_abi::Array{
        ui_abi::Value{std::int64_t{0}},
        ui_abi::Value{QJsonDocument(pi).toJson(QJsonDocument::Compact).toStdString()}}});
    ui_core::testing::process_until([&] { return ffi->itemsSeen() == 1; });
  }
  ~LendingSession() {
    ffi.reset();
    t.reset();
  }
  bool post(const ui_abi::Value& v) { return core_abi::post_ok(port, v); }
  // The stream's item announcing a frame of display 0.
  static const ui_abi::Value& rgba() {
    static const ui_abi::Value item{
        ui_abi::Array{ui_abi::Value{std::int64_t{1}}, ui_abi::Value{std::int64_t{0}}}};
    return item;
  }
};

}  // namespace quillon_bench
