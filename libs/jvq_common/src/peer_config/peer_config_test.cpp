#include "jvq_common/peer_config/peer_config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "jvq_common/peer_config/peer_default_config.hpp"
#include "peer_config/peer_config_codec.hpp"

namespace detail = jvq_common::peer_config_detail;
using jvq_common::PeerConfig;
using jvq_common::PeerConfigField;
using jvq_common::PeerDefaultCache;
using jvq_common::PeerDefaultConfig;
using jvq_common::PortForward;
using jvq_common::Resolution;
using jvq_common::WindowGeometry;

namespace {

// User defaults as the rules turn a stored set of values into them.
detail::UserDefault user_defaults(jvq_common::config::OptionMap stored = {}) {
  auto cache = std::make_shared<PeerDefaultCache>([stored] { return PeerDefaultConfig{stored}; });
  return [cache](std::string_view key) { return cache->get(key); };
}

PeerConfig read_ok(std::string_view text, const detail::UserDefault& defaults = user_defaults()) {
  auto r = detail::parse_peer_config(text, defaults);
  EXPECT_TRUE(r) << text << "\n" << (r ? "" : r.error().message);
  return r ? *r : PeerConfig{};
}

}  // namespace

TEST(PeerConfig, EmptyTableTakesEveryMissingValue) {
  auto defaults = user_defaults({{"show_remote_cursor", "Y"},
                                 {"edge-scroll-edge-thickness", "60"},
                                 {"trackpad-speed", "250"},
                                 {"custom_image_quality", "77.9"},
                                 {"reverse_mouse_wheel", "Y"}});
  auto c = read_ok("", defaults);
  EXPECT_EQ(c.view_style, "adaptive");
  EXPECT_EQ(c.scroll_style, "scrollauto");
  EXPECT_EQ(c.image_quality, "best");
  EXPECT_EQ(c.reverse_mouse_wheel, "Y");
  EXPECT_EQ(c.displays_as_individual_windows, "");
  EXPECT_EQ(c.edge_scroll_edge_thickness, 60);
  EXPECT_EQ(c.trackpad_speed, 250);
  EXPECT_EQ(c.custom_image_quality, std::vector<std::int32_t>{77});
  EXPECT_TRUE(c.show_remote_cursor);
  EXPECT_TRUE(c.enable_file_copy_paste);  // its user default is "Y" when nothing is stored
  EXPECT_FALSE(c.view_only);
  EXPECT_TRUE(c.options.empty());
  EXPECT_EQ(c.size, (WindowGeometry{0, 0, 0, 0}));
  EXPECT_EQ(c.direct_failures, 0);

  auto fresh = detail::default_peer_config(defaults);
  auto with_options = c;
  with_options.options = fresh.options;
  EXPECT_EQ(fresh, with_options);  // the default record differs only by its six options
  EXPECT_EQ(fresh.options.size(), 6u);
  EXPECT_EQ(fresh.options.at("codec-preference"), "auto");
  EXPECT_EQ(fresh.options.at("custom-fps"), "60");
  EXPECT_EQ(fresh.options.at("i444"), "");
}

TEST(PeerConfig, FieldByFieldFallbacks) {
  struct Case {
    const char* toml;
    std::function<void(const PeerConfig&)> check;
  } cases[] = {
      {"view_style = ''", [](auto& c) { EXPECT_EQ(c.view_style, "adaptive"); }},
      {"view_style = 'scrollbar'", [](auto& c) { EXPECT_EQ(c.view_style, "scrollbar"); }},
      {"view_style = 3", [](auto& c) { EXPECT_EQ(c.view_style, "adaptive"); }},
      {"edge_scroll_edge_thickness = 20",
       [](auto& c) { EXPECT_EQ(c.edge_scroll_edge_thickness, 20); }},
      {"edge_scroll_edge_thickness = 150",
       [](auto& c) { EXPECT_EQ(c.edge_scroll_edge_thickness, 150); }},
      {"edge_scroll_edge_thickness = 19",
       [](auto& c) { EXPECT_EQ(c.edge_scroll_edge_thickness, 100); }},
      {"edge_scroll_edge_thickness = 151",
       [](auto& c) { EXPECT_EQ(c.edge_scroll_edge_thickness, 100); }},
      {"trackpad-speed = 10", [](auto& c) { EXPECT_EQ(c.trackpad_speed, 10); }},
      {"trackpad-speed = 1000", [](auto& c) { EXPECT_EQ(c.trackpad_speed, 1000); }},
      {"trackpad-speed = 9", [](auto& c) { EXPECT_EQ(c.trackpad_speed, 100); }},
      {"trackpad-speed = 1001", [](auto& c) { EXPECT_EQ(c.trackpad_speed, 100); }},
      {"custom_image_quality = [4095]",
       [](auto& c) { EXPECT_EQ(c.custom_image_quality, std::vector<std::int32_t>{4095}); }},
      {"custom_image_quality = [4096]",
       [](auto& c) { EXPECT_EQ(c.custom_image_quality, std::vector<std::int32_t>{50}); }},
      {"custom_image_quality = [9]",
       [](auto& c) { EXPECT_EQ(c.custom_image_quality, std::vector<std::int32_t>{50}); }},
      {"custom_image_quality = []",
       [](auto& c) { EXPECT_EQ(c.custom_image_quality, std::vector<std::int32_t>{50}); }},
      {"custom_image_quality = [50, 60]",
       [](auto& c) { EXPECT_EQ(c.custom_image_quality, std::vector<std::int32_t>{50}); }},
      {"size = [1, 2, 3]\nsize_ft = [1, 2, 3, 4]",
       [](auto& c) {
         EXPECT_EQ(c.size, (WindowGeometry{0, 0, 0, 0}));
         EXPECT_EQ(c.size_ft, (WindowGeometry{1, 2, 3, 4}));
       }},
      {"size_pf = [1, 2, 3, 4, 5]",
       [](auto& c) {
         EXPECT_EQ(c.size_pf, (WindowGeometry{0, 0, 0, 0}));
       }},
      {"port_forwards = [[8080, 'localhost', 80], [1, 'x']]",
       [](auto& c) { EXPECT_TRUE(c.port_forwards.empty()); }},
      {"port_forwards = [[8080, 'localhost', 80]]",
       [](auto& c) {
         EXPECT_EQ(c.port_forwards, (std::vector<PortForward>{{8080, "localhost", 80}}));
       }},
      {"options = { a = 'x', b = 1 }\nkeyboard_mode = 'map'",
       [](auto& c) {
         EXPECT_TRUE(c.options.empty());
         EXPECT_EQ(c.keyboard_mode, "map");
       }},
      {"show_remote_cursor = 'Y'", [](auto& c) { EXPECT_FALSE(c.show_remote_cursor); }},
      {"show_remote_cursor = true\nview_only = true",
       [](auto& c) {
         EXPECT_TRUE(c.show_remote_cursor);
         EXPECT_TRUE(c.view_only);
       }},
      {"enable-file-copy-paste = false", [](auto& c) { EXPECT_FALSE(c.enable_file_copy_paste); }},
      // A switch that is no boolean is off, even where its user default ("Y" for this
      // one) would turn it on.
      {"enable-file-copy-paste = 'Y'", [](auto& c) { EXPECT_FALSE(c.enable_file_copy_paste); }},
      {"enable-file-copy-paste = 1", [](auto& c) { EXPECT_FALSE(c.enable_file_copy_paste); }},
      {"zoom = 2\nview_style = 'original'", [](auto& c) { EXPECT_EQ(c.view_style, "original"); }},
      {"info = { username = 5, hostname = 'h', platform = 'Linux', extra = 1 }",
       [](auto& c) {
         EXPECT_EQ(c.info.username, "");
         EXPECT_EQ(c.info.hostname, "h");
         EXPECT_EQ(c.info.platform, "Linux");
       }},
      {"transfer = { write_jobs = ['a', 2], read_jobs = ['r'] }",
       [](auto& c) {
         EXPECT_TRUE(c.transfer.write_jobs.empty());
         EXPECT_EQ(c.transfer.read_jobs, std::vector<std::string>{"r"});
       }},
      {"[custom_resolutions]\n0 = { w = 1920 }\n1 = { w = 800, h = 600 }",
       [](auto& c) { EXPECT_TRUE(c.custom_resolutions.empty()); }},
      {"[custom_resolutions]\n1 = { w = 800, h = 600, z = 'ignored' }",
       [](auto& c) {
         EXPECT_EQ(c.custom_resolutions.at("1"), (Resolution{800, 600}));
       }},
      {"password = [1, 2, 256]", [](auto& c) { EXPECT_TRUE(c.password.empty()); }},
      {"password = [0, 255]",
       [](auto& c) {
         EXPECT_EQ(c.password, (std::vector<std::uint8_t>{0, 255}));
       }},
      {"direct_failures = -7", [](auto& c) { EXPECT_EQ(c.direct_failures, -7); }},
      {"direct_failures = 3000000000", [](auto& c) { EXPECT_EQ(c.direct_failures, 0); }},
      {"info = [1, 2]\ntransfer = 1979-05-27",
       [](auto& c) {
         EXPECT_EQ(c.info, jvq_common::PeerInfoRecord{});
         EXPECT_EQ(c.transfer, jvq_common::TransferRecord{});
       }},
      {"\xEF\xBB\xBFkeyboard_mode = 'legacy'",
       [](auto& c) { EXPECT_EQ(c.keyboard_mode, "legacy"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    auto r = read_ok(c.toml);
    c.check(r);
  }
}

TEST(PeerConfig, DamageThatFailsTheRecord) {
  const char* cases[] = {
      "edge_scroll_edge_thickness = '40'",
      "edge_scroll_edge_thickness = 40.0",
      "trackpad-speed = 3000000000",
      "custom_image_quality = 60",
      "custom_image_quality = ['60']",
      "info = 'x'",
      "transfer = true",
      "view_style = 'a'\nview_style = 'b'",  // not TOML
      "key = ",
      "bad = '\xC3\x28'",  // invalid UTF-8
  };
  for (const char* text : cases) {
    auto r = detail::parse_peer_config(text, user_defaults());
    EXPECT_FALSE(r) << text;
    if (!r) {
      EXPECT_FALSE(r.error().message.empty());
    }
  }
}

TEST(PeerConfig, FieldIndex) {
  EXPECT_EQ(jvq_common::peer_config_field_index("trackpad-speed"), PeerConfigField::TrackpadSpeed);
  EXPECT_EQ(jvq_common::peer_config_field_index("trackpad_speed"), PeerConfigField::Other);
  EXPECT_EQ(jvq_common::peer_config_field_index("show_remote_cursor"), PeerConfigField::Other);
  EXPECT_EQ(jvq_common::peer_config_field_index("Password"), PeerConfigField::Other);
  EXPECT_EQ(jvq_common::peer_config_field_index("ui_ui"), PeerConfigField::UiUi);
}
