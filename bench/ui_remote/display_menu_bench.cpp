// Every list of a Windows peer's display menu (the display and cursor toggles, the view
// style, image quality, codec and frame rate groups, the privacy mode entries and the
// virtual display submenu), built from the session's snapshot and its bridge reads,
// against the same bridge calls made directly, awaited the same way. Both go through the
// stand-in core to a loopback Windows peer with two displays, so what is measured is the
// builders' own cost around their reads.
//
// RATIO display_menu_lists_vs_direct_calls = time to build the lists / time of the calls
// (lower is better; the target is 1.5 or less).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdio>
#include <memory>

#include "common/ratio.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/testing.hpp"
#include "ui_core_testing.hpp"
#include "ui_remote/remote_page.hpp"
#include "ui_remote/toolbar_choices.hpp"
#include "ui_remote/toolbar_privacy.hpp"
#include "ui_remote/toolbar_toggles.hpp"
#include "window_fixture.hpp"

namespace {

using ui_core::testing::process_until;

struct Env {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<ui_remote::RemotePage> page;

  Env() {
    ui_core::testing::gui_app();
    auto scenario = core_standin::parse_scenario(R"({"peers": [{"id": "win", "platform": "Windows",
        "displays": [{"width": 320, "height": 200}, {"x": 320, "width": 320, "height": 200}]}]})");
    if (!scenario) std::abort();
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 5);
    page = std::make_unique<ui_remote::RemotePage>(*t->w, QJsonObject{{"id", "win"}});
    if (!process_until([&] { return ffi().ffiModel()->pi.isSet; })) std::abort();
  }
  ui_models::FFI& ffi() { return page->ffi(); }
  std::size_t calls() const { return core->calls().entries().size(); }
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

template <class... F>
bool settle(const F&... futures) {
  return process_until([&] { return (futures.isFinished() && ...); });
}

// The lists the display menu shows, as it builds them; false when one did not come.
bool build_lists(Env& e) {
  ui_models::FFI& ffi = e.ffi();
  const ui_remote::SessionSnapshot s = ui_remote::snapshotOf(ffi);
  auto reads = ui_remote::bridgeReadsOf(ffi);
  const auto c = ui_remote::ToolbarActionContext::of(ffi);
  auto display = ui_remote::toolbarDisplayToggle(s, *reads, c);
  auto cursor = ui_remote::toolbarCursor(s, *reads, c);
  auto style = ui_remote::toolbarViewStyle(s, *reads, c);
  auto quality = ui_remote::toolbarImageQuality(s, *reads, c, {});
  auto codec = ui_remote::toolbarCodec(s, *reads, c);
  auto fps = ui_remote::toolbarFrameRate(s, *reads, c);
  auto privacy = ui_remote::toolbarPrivacyMode(s.privacyMode, s, c);
  auto virtuals = ui_remote::getVirtualDisplayMenuChildren(s, c);
  benchmark::DoNotOptimize(privacy);
  benchmark::DoNotOptimize(virtuals);
  return settle(display, cursor, style, quality, codec, fps) && !display.result().empty() && !fps.result().empty();
}

// The same reads on the bridge, in the same order, nothing built from them.
bool direct_calls(Env& e) {
  ui_models::FFI& ffi = e.ffi();
  bridge::CorvellaImpl& impl = ffi.impl();
  const QUuid id = ffi.session();
  ui_core::WindowContext& w = ffi.window();
  const QString version = ffi.ffiModel()->pi.version;
  auto tr = [&w](const char* key) { benchmark::DoNotOptimize(w.translate(QString::fromLatin1(key))); };
  auto toggle = [&](const char* name) {
    benchmark::DoNotOptimize(impl.sessionGetToggleOptionSync(id, QString::fromLatin1(name)));
  };
  auto cmp = [&](const char* than) { benchmark::DoNotOptimize(w.versionCmp(version, QString::fromLatin1(than))); };
  // What the snapshot asks: whether relative mouse mode is supported.
  cmp("1.4.5");
  tr("Show quality monitor");
  toggle("show-quality-monitor");
  tr("Mute");
  toggle("disable-audio");
  cmp("1.2.4");
  benchmark::DoNotOptimize(impl.mainHasFileClipboard());
  tr("Disable clipboard");
  toggle("disable-clipboard");
  tr("Lock after session end");
  toggle("lock-after-session-end");
  benchmark::DoNotOptimize(impl.mainGetUserDefaultOption(QStringLiteral("show_monitors_toolbar")));
  benchmark::DoNotOptimize(impl.mainCurrentIsWayland());
  benchmark::DoNotOptimize(impl.mainGetDisplays());
  cmp("1.2.4");
  benchmark::DoNotOptimize(impl.sessionIsMultiUiSession(id));
  cmp("1.2.4");
  toggle("follow-remote-cursor");
  toggle("show-remote-cursor");
  for (const char* label : {"Show remote cursor", "Follow remote cursor", "Follow remote window focus"}) tr(label);
  toggle("follow-remote-window");
  tr("Zoom cursor");
  auto style1 = impl.sessionGetViewStyle(id);
  for (const char* label : {"Scale original", "Scale adaptive", "Scale custom"}) tr(label);
  auto style2 = impl.sessionGetViewStyle(id);
  benchmark::DoNotOptimize(w.vqkUhdAllowed());
  for (const char* label : {"Native image quality", "4K image quality", "Good image quality", "Balanced",
                            "Optimize reaction time", "Custom"})
    tr(label);
  auto quality1 = impl.sessionGetImageQuality(id);
  auto codecs = impl.sessionAlternativeCodecs(id);
  auto preference = impl.sessionGetOption(id, QStringLiteral("codec-preference"));
  tr("Auto");
  cmp("1.2.0");
  auto publicServer = impl.mainIsUsingPublicServer();
  auto fps = impl.sessionGetOption(id, QStringLiteral("custom-fps"));
  auto quality2 = impl.sessionGetImageQuality(id);
  for (const char* label : {"Privacy mode", "Plug out all", "Virtual display"}) tr(label);
  return settle(style1, style2, quality1, codecs, preference, publicServer, fps, quality2);
}

void BM_display_menu_lists(benchmark::State& st) {
  Env& e = env();
  for (auto _ : st)
    if (!build_lists(e)) st.SkipWithError("a list did not come");
}

void BM_display_menu_direct_calls(benchmark::State& st) {
  Env& e = env();
  for (auto _ : st)
    if (!direct_calls(e)) st.SkipWithError("a call did not come");
}

}  // namespace

BENCHMARK(BM_display_menu_lists)->Repetitions(10)->MinTime(0.2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_display_menu_direct_calls)->Repetitions(10)->MinTime(0.2)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // Both sides must make the same calls, or the ratio compares different work.
  Env& e = env();
  const std::size_t before = e.calls();
  if (!build_lists(e)) {
    std::fprintf(stderr, "the lists did not come\n");
    return 1;
  }
  const std::size_t lists = e.calls() - before;
  if (!direct_calls(e)) {
    std::fprintf(stderr, "the direct calls did not come\n");
    return 1;
  }
  const std::size_t direct = e.calls() - before - lists;
  if (lists != direct) {
    std::fprintf(stderr, "the lists made %zu core calls, the direct side %zu\n", lists, direct);
    return 1;
  }
  quillon_bench::add_ratio("display_menu_lists_vs_direct_calls", "BM_display_menu_lists/min_time:0.200/repeats:10_median",
                           "BM_display_menu_direct_calls/min_time:0.200/repeats:10_median",
                           quillon_bench::Better::Lower, "time per build of the lists, ours / the bare calls; target <= 1.5");
  return quillon_bench::run_interleaved(argc, argv);
}
