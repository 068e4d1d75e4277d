#pragma once
// Test support: a window's session with the loopback peer, driven through the real
// bridge (offscreen Qt), and a stand-in core over a scenario with its own HOME.
#include <QCoreApplication>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../bridge/src/qt_testing.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace core_standin::loopback::testing {

// A stand-in core whose settings live in a temporary HOME.
struct LoopbackCore {
  explicit LoopbackCore(const std::string& scenario_json) {
    bridge::testing::app();
    quillon_testing::reset_process_state_for_tests();
    auto parsed = parse_scenario(scenario_json);
    if (!parsed) throw std::runtime_error("scenario: " + parsed.error().message);
    core = std::make_unique<StandinCore>(std::move(*parsed));
    core->install();
  }
  ~LoopbackCore() {
    core.reset();
    quillon_testing::wait_for_background_stores();
    quillon_testing::reset_process_state_for_tests();
  }
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<StandinCore> core;
};

// The result of a bridge future, the window's events processed until it is done.
template <class T>
T await_result(QFuture<T> f) {
  return bridge::testing::await(std::move(f));
}

struct ProbeOptions {
  bool file_transfer = false, view_camera = false, port_forward = false, terminal = false;
  std::string password{};
  bool force_relay = false;
  std::optional<QString> conn_token{};
  // Answers every frame with size and release, as the UI does when it does not draw.
  bool release_frames = true;
};

class Probe {
 public:
  explicit Probe(std::string peer, ProbeOptions options = {})
      : impl(window),
        id(QUuid::createUuid()),
        peer_(std::move(peer)),
        options_(std::move(options)) {}
  ~Probe() { stream_.reset(); }

  void add() {
    (void)impl.sessionAddSync(
        id, QString::fromStdString(peer_), options_.file_transfer, options_.view_camera,
        options_.port_forward, false, options_.terminal, QString(), options_.force_relay,
        QString::fromStdString(options_.password), false, options_.conn_token);
  }
  void start(std::optional<QList<std::int32_t>> displays = std::nullopt) {
    stream_ = std::make_unique<bridge::BridgeStream<bridge::EventToUI>>(
        displays ? impl.sessionStartWithDisplays(id, QString::fromStdString(peer_), *displays)
                 : impl.sessionStart(id, QString::fromStdString(peer_)));
    stream_->listen([this](bridge::EventToUI e) { take(std::move(e)); },
                    [this](std::exception_ptr) { failed = true; }, [this] { ended = true; });
  }
  void open() {
    add();
    start();
  }

  // The next event named `name` (for "msgbox": of that type) after those already taken.
  std::optional<nlohmann::json> next(const std::string& name, const std::string& type = {}) {
    std::optional<nlohmann::json> found;
    bridge::testing::process_until([&] {
      if (found) return true;
      for (; cursor_ < events.size(); ++cursor_) {
        const auto& e = events[cursor_];
        if (e.value("name", "") == name && (type.empty() || e.value("type", "") == type)) {
          found = e;
          ++cursor_;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Whether an event named `name` is among those not yet taken.
  bool has_pending(const std::string& name) const {
    for (std::size_t i = cursor_; i < events.size(); ++i)
      if (events[i].value("name", "") == name) return true;
    return false;
  }
  bool wait(const std::function<bool()>& done) { return bridge::testing::process_until(done); }
  template <class T>
  T await(QFuture<T> f) {
    return await_result(std::move(f));
  }

  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl;
  QUuid id;
  std::vector<bridge::EventToUI> items;
  std::vector<nlohmann::json> events;
  std::vector<std::int64_t> frames;  // display of each frame taken
  std::vector<std::pair<std::int64_t, bool>> textures;
  bool failed = false, ended = false, closed = false;

 private:
  void take(bridge::EventToUI e) {
    if (closed) return;
    if (auto* ev = std::get_if<bridge::EventToUI::Event>(&e.v)) {
      if (ev->field0 == "close") {
        closed = true;
      } else {
        auto parsed = nlohmann::json::parse(ev->field0.toStdString(), nullptr, false);
        if (parsed.is_object()) events.push_back(std::move(parsed));
      }
    } else if (auto* rgba = std::get_if<bridge::EventToUI::Rgba>(&e.v)) {
      frames.push_back(rgba->field0);
      if (options_.release_frames) {
        (void)impl.sessionGetRgbaSize(id, static_cast<std::uint64_t>(rgba->field0));
        impl.sessionNextRgba(id, static_cast<std::uint64_t>(rgba->field0));
      }
    } else if (auto* t = std::get_if<bridge::EventToUI::Texture>(&e.v)) {
      textures.emplace_back(t->field0, t->field1);
    }
    items.push_back(std::move(e));
  }

  std::string peer_;
  ProbeOptions options_;
  std::unique_ptr<bridge::BridgeStream<bridge::EventToUI>> stream_;
  std::size_t cursor_ = 0;
};

}  // namespace core_standin::loopback::testing
