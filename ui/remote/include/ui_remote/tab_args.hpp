#pragma once
// A session window's argument as its tab page reads it (the window's start argument and
// "new_remote_desktop" / "new_view_camera"): "id" text, "session_id" a UUID (lower-cased),
// "tab_window_id" and "display" integers, "displays" a list of integers. Any of those of
// another kind refuses the whole argument; a "screen_rect" that is not four finite numbers
// with r > l and b > t is left out. Other keys are kept for the page as they are.
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <optional>

namespace ui_remote {

struct TabArgs {
  std::optional<QString> id;
  std::optional<QUuid> sessionId;
  std::optional<std::int64_t> tabWindowId;
  std::optional<int> display;
  std::optional<QList<int>> displays;
  std::optional<QRectF> screenRect;
  // The whole argument (without a refused "screen_rect"), for the page.
  QJsonObject object;
};

// The argument's JSON text; an error names what was wrong.
std::expected<TabArgs, QString> read_tab_args(const QString& text);
std::expected<TabArgs, QString> read_tab_args(const QJsonObject& object);

// {"id": text, "close": bool} of "get_cached_session_data".
struct HandOverArgs {
  QString id;
  bool close = false;
};
std::expected<HandOverArgs, QString> read_hand_over_args(const QString& text);

// {"id": text, "display": integer} of "active_display_session"; none when undecodable.
struct DisplayArgs {
  QString id;
  int display = 0;
};
std::optional<DisplayArgs> read_display_args(const QString& text);

}  // namespace ui_remote
