#include "ui_remote/toolbar_theme.hpp"

#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <utility>

#include "ui_core/assets.hpp"
#include "ui_core/theme.hpp"

namespace ui_remote {

namespace toolbar_look {

QRgb menuBarBg(bool dark) { return dark ? 0xFF24252B : 0xFFF7F7F7; }
QRgb border(bool dark) { return dark ? 0xFF555555 : 0xFFCCCCCC; }
QRgb divider(bool dark) { return dark ? 0xFF3F3F46 : 0xFFDDDDDD; }

QRgb glassPanel(bool dark) { return dark ? 0xD12C2C2E : 0xDBF9F9FB; }
QRgb glassBorder(bool dark) { return dark ? 0x26FFFFFF : 0x1A000000; }

QRgb buttonBg(bool dark, bool danger, bool hovered) {
  if (!hovered) return 0x00000000;
  // Red at 14%.
  if (danger) return (QRgb(0x24) << 24) | (kDanger & 0xFFFFFF);
  return dark ? 0x1FFFFFFF : 0x14000000;
}

// The platform's light background grey in the dark theme.
QRgb iconColor(bool dark, bool danger) { return danger ? kDanger : dark ? 0xFFECECEC : 0xFF3A3A3C; }

QRgb menuBg(bool dark) { return dark ? 0xFF2A2A2D : 0xFFFBFBFD; }
QRgb menuBorder(bool dark) { return dark ? 0x33FFFFFF : 0x14000000; }
QRgb menuItemText(bool dark) { return dark ? 0xFFF5F5F7 : 0xFF1D1D1F; }
QRgb menuItemHover(bool dark) { return dark ? 0x24FFFFFF : 0x12000000; }
QRgb dividerProduct(bool dark) { return dark ? 0x33FFFFFF : 0x1F000000; }

std::optional<QString> toolbarIconFor(QStringView assetPath) {
  QStringView name = assetPath.mid(assetPath.lastIndexOf(u'/') + 1);
  if (name.endsWith(u".svg")) name.chop(4);
  static constexpr std::pair<const char16_t*, const char*> table[] = {
      {u"pinned", "pin_filled"},
      {u"unpinned", "pin_outline"},
      {u"actions_mobile", "phone_portrait"},
      {u"display_switcher", "rectangles_stacked"},
      {u"screen", "desktop"},
      {u"actions", "grid_2x2"},
      {u"display", "desktop"},
      {u"keyboard_mouse", "keyboard"},
      {u"chat", "chat_bubble"},
      {u"message_24dp_5F6368", "chat_bubble"},
      {u"voice_call", "phone"},
      {u"call_wait", "phone_arrow_up_right"},
      {u"rec", "record_circle"},
      {u"close", "cross"},
  };
  for (auto [asset, icon] : table)
    if (name == QStringView(asset)) return QString::fromLatin1(icon);
  return std::nullopt;
}

std::optional<QString> menuIconFor(QStringView label) {
  struct Group {
    std::array<const char16_t*, 4> keywords;
    const char* icon;
  };
  // The order decides overlaps.
  static constexpr Group groups[] = {
      {{u"restart", u"重启"}, "refresh_circle"},
      {{u"refresh", u"刷新"}, "refresh"},
      {{u"ctrl+alt", u"ctrl + alt"}, "keyboard"},
      {{u"lock", u"锁定"}, "padlock"},
      {{u"terminal", u"终端"}, "code_slash"},
      {{u"tcp", u"隧道", u"tunnel"}, "arrows_left_right"},
      {{u"relay", u"中继"}, "antenna_waves"},
      {{u"camera", u"摄像头"}, "video_camera"},
      {{u"transfer file", u"file transfer", u"传输文件", u"文件传输"}, "folder"},
      {{u"text chat", u"文字聊天"}, "chat_bubble"},
      {{u"end call", u"结束通话", u"挂断"}, "phone_down"},
      {{u"voice call", u"语音通话"}, "phone"},
      {{u"rename", u"重命名"}, "pencil"},
      {{u"forget password", u"忘记密码"}, "padlock_open"},
      {{u"remove from favorites", u"取消收藏", u"移出收藏"}, "star_slash"},
      {{u"favorite", u"收藏"}, "star"},
      {{u"clipboard", u"剪贴板"}, "clipboard_document"},
      {{u"note", u"备注"}, "pen_square"},
      {{u"reverse", u"反转"}, "arrows_square_path"},
      {{u"screenshot", u"截屏", u"截图"}, "viewfinder"},
      {{u"delete", u"remove", u"删除"}, "trash"},
      {{u"copy", u"复制"}, "documents_stacked"},
      {{u"connect", u"连接"}, "desktop"},
  };
  const QString lower = label.toString().toLower();
  for (const Group& g : groups)
    for (const char16_t* k : g.keywords)
      if (k && lower.contains(QStringView(k))) return QString::fromLatin1(g.icon);
  return std::nullopt;
}

int menuIconSize(QStringView icon) { return icon == u"video_camera" ? 20 : 16; }

namespace {

class ToolbarIcons : public QQuickImageProvider {
 public:
  ToolbarIcons() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override {
    const int want = std::clamp(requested.width() > 0 ? requested.width() : 24, 1, 256);
    const qsizetype q = id.indexOf(QLatin1Char('?'));
    const QString name = q < 0 ? id : id.left(q);
    const QUrlQuery query(q < 0 ? QString() : id.mid(q + 1));
    std::optional<QColor> colour;
    if (query.hasQueryItem(QStringLiteral("color")))
      colour = QColor(query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9_]+$"));
    QImage img;
    if (plain.match(name).hasMatch())
      img = ui_core::render_svg(name + QStringLiteral(".svg"), want, ui_core::svgColor(colour),
                                QStringLiteral(":/assets/toolbar/"));
    if (img.isNull()) {
      img = QImage(want, want, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
    }
    if (size) *size = img.size();
    return img;
  }
};

}  // namespace

void installToolbarIcons(QQmlEngine& engine) {
  if (!engine.imageProvider(QStringLiteral("toolbar"))) engine.addImageProvider(QStringLiteral("toolbar"), new ToolbarIcons());
}

}  // namespace toolbar_look

ToolbarTheme::ToolbarTheme(ui_core::Theme& theme, bool product) : theme_(&theme), product_(product) {
  connect(&theme, &ui_core::Theme::changed, this, &ToolbarTheme::changed);
}

bool ToolbarTheme::dark() const { return theme_ && theme_->dark(); }

QColor ToolbarTheme::primary() const { return theme_ ? theme_->accent() : QColor::fromRgba(toolbar_look::kActiveBlue); }

}  // namespace ui_remote
