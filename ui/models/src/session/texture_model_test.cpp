// The textures of a session window against the recording core: which displays get one,
// which lose theirs, and that every texture is unregistered before it closes.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "log_testing.hpp"
#include "session/session_window_fixture.hpp"
#include "ui_abi/texture_sinks.hpp"

namespace ui_models {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

std::uint64_t number(const core_abi::Arg& a) {
  if (const auto* u = std::get_if<std::uint64_t>(&a)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&a)) return static_cast<std::uint64_t>(*i);
  return ~std::uint64_t{0};
}

struct TextureModelWindow : testing::SessionWindow {
  explicit TextureModelWindow(int displays) {
    ffi->start(StartArgs{.id = "peer"});
    QString list;
    for (int i = 0; i < displays; ++i)
      list += QStringLiteral("%1{\"width\":4,\"height\":2}").arg(i ? "," : "");
    const QJsonObject pi{{"name", "peer_info"}, {"version", "1.3.0"}, {"platform", "Linux"},
                         {"displays", "[" + list + "]"}};
    const ui_abi::WindowId window = core.calls_of("sessionStart").back().window;
    const Value item{ui_abi::Array{
        Value{std::int64_t{0}},
        Value{QJsonDocument(pi).toJson(QJsonDocument::Compact).toStdString()}}};
    EXPECT_TRUE(core_abi::post_ok(core.streams.at(window), item));
    EXPECT_TRUE(process_until([&] { return ffi->itemsSeen() == 1; }));
  }
  // (display, handle) of each registration, in order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> registrations() const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& c : core.calls_of("sessionRegisterPixelbufferTexture"))
      out.emplace_back(number(c.args.at(1)), number(c.args.at(2)));
    return out;
  }
};

TEST(TextureModel, AllDisplaysGetATextureEachAndOneDisplayDropsTheOthers) {
  TextureModelWindow w(3);
  TextureModel& m = *w.ffi->textureModel();
  m.updateCurrentDisplay(-1);
  auto regs = w.registrations();
  ASSERT_EQ(regs.size(), 3u);
  for (std::uint64_t d = 0; d < 3; ++d) {
    EXPECT_EQ(regs[d].first, d);
    EXPECT_NE(regs[d].second, 0u);
    EXPECT_EQ(m.controls().at(static_cast<int>(d)).textureId,
              static_cast<std::int64_t>(regs[d].second));
  }
  EXPECT_NE(regs[0].second, regs[1].second);
  // Shown again: nothing new.
  m.updateCurrentDisplay(-1);
  EXPECT_EQ(w.registrations().size(), 3u);

  m.updateCurrentDisplay(1);
  regs = w.registrations();
  ASSERT_EQ(regs.size(), 5u);
  EXPECT_EQ(regs[3], std::pair(std::uint64_t{0}, std::uint64_t{0}));
  EXPECT_EQ(regs[4], std::pair(std::uint64_t{2}, std::uint64_t{0}));
  EXPECT_EQ(m.controls().size(), 1u);
  EXPECT_EQ(m.controls().count(1), 1u);
  EXPECT_EQ(w.ffi->imageModel()->source().path(1), bridge::FramePath::PixelBuffer);

  // A page going away while the session lives on still detaches before closing.
  m.onRemotePageDispose(false);
  regs = w.registrations();
  ASSERT_EQ(regs.size(), 6u);
  EXPECT_EQ(regs[5], std::pair(std::uint64_t{1}, std::uint64_t{0}));
  EXPECT_EQ(w.ffi->imageModel()->source().handle(1), 0u);
}

// Between the window and the recording core: at each registration of 0 (the core told to
// stop drawing into a display's texture), whether the sinks registered so far could
// still be drawn into.
struct DetachWatch : core_abi::Core {
  core_abi::Core& inner;
  std::map<std::uint64_t, std::uint64_t> handles;  // display -> last handle registered
  std::vector<std::pair<std::uint64_t, bool>> detached;  // display, its sink still there
  explicit DetachWatch(core_abi::Core& core) : inner(core) { core_abi::install_core(this); }
  ~DetachWatch() override { core_abi::install_core(&inner); }
  void on_async(std::int64_t port, core_abi::Call call) override { inner.on_async(port, std::move(call)); }
  void on_stream(std::int64_t port, core_abi::Call call) override { inner.on_stream(port, std::move(call)); }
  std::expected<Value, std::string> on_sync(core_abi::Call call) override {
    if (call.spec().method == std::string_view("sessionRegisterPixelbufferTexture")) {
      const std::uint64_t display = number(call.args.at(1)), handle = number(call.args.at(2));
      if (handle)
        handles[display] = handle;
      else
        detached.emplace_back(display, drawable(handles[display]));
    }
    return inner.on_sync(std::move(call));
  }
  static bool drawable(std::uint64_t handle) {
    const std::uint8_t pixel[4] = {};
    return ui_abi::TextureSinks::process().draw(static_cast<std::uintptr_t>(handle), pixel, 1, 1);
  }
};

TEST(TextureModel, TheCoreStopsDrawingIntoATextureBeforeItsSinkGoesAndEachIsLogged) {
  for (bool closeSession : {true, false}) {
    SCOPED_TRACE(closeSession);
    log_testing::Logged logged;
    TextureModelWindow w(3);
    DetachWatch watch(w.core);
    TextureModel& m = *w.ffi->textureModel();
    m.updateCurrentDisplay(-1);
    ASSERT_EQ(watch.handles.size(), 3u);
    const auto handles = watch.handles;
    for (const auto& [d, h] : handles)
      EXPECT_TRUE(logged.sink->contains("create pixelbuffer texture: peerId: peer display:" + std::to_string(d) +
                                        ", textureId:" + std::to_string(h) + ", texturePtr:" + std::to_string(h)))
          << d;
    // Displays no longer shown, then the page's disposal.
    m.updateCurrentDisplay(1);
    m.onRemotePageDispose(closeSession);
    ASSERT_EQ(watch.detached.size(), 3u);
    EXPECT_EQ(watch.detached[0], std::pair(std::uint64_t{0}, true));
    EXPECT_EQ(watch.detached[1], std::pair(std::uint64_t{2}, true));
    EXPECT_EQ(watch.detached[2], std::pair(std::uint64_t{1}, true));
    for (const auto& [d, h] : handles) {
      EXPECT_FALSE(DetachWatch::drawable(h)) << "sink of display " << d << " left after its texture went";
      EXPECT_TRUE(logged.sink->contains("destroy pixelbuffer texture: peerId: peer display:" + std::to_string(d) +
                                        ", textureId:" + std::to_string(h)))
          << d;
    }
  }
}

TEST(TextureModel, OneDisplayGetsATextureOnlyWhenTheSessionDrawsThroughTextures) {
  TextureModelWindow w(2);
  TextureModel& m = *w.ffi->textureModel();
  m.updateCurrentDisplay(1);
  EXPECT_TRUE(w.registrations().empty());
  EXPECT_EQ(w.ffi->imageModel()->source().path(1), bridge::FramePath::Pixels);
  w.ffi->imageModel()->setUseTextureRender(true);
  m.updateCurrentDisplay(1);
  ASSERT_EQ(w.registrations().size(), 1u);
  EXPECT_EQ(w.registrations()[0].first, 1u);
}

TEST(TextureModel, ControlShowsTheIdOfTheKindTheCoreDrawsInto) {
  TextureControl c;
  c.setRgbaTextureId(5);
  c.setGpuTextureId(9);
  EXPECT_EQ(c.textureId, 5);
  c.setTextureType(true);
  EXPECT_EQ(c.textureId, 9);
  c.setTextureType(false);
  EXPECT_EQ(c.textureId, 5);
}

TEST(TextureModel, AGpuTextureTheAppCannotMakeKeepsThePixelBuffer) {
  TextureModelWindow w(1);
  w.core.answers["mainHasGpuTextureRender"] = Value{true};
  TextureModel& m = *w.ffi->textureModel();
  w.ffi->imageModel()->setUseTextureRender(true);
  m.updateCurrentDisplay(0);
  ASSERT_EQ(w.registrations().size(), 1u);
  m.setTextureType(0, true);
  const TextureControl& c = m.controls().at(0);
  EXPECT_FALSE(c.isGpuTexture);
  EXPECT_NE(c.textureId, -1);
  EXPECT_EQ(static_cast<std::uint64_t>(c.textureId), w.ffi->imageModel()->source().handle(0));
}

}  // namespace
}  // namespace ui_models
