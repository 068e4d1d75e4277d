// A peer's displays spread over the local screens when the session asks for all of them:
// display 0 here in full screen on the first screen, each further one in a window of its
// own on the next screen; and when any condition fails, nothing at all.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "session/session_testing.hpp"
#include "ui_core/frames.hpp"
#include "ui_core/shared_state.hpp"
#include "windows/fake_windows.hpp"

namespace ui_models {
namespace {

using namespace session_testing;

QString peer_info(int displays) {
  QJsonArray list;
  for (int i = 0; i < displays; ++i) list.append(QJsonObject{{"x", 1920 * i}, {"width", 1920}, {"height", 1080}});
  return QString::fromUtf8(QJsonDocument(QJsonObject{{"name", "peer_info"},
                                                     {"version", "1.3.0"},
                                                     {"platform", "Linux"},
                                                     {"current_display", "0"},
                                                     {"displays", QString::fromUtf8(QJsonDocument(list).toJson())}})
                               .toJson(QJsonDocument::Compact));
}

// The main window's answer to "get_screen_list" for `screens` screens side by side.
QString screen_list(int screens) {
  QJsonArray list;
  for (int i = 0; i < screens; ++i) {
    const QRectF r(1000 * i, 0, 1000, 800);
    list.append(QJsonObject{{"frame", ui_core::screenRectJson(r)}, {"visibleFrame", ui_core::screenRectJson(r)},
                            {"scaleFactor", 1}});
  }
  return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

TEST(UseAllMyDisplays, SpreadsTheDisplaysOverTheScreensOrDoesNothing) {
  struct Case {
    const char* name;
    const char* setting;
    bool multiUi;
    int displays, screens;
    // The displays opened in other windows (the first one stays here); -1: nothing at all.
    int opened;
  };
  const Case cases[] = {
      {"on, 2 displays, 2 screens", "Y", true, 2, 2, 1},
      {"on, 3 displays, 2 screens", "Y", true, 3, 2, 1},
      {"on, 2 displays, 3 screens", "Y", true, 2, 3, 1},
      {"on, 3 displays, 3 screens", "Y", true, 3, 3, 2},
      {"off", "N", true, 2, 2, -1},
      {"unset", "", true, 2, 2, -1},
      {"1 screen", "Y", true, 2, 1, -1},
      {"1 display", "Y", true, 1, 2, -1},
      {"old peer", "Y", false, 2, 2, -1},
  };
  for (const Case& c : cases) {
    Session s;
    ui_core::testing::FakeWindowSystem windows;
    QStringList opened;
    int screenAsks = 0;
    windows.bus().set_handler(0, [&](std::int64_t caller, const QString& method, const QJsonValue& arg) {
      EXPECT_EQ(caller, 3) << c.name;
      if (method == QLatin1String("get_screen_list")) {
        ++screenAsks;
        return QtFuture::makeReadyFuture(QJsonValue(screen_list(c.screens)));
      }
      if (method == QLatin1String("open_monitor_session")) opened << arg.toString();
      return QtFuture::makeReadyFuture(QJsonValue());
    });
    QStringList moved;
    s.ffi->windowHooks.windows = &windows;
    s.ffi->windowHooks.moveToScreenAndSetFullscreen = [&](std::optional<QRectF> r) {
      moved << (r ? QStringLiteral("%1,%2").arg(r->left()).arg(r->top()) : QStringLiteral("none"));
      return QtFuture::makeReadyFuture();
    };
    s.core.answers["sessionGetUseAllMyDisplaysForTheRemoteSession"] = Value{std::string(c.setting)};
    s.core.answers["isSupportMultiUiSession"] = Value{c.multiUi};
    s.start();
    s.push(peer_info(c.displays));
    if (c.opened < 0) {
      // Nothing asked of the main window past the screens, nothing moved or switched.
      const int asks = c.setting == std::string("Y") && c.multiUi && c.displays > 1 ? 1 : 0;
      if (asks) {
        EXPECT_TRUE(process_until([&] { return screenAsks == asks; })) << c.name;
      }
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      EXPECT_EQ(screenAsks, asks) << c.name;
      EXPECT_TRUE(moved.isEmpty()) << c.name;
      EXPECT_TRUE(opened.isEmpty()) << c.name;
      EXPECT_EQ(s.count("sessionSwitchDisplay"), 0u) << c.name;
      continue;
    }
    ASSERT_TRUE(process_until([&] { return opened.size() == c.opened; })) << c.name;
    EXPECT_EQ(moved, QStringList{"0,0"}) << c.name;
    EXPECT_EQ(s.count("sessionSwitchDisplay"), 1u) << c.name;
    EXPECT_EQ(s.ffi->ffiModel()->pi.currentDisplay, 0) << c.name;
    for (int i = 0; i < c.opened; ++i) {
      const QJsonObject o = QJsonDocument::fromJson(opened[i].toUtf8()).object();
      EXPECT_EQ(o.value("window_id").toInt(), 3) << c.name;
      EXPECT_EQ(o.value("peer_id").toString(), "peer") << c.name;
      EXPECT_EQ(o.value("display").toInt(), i + 1) << c.name;
      EXPECT_EQ(o.value("display_count").toInt(), c.displays) << c.name;
      EXPECT_EQ(o.value("window_type").toInt(), static_cast<int>(ui_core::WindowType::RemoteDesktop)) << c.name;
      EXPECT_EQ(ui_core::parseParamScreenRect(o), QRectF(1000 * (i + 1), 0, 1000, 800)) << c.name;
    }
  }
}

TEST(UseAllMyDisplays, ScreenListsWithBadRectanglesKeepOnlyTheUsableScreens) {
  struct Case {
    const char* text;
    std::vector<QRectF> screens;
  };
  const Case cases[] = {
      {R"([{"frame":{"l":0,"t":0,"r":100,"b":50}},{"frame":{"l":100,"t":0,"r":300,"b":50}}])",
       {QRectF(0, 0, 100, 50), QRectF(100, 0, 200, 50)}},
      // No area, or upside down: left out.
      {R"([{"frame":{"l":0,"t":0,"r":0,"b":50}},{"frame":{"l":10,"t":10,"r":5,"b":50}}])", {}},
      // A side that is not a number ends the list there.
      {R"([{"frame":{"l":0,"t":0,"r":10,"b":10}},{"frame":{"l":"x","t":0,"r":10,"b":10}},)"
       R"({"frame":{"l":0,"t":0,"r":20,"b":20}}])",
       {QRectF(0, 0, 10, 10)}},
      {"not json", {}},
      {R"({"frame":{}})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ui_core::screen_rects_from_screen_list(c.text), c.screens) << c.text;
}

}  // namespace
}  // namespace ui_models
