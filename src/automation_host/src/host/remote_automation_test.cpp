#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>

#include "automation_host/remote_automation.hpp"
#include "core_frames/pattern.hpp"
#include "testing/testing.hpp"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The screenshot encoder's image, read back chunk by chunk (CRCs checked) and inflated
// by zlib, holds the picture's pixels as RGBA; `file` names it as a PNG of that size.
TEST(ScreenshotPng, DecodesToThePictureItWasMadeOf) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{64, 48}, std::pair{333, 17}}) {
    std::vector<std::uint8_t> bgra(std::size_t(w) * h * 4);
    core_frames::PatternState state;
    state.label = "display 0";
    state.crosshair = std::pair{w / 2, h / 2};
    core_frames::draw_pattern(bgra.data(), w, h, state);
    const auto png = automation_host::encode_png(bgra.data(), w, h);

    ASSERT_GT(png.size(), 8u);
    ASSERT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}));
    std::vector<std::string> types;
    std::vector<std::uint8_t> header, packed;
    for (std::size_t at = 8; at + 12 <= png.size();) {
      const std::uint32_t length = be32(&png[at]);
      ASSERT_LE(at + 12 + length, png.size());
      const std::string type(png.begin() + at + 4, png.begin() + at + 8);
      const std::uint8_t* data = &png[at + 8];
      EXPECT_EQ(be32(data + length), ::crc32(0, &png[at + 4], length + 4)) << type;
      if (type == "IHDR") header.assign(data, data + length);
      if (type == "IDAT") packed.insert(packed.end(), data, data + length);
      types.push_back(type);
      at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(be32(&header[0]), std::uint32_t(w));
    EXPECT_EQ(be32(&header[4]), std::uint32_t(h));
    EXPECT_EQ(header[8], 8);  // bits per sample
    EXPECT_EQ(header[9], 6);  // RGBA

    std::vector<std::uint8_t> rows(std::size_t(h) * (std::size_t(w) * 4 + 1));
    uLongf size = rows.size();
    ASSERT_EQ(::uncompress(rows.data(), &size, packed.data(), packed.size()), Z_OK);
    ASSERT_EQ(size, rows.size());
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = &rows[std::size_t(y) * (std::size_t(w) * 4 + 1)];
      ASSERT_EQ(row[0], 0) << "filter of row " << y;
      for (int x = 0; x < w; ++x) {
        const auto want = core_frames::pixel_at(bgra.data(), w, x, y);
        const std::uint8_t* got = row + 1 + x * 4;
        ASSERT_EQ((core_frames::Bgra{got[2], got[1], got[0], got[3]}), want) << x << "," << y;
      }
    }

    if (quillon_testing::have_program("file")) {
      quillon_testing::TempDir dir;
      const auto path = dir.path() / "shot.png";
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
      auto r = quillon_testing::run_command({"file", "-b", path.string()});
      EXPECT_NE(r.out.find("PNG image data, " + std::to_string(w) + " x " + std::to_string(h)),
                std::string::npos)
          << r.out;
    }
  }
}

}  // namespace
