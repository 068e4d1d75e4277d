// The remote page's monitor and floating bar for a person, over the stand-in core's
// loopback peers in a temporary HOME: the quality monitor over a peer's picture (the
// classic box, or the product panel with its sparkline) and the mobile actions bar of an
// Android peer; classic and product look, light and dark. Run on a display
// (ui/testing/with-xvfb); each scene is saved with `import -window` as
// <dir>/<look>-<theme>/<scene>.png.
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

#include "core_standin/standin.hpp"
#include "gallery_shots.hpp"
#include "remote_items.hpp"
#include "testing/testing.hpp"
#include "ui_remote/blockable_overlay.hpp"
#include "ui_remote/draggable_positions.hpp"
#include "ui_remote/mobile_actions.hpp"
#include "ui_remote/quality_monitor.hpp"
#include "ui_remote/remote_page.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

// fontconfig, libdbus and Qt's GL batch renderer keep allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:QSGBatchRenderer::Renderer::"
         "nodeWasAdded\n";
}

namespace {

using ui_core::testing::process_until;

constexpr const char* kPeers = R"({"peers": [
    {"id": "desk", "platform": "Linux", "displays": [{"width": 1280, "height": 720}]},
    {"id": "droid", "platform": "Android", "displays": [{"width": 720, "height": 1280}]}]})";

struct Gallery {
  QString dir;
  core_standin::StandinCore& core;
  int shots = 0, failures = 0;

  void fail(const char* what, const QString& where) {
    std::fprintf(stderr, "remote gallery: %s (%s)\n", what, qPrintable(where));
    ++failures;
  }

  // `peer`'s page with its overlay, the monitor on (with figures that give a sparkline)
  // or off.
  void scene(const QString& sub, const char* name, const char* peer, bool quality) {
    const QString file = dir + "/" + sub + "/" + name + ".png";
    ui_core::testing::TestWindow t("remote", 7);
    if (!t.show()) return fail("window not shown", file);
    t.view->setTitle(QStringLiteral("Quillon remote gallery"));
    t.view->resize(900, 600);
    ui_remote::DraggablePositions::of(*t.w).load(*t.w);
    auto* area = qvariant_cast<QQuickItem*>(t.view->property("page"));
    ui_remote::RemotePage page(*t.w, QJsonObject{{"id", peer}, {"display", 0}}, ui_remote::PageOptions(area));
    // The page's own overlay, mobile bar and quality monitor.
    if (!page.overlayView() || !page.qualityMonitor() || !page.qualityMonitor()->item())
      return fail("the page has no overlay or quality monitor", file);
    ui_models::FfiModel& m = *page.ffi().ffiModel();
    if (!process_until([&] { return page.ffi().imageModel()->source().frames(0) > 0 && m.pi.isSet && !m.waitForFirstImage; }))
      return fail("no picture", file);
    if (quality) {
      ui_models::QualityMonitorModel& q = *page.ffi().qualityMonitorModel();
      q.show = true;
      const int fps[] = {24, 27, 30, 29, 31, 30, 26, 22, 25, 30, 30, 28, 29, 30, 31, 30, 27, 30};
      for (int f : fps)
        q.updateQualityStatus(QJsonObject{{"speed", "1.25 MB/s"},
                                          {"fps", QStringLiteral("{\"0\":%1}").arg(f)},
                                          {"delay", "48"},
                                          {"target_bitrate", "2400"},
                                          {"codec_format", "H264"},
                                          {"chroma", "4:2:0"}});
    }
    // The product panel's entrance and the figures' change have played: the scene graph
    // moves animations on by a frame at a time, so frames are asked for meanwhile.
    process_until(
        [&] {
          t.view->update();
          return false;
        },
        std::chrono::seconds(2));
    if (!quality && !ui_core::testing::shown_item(t.view.get(), "mobileActionsBar")) fail("no mobile actions bar", file);
    if (const QString error = ui_core::testing::shoot_window(t.view.get(), file); !error.isEmpty())
      return fail(qPrintable(error), file);
    ++shots;
    for (const QString& fault : ui_core::testing::shown_text_faults(t.view.get(), false)) fail(qPrintable(fault), file);
    auto closed = page.close();
    process_until([&] { return closed.isFinished(); });
  }

  void run_look(bool product, bool dark) {
    // The look and theme are read when a window starts: stored before it.
    const QString sub = ui_core::testing::store_look(product, dark);
    scene(sub, product ? "quality-panel" : "quality-box", "desk", true);
    scene(sub, "mobile-bar", "droid", false);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_remote_gallery <directory>\n");
    return 2;
  }
  qputenv("QUILLON_UI_ON_DISPLAY", "1");
  ui_core::testing::gui_app();
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  auto scenario = core_standin::parse_scenario(kPeers);
  if (!scenario) return 2;
  core_standin::StandinCore core(std::move(*scenario));
  core.install();
  Gallery g{QString::fromLocal8Bit(argv[1]), core};
  for (bool product : {false, true})
    for (bool dark : {false, true}) g.run_look(product, dark);
  std::printf("remote gallery: %d shots in %s, %d failed\n", g.shots, argv[1], g.failures);
  return g.failures == 0 && g.shots > 0 ? 0 : 1;
}
