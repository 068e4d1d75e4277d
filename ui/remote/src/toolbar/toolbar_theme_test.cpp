// The toolbar look: the menu icon of a label by its keyword groups in their order (the
// overlaps included), the product icon of a toolbar asset, and the product button colours.
#include <gtest/gtest.h>

#include "ui_core_testing.hpp"
#include "ui_remote/toolbar_theme.hpp"

namespace ui_remote {
namespace {

using namespace toolbar_look;

TEST(ToolbarLook, MenuIconByTheFirstMatchingGroup) {
  struct Case {
    const char* label;
    const char* icon;  // none: no icon
  } cases[] = {
      // One label per group, in the table's order.
      {"Restart remote device", "refresh_circle"},
      {"Refresh", "refresh"},
      {"Insert Ctrl + Alt + Del", "keyboard"},
      {"Insert Lock", "padlock"},
      {"Terminal (admin)", "code_slash"},
      {"TCP tunneling", "arrows_left_right"},
      {"Relay connection", "antenna_waves"},
      {"View camera", "video_camera"},
      {"Transfer file", "folder"},
      {"Text chat", "chat_bubble"},
      {"End call", "phone_down"},
      {"Voice call", "phone"},
      {"Rename", "pencil"},
      {"Forget Password", "padlock_open"},
      {"Remove from Favorites", "star_slash"},
      {"Add to Favorites", "star"},
      {"Synchronize clipboard", "clipboard_document"},
      {"Note", "pen_square"},
      {"Reverse mouse wheel", "arrows_square_path"},
      {"Take screenshot", "viewfinder"},
      {"Delete", "trash"},
      {"Copy Fingerprint", "documents_stacked"},
      {"Connect", "desktop"},
      // Overlaps and case.
      {"Block user input", "padlock"},
      {"Disconnect", "desktop"},
      {"LOCK", "padlock"},
      {"Remove", "trash"},
      {"Ctrl+Alt+Del", "keyboard"},
      {"File Transfer", "folder"},
      {"重启远程设备", "refresh_circle"},
      {"打开文件传输", "folder"},
      {"移出收藏夹", "star_slash"},
      {"挂断", "phone_down"},
      {"", nullptr},
      {"Show quality monitor", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<QString> icon = menuIconFor(QString::fromUtf8(c.label));
    EXPECT_EQ(icon, c.icon ? std::optional<QString>(QString::fromLatin1(c.icon)) : std::nullopt) << c.label;
  }
  EXPECT_EQ(menuIconSize(u"video_camera"), 20);
  EXPECT_EQ(menuIconSize(u"folder"), 16);
}

TEST(ToolbarLook, ToolbarIconByAssetName) {
  EXPECT_EQ(toolbarIconFor(u"assets/chat.svg"), "chat_bubble");
  EXPECT_EQ(toolbarIconFor(u"assets/message_24dp_5F6368.svg"), "chat_bubble");
  EXPECT_EQ(toolbarIconFor(u"assets/pinned.svg"), "pin_filled");
  EXPECT_EQ(toolbarIconFor(u"unpinned.svg"), "pin_outline");
  EXPECT_EQ(toolbarIconFor(u"assets/close.svg"), "cross");
  EXPECT_EQ(toolbarIconFor(u"assets/rec"), "record_circle");
  EXPECT_EQ(toolbarIconFor(u"assets/transfer.svg"), std::nullopt);
  EXPECT_EQ(toolbarIconFor(u"assets/chat.png"), std::nullopt);
}

TEST(ToolbarLook, ProductButtonsAreClearUntilHovered) {
  for (bool dark : {false, true}) {
    EXPECT_EQ(buttonBg(dark, false, false), 0u);
    EXPECT_EQ(buttonBg(dark, true, false), 0u);
    EXPECT_EQ(buttonBg(dark, true, true), 0x24FF3B30u);
    EXPECT_EQ(iconColor(dark, true), kDanger);
  }
  EXPECT_EQ(buttonBg(true, false, true), 0x1FFFFFFFu);
  EXPECT_EQ(buttonBg(false, false, true), 0x14000000u);
  EXPECT_EQ(iconColor(false, false), 0xFF3A3A3Cu);
  EXPECT_EQ(glassPanel(true), 0xD12C2C2Eu);
  EXPECT_EQ(glassPanel(false), 0xDBF9F9FBu);
}

}  // namespace
}  // namespace ui_remote
