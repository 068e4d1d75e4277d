// Typing into a session: 10 000 key press and release pairs through the session's
// InputModel::handleKeyEvent (HID usage, modifiers, lock modes, gates) against the same
// 20 000 sessionHandleUiKeyEvent calls made directly on the bridge. Each side ends when the
// stand-in answered a keyboard-mode query made after its last key, so both wait alike.
// Offscreen, over the stand-in core's loopback peer.
#include <benchmark/benchmark.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "bridge/frame_view.hpp"
#include "common/app_run_env.hpp"
#include "common/ratio.hpp"
#include "ui_app/app_run.hpp"
#include "ui_models/session.hpp"

namespace {

using quillon_bench::spin;

constexpr int kPairs = 10'000;

void items_of(QQuickItem* item, std::vector<QQuickItem*>& out) {
  if (!item) return;
  out.push_back(item);
  for (QQuickItem* c : item->childItems()) items_of(c, out);
}

struct Env : quillon_bench::AppRunEnv {
  ui_models::FFI* ffi = nullptr;
  Env() : AppRunEnv(R"({"peers": [{"id": "one", "displays": [{"width": 640, "height": 360}]}]})") {
    ui_core::CorvellaMultiWindowManager& manager = *run->manager();
    ui_core::CorvellaMultiWindowManager::SessionArgs a;
    a.remoteId = QStringLiteral("one");
    manager.newRemoteDesktop(a, true);
    const std::int64_t id = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop).back();
    spin([&] {
      QQuickWindow* w = run->windows().window(id);
      std::vector<QQuickItem*> items;
      if (w) items_of(w->contentItem(), items);
      for (QQuickItem* item : items)
        if (auto* view = qobject_cast<bridge::FrameView*>(item))
          if (auto* ctx = ui_core::WindowContext::of(qmlEngine(view)))
            if (auto found = ctx->registry().find<ui_models::FFI>(QStringLiteral("one")))
              ffi = found->get();
      return ffi && !ffi->ffiModel()->pi.displays.empty();
    });
  }
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

// Waits for the stand-in's answer to a call made after every key.
bool drained(ui_models::FFI& ffi) {
  QFuture<std::optional<QString>> mode = ffi.impl().sessionGetKeyboardMode(ffi.session());
  return spin([&] { return mode.isFinished(); });
}

void BM_input_model_keys(benchmark::State& st) {
  Env& e = env();
  if (!e.ffi) return st.SkipWithError("no session");
  ui_models::InputModel& input = *e.ffi->inputModel();
  const ui_models::KeyEvent down{ui_models::KeyEvent::Kind::Press, ui_models::kKeyboardPage | 0x04,
                                 Qt::Key_A, QStringLiteral("a"), 1};
  ui_models::KeyEvent up = down;
  up.kind = ui_models::KeyEvent::Kind::Release;
  up.character.clear();
  for (auto _ : st) {
    for (int i = 0; i < kPairs; ++i) {
      input.handleKeyEvent(down, 0x12);
      input.handleKeyEvent(up, 0x12);
    }
    if (!drained(*e.ffi)) st.SkipWithError("no answer");
  }
}

void BM_direct_key_calls(benchmark::State& st) {
  Env& e = env();
  if (!e.ffi) return st.SkipWithError("no session");
  bridge::CorvellaImpl& impl = e.ffi->impl();
  const QUuid session = e.ffi->session();
  const QString a = QStringLiteral("a");
  for (auto _ : st) {
    for (int i = 0; i < kPairs; ++i) {
      (void)impl.sessionHandleUiKeyEvent(session, a, 4, 6, true);
      (void)impl.sessionHandleUiKeyEvent(session, QString(), 4, 6, false);
    }
    if (!drained(*e.ffi)) st.SkipWithError("no answer");
  }
}

}  // namespace

BENCHMARK(BM_input_model_keys)->Repetitions(15)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_direct_key_calls)->Repetitions(15)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  quillon_bench::add_ratio("input_key_events", "BM_input_model_keys/iterations:1/repeats:15_median",
                           "BM_direct_key_calls/iterations:1/repeats:15_median",
                           quillon_bench::Better::Lower, "target <= 1.3");
  return quillon_bench::run_interleaved(argc, argv);
}
