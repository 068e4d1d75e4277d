// Keys typed into a loopback session through the real bridge: each press with a printable
// character joins the typed text the peer draws at the foot of its picture; releases and
// keys without such a character do not.
#include <gtest/gtest.h>

#include <QImage>

#include <vector>

#include "core_frames/pattern.hpp"
#include "loopback/probe_testing.hpp"

namespace core_standin::loopback {
namespace {

using testing::LoopbackCore;
using testing::Probe;

constexpr int kKeysWidth = 320, kKeysHeight = 180;

// Whether every pixel the typed line `text` covers is drawn white in `shot`.
bool shows_typed(const QImage& shot, const std::string& text) {
  std::vector<std::uint8_t> alone(static_cast<std::size_t>(kKeysWidth) * kKeysHeight * 4, 0);
  const int scale = std::max(1, kKeysHeight / 180);
  // Where the picture puts the typed line.
  core_frames::draw_text(alone.data(), kKeysWidth, kKeysHeight, 8, kKeysHeight - (7 + 4) * scale, scale, "> " + text,
                         core_frames::kPatternWhite);
  int covered = 0;
  for (int y = 0; y < kKeysHeight; ++y)
    for (int x = 0; x < kKeysWidth; ++x)
      if (core_frames::pixel_at(alone.data(), kKeysWidth, x, y) == core_frames::kPatternWhite) {
        ++covered;
        if (shot.pixel(x, y) != qRgb(255, 255, 255)) return false;
      }
  return covered > 0;
}

TEST(LoopbackInput, PressedPrintableCharactersJoinTheTypedTextThePeerDraws) {
  LoopbackCore lc(R"({"peers": [{"id": "keys", "displays": [{"width": 320, "height": 180}]}]})");
  quillon_testing::TempDir dir;
  Probe p("keys");
  p.open();
  ASSERT_TRUE(p.next("peer_info"));
  auto shot = [&](const char* name) {
    p.await(p.impl.sessionTakeScreenshot(p.id, 0));
    EXPECT_TRUE(p.next("screenshot"));
    const auto file = dir.path() / name;
    EXPECT_EQ(p.await(p.impl.sessionHandleScreenshot(p.id, QString::fromStdString("0:" + file.string()))), "");
    return QImage(QString::fromStdString(file.string()));
  };
  auto key = [&](const char* character, int usage, bool down) {
    p.await(p.impl.sessionHandleUiKeyEvent(p.id, QString::fromUtf8(character), usage, 2, down));
  };
  key("", 0xE1, true);  // a Shift press carries no character
  for (auto [c, usage] : std::vector<std::pair<const char*, int>>{{"H", 0x0B}, {"i", 0x0C}}) {
    key(c, usage, true);
    key("", usage, false);
  }
  key("\r", 0x28, true);  // Enter: no printable character
  key("", 0x28, false);
  key("!", 0x1E, false);  // a release, whatever it carries
  const QImage typed = shot("typed.png");
  ASSERT_FALSE(typed.isNull());
  EXPECT_TRUE(shows_typed(typed, "Hi"));
  EXPECT_FALSE(shows_typed(typed, "Hi!"));
  EXPECT_FALSE(shows_typed(typed, "HHi"));
  EXPECT_FALSE(shows_typed(typed, "Hi?")) << "Enter is drawn as \"?\"";
}

}  // namespace
}  // namespace core_standin::loopback
