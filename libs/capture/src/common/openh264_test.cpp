// The decoder probe against Debian's OpenH264 and against a library file that is not there.
#include "capture/openh264.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "jvq_common/base/log.hpp"

namespace capture {
namespace {

class OpenH264Probe : public ::testing::Test {
 protected:
  void SetUp() override { jvq_common::log::install_sink(logs, true); }
  void TearDown() override {
    jvq_common::log::install_sink(nullptr, true);
    set_openh264_library(kDefault);
  }
  bool logged(std::string_view line) const {
    for (const auto& e : logs->entries())
      if (e.level == jvq_common::log::Level::Info && e.target == "capture::rendezvous_api::openh264" &&
          e.message == line)
        return true;
    return false;
  }
  const std::string kDefault = openh264_library();
  std::shared_ptr<jvq_common::log::MemorySink> logs =
      std::make_shared<jvq_common::log::MemorySink>();
};

TEST_F(OpenH264Probe, DebianLibraryGivesAWorkingDecoder) {
  ASSERT_EQ(kDefault, "libopenh264.so.7");
  EXPECT_TRUE(run_openh264_probe());
  EXPECT_TRUE(logged("OpenH264 decoder probe: built_in=true, available=true"));
  // The kept result of the process is the same and is not probed again.
  logs->clear();
  EXPECT_TRUE(probe_openh264_decoder());
  EXPECT_TRUE(probe_openh264_decoder());
  EXPECT_LE(logs->entries().size(), 1u);
}

TEST_F(OpenH264Probe, MissingLibraryIsNotAvailable) {
  set_openh264_library("/nonexistent/libopenh264.so.7");
  EXPECT_EQ(oh264_dec_create(), nullptr);
  EXPECT_FALSE(run_openh264_probe());
  EXPECT_TRUE(logged("OpenH264 decoder probe: built_in=true, available=false"));
  oh264_dec_destroy(nullptr);
}

TEST_F(OpenH264Probe, ALibraryWithoutTheDecoderIsNotAvailable) {
  set_openh264_library("libz.so.1");
  EXPECT_FALSE(run_openh264_probe());
}

}  // namespace
}  // namespace capture
