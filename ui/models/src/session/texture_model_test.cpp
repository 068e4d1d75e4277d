// The textures of a session window against the recording core: which displays get one,
// which lose theirs, and that every texture is unregistered before it closes.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "session/session_window_fixture.hpp"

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
