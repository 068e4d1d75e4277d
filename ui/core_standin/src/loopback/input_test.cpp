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

// Whether the peer's screenshot shows `text` as its typed line.
bool shows_typed(const QImage& shot, const std::string& text) {
  const QImage bgra = shot.convertToFormat(QImage::Format_ARGB32);
  return core_frames::shows_typed(bgra.constBits(), bgra.width(), bgra.height(), text);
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
