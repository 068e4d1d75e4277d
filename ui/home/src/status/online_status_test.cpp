// The online status line and the logo against the recording core, on a fake clock.
#include <gtest/gtest.h>

#include <QPromise>

#include "recording_core.hpp"
#include "ui_home/logo.hpp"
#include "ui_home/online_status.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_abi::Value;
using ui_core::StateGlobal;
using ui_core::testing::process_until;

TEST(OnlineStatusLook, StoppedWinsThenTheStatusDecides) {
  constexpr QRgb orange = 0xFFF5853B, green = 0xFF32BEA6, red = 0xFFE04F5F;
  struct Case {
    bool stopped;
    std::int64_t status_num;
    bool on_public;
    QRgb dot;
    const char* text;
    bool start, setup;
  };
  const Case cases[] = {
      {false, 1, true, green, "Ready", false, true},
      {false, 1, false, green, "Ready", false, false},
      {false, 0, true, orange, "connecting_status", false, false},
      {false, -1, true, red, "not_ready_status", false, false},
      {false, 2, true, red, "not_ready_status", false, false},
      {false, -5, true, red, "not_ready_status", false, false},
      {true, 1, true, orange, "Service is not running", true, false},
      {true, 0, false, orange, "Service is not running", true, false},
      {true, -5, true, orange, "Service is not running", true, false},
  };
  for (const Case& c : cases) {
    const OnlineStatusLook l = online_status_look(c.stopped, svc_status_of(c.status_num), c.on_public);
    EXPECT_EQ(l.dot, c.dot) << c.status_num << " stopped " << c.stopped;
    EXPECT_STREQ(l.text, c.text) << c.status_num << " stopped " << c.stopped;
    EXPECT_EQ(l.startService, c.start) << c.status_num;
    EXPECT_EQ(l.setupServer, c.setup) << c.status_num;
  }
}

struct OnlineStatusTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::shared_ptr<ui_core::ObservableBool> stopped = std::make_shared<ui_core::ObservableBool>(false);

  ui_core::WindowContext& open() {
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    return *t->w;
  }
  void poll_once(OnlineStatusModel& m) {
    QFuture<void> f = m.updateStatus();
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
  }
};

TEST_F(OnlineStatusTest, NeedsTheHomePagesStopServiceFlag) {
  ui_core::WindowContext& w = open();
  EXPECT_EQ(OnlineStatusModel::create(w, false), nullptr);
  w.registry().put(stopped, QStringLiteral("stop-service"));
  EXPECT_NE(OnlineStatusModel::create(w, false), nullptr);
}

TEST_F(OnlineStatusTest, PollsPublishTheStatusAndOnlyIntegerCounts) {
  ui_core::WindowContext& w = open();
  w.registry().put(stopped, QStringLiteral("stop-service"));
  int shown = 0;
  auto m = OnlineStatusModel::create(w, false, [&] { ++shown; });
  ASSERT_NE(m, nullptr);
  // The poll runs at once and then every second.
  core.answers["mainGetConnectStatus"] = Value{std::string(R"({"status_num":1,"video_conn_count":3})")};
  core.answers["mainIsUsingPublicServer"] = Value{true};
  clock.advance(0);
  ASSERT_TRUE(process_until([&] { return w.state().videoConnCount() == 3; }));
  EXPECT_EQ(w.state().svcStatus(), StateGlobal::ready);
  EXPECT_EQ(m->statusText(), w.translate("Ready"));
  EXPECT_TRUE(m->showSetupServer());
  EXPECT_EQ(m->dotColor(), QColor::fromRgba(0xFF32BEA6));
  const int shown_at_ready = shown;
  EXPECT_GE(shown_at_ready, 1);

  struct Step {
    const char* status;
    int svc;
    int videos;
  };
  const Step steps[] = {
      {"not json", StateGlobal::ready, 3},
      {R"({"status_num":"0"})", StateGlobal::ready, 3},
      {R"({"status_num":0.5,"video_conn_count":9})", StateGlobal::ready, 3},
      {R"({"video_conn_count":9})", StateGlobal::ready, 3},
      {R"({"status_num":0,"video_conn_count":1.5})", StateGlobal::connecting, 3},
      {R"({"status_num":0,"video_conn_count":"3"})", StateGlobal::connecting, 3},
      {R"({"status_num":0})", StateGlobal::connecting, 3},
      {R"({"status_num":2,"video_conn_count":0})", StateGlobal::notReady, 0},
      {R"({"status_num":-5,"video_conn_count":-1})", StateGlobal::notReady, 0},
      {R"({"status_num":1,"video_conn_count":4294967296})", StateGlobal::ready, 0},
  };
  for (const Step& s : steps) {
    core.answers["mainGetConnectStatus"] = Value{std::string(s.status)};
    poll_once(*m);
    EXPECT_EQ(w.state().svcStatus(), s.svc) << s.status;
    EXPECT_EQ(w.state().videoConnCount(), s.videos) << s.status;
  }
  core.answers["mainGetConnectStatus"] = Value{std::string(R"({"status_num":-5})")};
  poll_once(*m);
  EXPECT_EQ(m->statusText(), w.translate("not_ready_status"));
  EXPECT_EQ(m->dotColor(), QColor::fromRgba(0xFFE04F5F));
  EXPECT_GT(shown, shown_at_ready);

  // Stopped: orange, "Service is not running", the start link, no hint.
  stopped->set(true);
  EXPECT_EQ(m->statusText(), w.translate("Service is not running"));
  EXPECT_TRUE(m->showStartService());
  EXPECT_FALSE(m->showSetupServer());
  m->startService();
  auto set = core.calls_of("mainSetOption");
  ASSERT_FALSE(set.empty());
  EXPECT_EQ(set.back().text(0), "stop-service");
  m->onUsePublicServerGuide();
  ASSERT_EQ(t->services.urls.opened.size(), 1u);
  EXPECT_EQ(t->services.urls.opened[0], QUrl(kSetupServerPage));
}

TEST(Logo, EachBrightnessIsResolvedOnceAndNoneShowsNothing) {
  ui_core::testing::gui_app();
  bool dark = false;
  std::map<bool, std::shared_ptr<QPromise<std::optional<QString>>>> pending;
  LogoModel logo([&] { return dark; }, [&](bool d) {
    auto p = std::make_shared<QPromise<std::optional<QString>>>();
    p->start();
    pending[d] = p;
    return p->future();
  });
  EXPECT_EQ(logo.asked(), 1);
  EXPECT_FALSE(logo.shown());  // no answer yet
  pending[false]->addResult(std::optional<QString>("assets/logo_light.png"));
  pending[false]->finish();
  EXPECT_EQ(logo.source(), QUrl("qrc:/assets/logo_light.png"));
  dark = true;
  logo.brightnessChanged();
  EXPECT_EQ(logo.asked(), 2);
  EXPECT_FALSE(logo.shown());
  pending[true]->addResult(std::optional<QString>());
  pending[true]->finish();
  EXPECT_FALSE(logo.shown());  // none found: nothing
  dark = false;
  logo.brightnessChanged();
  dark = true;
  logo.brightnessChanged();
  EXPECT_EQ(logo.asked(), 2);
  dark = false;
  EXPECT_TRUE(logo.shown());
}

}  // namespace
}  // namespace ui_home
