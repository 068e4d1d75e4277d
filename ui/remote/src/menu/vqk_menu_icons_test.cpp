// The product icons picked from a label's words (first group wins), from a toolbar asset's
// name, and the label read out of a row's content.
#include <gtest/gtest.h>

#include "ui_core_testing.hpp"
#include "ui_remote/vqk_menu_icons.hpp"

namespace ui_remote {
namespace {

TEST(VqkMenuIcons, TheFirstMatchingKeywordGroupGivesTheIcon) {
  const struct {
    const char* label;
    std::optional<VqkIcon> want;
  } cases[] = {
      {"Restart remote device", VqkIcon::restartCircle},
      {"Refresh", VqkIcon::refresh},
      {"Insert Ctrl + Alt + Del", VqkIcon::keyboard},
      {"Insert Lock", VqkIcon::padlock},
      {"LOCK", VqkIcon::padlock},
      {"Block user input", VqkIcon::padlock},
      {"Terminal", VqkIcon::codeSlash},
      {"TCP tunneling", VqkIcon::arrowsLeftRight},
      {"Force relay", VqkIcon::antenna},
      {"View camera", VqkIcon::videoCamera},
      {"Transfer file", VqkIcon::folder},
      {"Text chat", VqkIcon::chatText},
      {"End call", VqkIcon::phoneDown},
      {"Voice call", VqkIcon::phone},
      {"Rename", VqkIcon::pencil},
      {"Forget Password", VqkIcon::padlockOpen},
      {"Remove from Favorites", VqkIcon::starSlash},
      {"Add to Favorites", VqkIcon::star},
      {"Paste clipboard", VqkIcon::clipboard},
      {"Note", VqkIcon::note},
      {"Reverse mouse wheel", VqkIcon::reverse},
      {"Take screenshot", VqkIcon::viewfinder},
      {"Delete", VqkIcon::trash},
      {"Remove", VqkIcon::trash},
      {"Copy ID", VqkIcon::copy},
      {"Disconnect", VqkIcon::desktop},
      {"重启远程设备", VqkIcon::restartCircle},
      {"添加到收藏", VqkIcon::star},
      {"Options", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vqkMenuIconFor(QString::fromUtf8(c.label)), c.want) << c.label;
  EXPECT_EQ(vqkMenuIconSize(VqkIcon::videoCamera), 20);
  EXPECT_EQ(vqkMenuIconSize(VqkIcon::trash), 16);
  EXPECT_EQ(vqkIconName(VqkIcon::restartCircle), "restartCircle");
  EXPECT_EQ(vqkIconName(VqkIcon::cross), "cross");
}

TEST(VqkMenuIcons, ToolbarAssetsByTheirLastSegment) {
  const struct {
    const char* asset;
    std::optional<VqkIcon> want;
  } cases[] = {
      {"assets/pinned.svg", VqkIcon::pinFilled},     {"assets/unpinned.svg", VqkIcon::pinOutline},
      {"actions_mobile.svg", VqkIcon::phonePortrait}, {"a/b/display_switcher.svg", VqkIcon::stackedRects},
      {"assets/screen.svg", VqkIcon::desktop},       {"assets/actions.svg", VqkIcon::grid},
      {"assets/display.svg", VqkIcon::desktop},      {"assets/keyboard_mouse.svg", VqkIcon::keyboard},
      {"assets/chat.svg", VqkIcon::chatText},        {"assets/message_24dp_5F6368.svg", VqkIcon::chatText},
      {"assets/voice_call.svg", VqkIcon::phone},     {"assets/call_wait.svg", VqkIcon::phoneUpRight},
      {"assets/rec.svg", VqkIcon::record},           {"assets/close.svg", VqkIcon::cross},
      {"assets/close", VqkIcon::cross},              {"assets/close.png", std::nullopt},
      {"assets/closed.svg", std::nullopt},           {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vqkToolbarIconFor(c.asset), c.want) << c.asset;
}

TEST(VqkMenuIcons, TheLabelOfARowsContent) {
  using K = MenuContent::Kind;
  const auto node = [](K kind, QString text, std::vector<MenuContent> children = {}) {
    return MenuContent{kind, std::move(text), {}, std::move(children)};
  };
  const struct {
    const char* name;
    MenuContent content;
    std::optional<QString> want;
  } cases[] = {
      {"text", MenuContent::plain("Copy"), QString("Copy")},
      {"rich text", node(K::RichText, "Paste"), QString("Paste")},
      {"row: first label", node(K::Row, "", {node(K::Other, "x"), MenuContent::plain("A"), MenuContent::plain("B")}),
       QString("A")},
      {"column in a wrapper", node(K::Wrapper, "", {node(K::Column, "", {MenuContent::plain("C")})}), QString("C")},
      {"wrapper of two", node(K::Wrapper, "", {MenuContent::plain("A"), MenuContent::plain("B")}), std::nullopt},
      {"other", node(K::Other, "x"), std::nullopt},
      {"empty row", node(K::Row, ""), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vqkMenuLabelOf(c.content), c.want) << c.name;
}

}  // namespace
}  // namespace ui_remote
