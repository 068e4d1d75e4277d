#pragma once
// A window system for the rule tables: windows are records, every controller operation
// is logged ("show 2", "frame 2 0,0 1300x740"), screens are given by the test.
#include <QFuture>
#include <QStringList>

#include <map>
#include <memory>
#include <stdexcept>

#include "ui_core/frames.hpp"
#include "ui_core/windows.hpp"

namespace ui_core::testing {

struct FakeScreens : Screens {
  std::vector<ScreenInfo> screens{{QRectF(0, 0, 1920, 1080), QRectF(0, 25, 1920, 1055), 1}};
  std::vector<ScreenInfo> list() const override { return screens; }
};

class FakeWindowSystem;

struct FakeController : WindowController {
  FakeWindowSystem& sys;
  std::int64_t id;
  QRectF rect{100, 100, 800, 600};
  QSizeF minimum;
  bool visible = false, maximized = false, minimized = false, fullscreen = false;
  bool prevent_close = false, closed = false, resizable = true;
  double alpha = 1;
  QString title;
  FakeController(FakeWindowSystem& s, std::int64_t i) : sys(s), id(i) {}

  void log(const QString& what);
  std::optional<QRectF> frame() const override {
    if (!visible) return std::nullopt;
    return rect;
  }
  void setFrame(const QRectF& f) override {
    rect = f;
    log(QStringLiteral("frame %1 %2,%3 %4x%5").arg(id).arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()));
  }
  void setPosition(const QPointF& p) override {
    rect.moveTopLeft(p);
    log(QStringLiteral("position %1 %2,%3").arg(id).arg(p.x()).arg(p.y()));
  }
  void setSize(const QSizeF& s) override {
    rect.setSize(s);
    log(QStringLiteral("size %1 %2x%3").arg(id).arg(s.width()).arg(s.height()));
  }
  QSizeF size() const override { return rect.size(); }
  void setMinimumSize(const QSizeF& s) override {
    minimum = s;
    log(QStringLiteral("minimum %1 %2x%3").arg(id).arg(s.width()).arg(s.height()));
  }
  void center() override { log(QStringLiteral("center %1").arg(id)); }
  void show() override {
    visible = true;
    log(QStringLiteral("show %1").arg(id));
  }
  void hide() override {
    visible = false;
    log(QStringLiteral("hide %1").arg(id));
  }
  bool isVisible() const override { return visible; }
  void focus() override { log(QStringLiteral("focus %1").arg(id)); }
  void close() override;
  void setTitle(const QString& t) override { title = t; }
  void setPreventClose(bool p) override { prevent_close = p; }
  void setMovable(bool m) override { log(QStringLiteral("movable %1 %2").arg(id).arg(m)); }
  void setResizable(bool r) override { resizable = r; }
  bool isMaximized() const override { return maximized; }
  void maximize() override {
    maximized = true;
    log(QStringLiteral("maximize %1").arg(id));
  }
  void unmaximize() override { maximized = false; }
  bool isMinimized() const override { return minimized; }
  void minimize() override { minimized = true; }
  void restore() override { minimized = false; }
  bool isFullscreen() const override { return fullscreen; }
  void setFullscreen(bool on) override {
    fullscreen = on;
    log(QStringLiteral("fullscreen %1 %2").arg(id).arg(on));
  }
  void setOpacity(double o) override { alpha = o; }
  double opacity() const override { return alpha; }
  void startDragging() override { log(QStringLiteral("drag %1").arg(id)); }
};

class FakeWindowSystem : public WindowSystem {
 public:
  FakeWindowSystem() { windows_[0] = std::make_unique<FakeController>(*this, 0); }
  std::int64_t createWindow(const QString& argText) override {
    const std::int64_t id = next_++;
    windows_[id] = std::make_unique<FakeController>(*this, id);
    created.push_back(argText);
    log << QStringLiteral("create %1").arg(id);
    return id;
  }
  WindowController* controller(std::int64_t id) override { return fake(id); }
  FakeController* fake(std::int64_t id) {
    auto it = windows_.find(id);
    return it == windows_.end() || it->second->closed ? nullptr : it->second.get();
  }
  std::vector<std::int64_t> subWindowIds() const override {
    std::vector<std::int64_t> ids;
    for (const auto& [id, w] : windows_)
      if (id != 0 && !w->closed) ids.push_back(id);
    return ids;
  }
  Screens& screens() override { return screens_; }

  FakeScreens screens_;
  QStringList log;
  QStringList created;

 private:
  std::int64_t next_ = 1;
  std::map<std::int64_t, std::unique_ptr<FakeController>> windows_;
};

// The frame store as a map; every write logged ("wm_Main=...", "peer:key=...").
struct MapFrameStore : FrameStore {
  std::map<QString, QString> local;
  std::map<std::pair<QString, QString>, QString> peer;
  QStringList writes;
  QString disable;
  bool incoming = false, outgoing = false;
  bool fail_writes = false;  // the core refuses every local write
  QString localUiOption(const QString& k) override { return local.count(k) ? local[k] : QString(); }
  QFuture<void> setLocalUiOption(const QString& k, const QString& v) override {
    if (fail_writes)
      return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("store refused")));
    local[k] = v;
    writes << k + "=" + v;
    return QtFuture::makeReadyFuture();
  }
  QString peerUiOption(const QString& p, const QString& k) override {
    auto it = peer.find({p, k});
    return it == peer.end() ? QString() : it->second;
  }
  void setPeerUiOption(const QString& p, const QString& k, const QString& v) override {
    peer[{p, k}] = v;
    writes << p + ":" + k + "=" + v;
  }
  QString env(const QString&) override { return disable; }
  bool incomingOnly() override { return incoming; }
  bool outgoingOnly() override { return outgoing; }
};

inline void FakeController::log(const QString& what) { sys.log << what; }
inline void FakeController::close() {
  if (prevent_close) {
    log(QStringLiteral("close refused %1").arg(id));
    return;
  }
  closed = true;
  visible = false;
  sys.bus().remove_handler(id);
  log(QStringLiteral("close %1").arg(id));
}

}  // namespace ui_core::testing
