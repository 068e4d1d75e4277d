#include "ui_remote/vqk_menu_icons.hpp"

#include <array>
#include <initializer_list>
#include <utility>

namespace ui_remote {

namespace {

struct KeywordGroup {
  std::initializer_list<const char*> words;
  VqkIcon icon;
};

// Tried in order: an earlier group wins an overlap ("Remove from Favorites" is not "remove").
const KeywordGroup kMenuGroups[] = {
    {{"restart", "重启"}, VqkIcon::restartCircle},
    {{"refresh", "刷新"}, VqkIcon::refresh},
    {{"ctrl+alt", "ctrl + alt"}, VqkIcon::keyboard},
    {{"lock", "锁定"}, VqkIcon::padlock},
    {{"terminal", "终端"}, VqkIcon::codeSlash},
    {{"tcp", "隧道", "tunnel"}, VqkIcon::arrowsLeftRight},
    {{"relay", "中继"}, VqkIcon::antenna},
    {{"camera", "摄像头"}, VqkIcon::videoCamera},
    {{"transfer file", "file transfer", "传输文件", "文件传输"}, VqkIcon::folder},
    {{"text chat", "文字聊天"}, VqkIcon::chatText},
    {{"end call", "结束通话", "挂断"}, VqkIcon::phoneDown},
    {{"voice call", "语音通话"}, VqkIcon::phone},
    {{"rename", "重命名"}, VqkIcon::pencil},
    {{"forget password", "忘记密码"}, VqkIcon::padlockOpen},
    {{"remove from favorites", "取消收藏", "移出收藏"}, VqkIcon::starSlash},
    {{"favorite", "收藏"}, VqkIcon::star},
    {{"clipboard", "剪贴板"}, VqkIcon::clipboard},
    {{"note", "备注"}, VqkIcon::note},
    {{"reverse", "反转"}, VqkIcon::reverse},
    {{"screenshot", "截屏", "截图"}, VqkIcon::viewfinder},
    {{"delete", "remove", "删除"}, VqkIcon::trash},
    {{"copy", "复制"}, VqkIcon::copy},
    {{"connect", "连接"}, VqkIcon::desktop},
};

const std::pair<const char*, VqkIcon> kToolbarIcons[] = {
    {"pinned", VqkIcon::pinFilled},
    {"unpinned", VqkIcon::pinOutline},
    {"actions_mobile", VqkIcon::phonePortrait},
    {"display_switcher", VqkIcon::stackedRects},
    {"screen", VqkIcon::desktop},
    {"actions", VqkIcon::grid},
    {"display", VqkIcon::desktop},
    {"keyboard_mouse", VqkIcon::keyboard},
    {"chat", VqkIcon::chatText},
    {"message_24dp_5F6368", VqkIcon::chatText},
    {"voice_call", VqkIcon::phone},
    {"call_wait", VqkIcon::phoneUpRight},
    {"rec", VqkIcon::record},
    {"close", VqkIcon::cross},
};

}  // namespace

QString vqkIconName(VqkIcon icon) {
  static constexpr std::array kNames = {
      "restartCircle", "refresh", "keyboard",  "padlock",  "codeSlash",     "arrowsLeftRight", "antenna", "videoCamera",
      "folder",        "chatText", "phoneDown", "phone",    "pencil",        "padlockOpen",     "starSlash", "star",
      "clipboard",     "note",    "reverse",   "viewfinder", "trash",       "copy",            "desktop", "pinFilled",
      "pinOutline",    "phonePortrait", "stackedRects", "grid", "phoneUpRight", "record", "cross",
  };
  static_assert(kNames.size() == static_cast<size_t>(VqkIcon::cross) + 1);
  return QString::fromLatin1(kNames[static_cast<size_t>(icon)]);
}

std::optional<VqkIcon> vqkMenuIconFor(const QString& label) {
  const QString lower = label.toLower();
  for (const KeywordGroup& g : kMenuGroups)
    for (const char* w : g.words)
      if (lower.contains(QString::fromUtf8(w))) return g.icon;
  return std::nullopt;
}

double vqkMenuIconSize(VqkIcon icon) { return icon == VqkIcon::videoCamera ? 20 : 16; }

std::optional<QString> vqkMenuLabelOf(const MenuContent& content) {
  switch (content.kind) {
    case MenuContent::Kind::Text:
    case MenuContent::Kind::RichText:
      return content.text;
    case MenuContent::Kind::Row:
    case MenuContent::Kind::Column:
      for (const MenuContent& c : content.children)
        if (auto label = vqkMenuLabelOf(c)) return label;
      return std::nullopt;
    case MenuContent::Kind::Wrapper:
      if (content.children.size() == 1) return vqkMenuLabelOf(content.children.front());
      return std::nullopt;
    case MenuContent::Kind::Other:
      break;
  }
  return std::nullopt;
}

std::optional<VqkIcon> vqkToolbarIconFor(const QString& assetPath) {
  QString name = assetPath.section(QLatin1Char('/'), -1);
  if (name.endsWith(QLatin1String(".svg"))) name.chop(4);
  for (const auto& [asset, icon] : kToolbarIcons)
    if (name == QLatin1String(asset)) return icon;
  return std::nullopt;
}

}  // namespace ui_remote
