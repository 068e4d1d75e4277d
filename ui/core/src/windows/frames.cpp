#include "ui_core/frames.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <cmath>

#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/reader.hpp"
#include "jvq_common/json/writer.hpp"
#include "log_target.hpp"
#include "windows/ready_future.hpp"

namespace ui_core {

namespace {

using jvq_common::json::Fault;

std::string_view frame_fault_text(Fault f) {
  switch (f) {
    case Fault::NotNumber:
      return "expected a real";
    case Fault::NotBool:
      return "expected a boolean";
    case Fault::NotObject:
      return "expected an object";
    case Fault::RecursionLimit:
      return "nested too deep";
    default:
      return "not JSON";
  }
}

constexpr jvq_common::json::Rules kFrameRules{
    .max_depth = 16, .positions = false, .check_utf8 = true, .text = frame_fault_text};

void write_real(jvq_common::json::Writer& w, const std::optional<double>& v) {
  if (v)
    w.real(*v);
  else
    w.null();
}

void write_flag(jvq_common::json::Writer& w, const std::optional<bool>& v) {
  if (v)
    w.boolean(*v);
  else
    w.null();
}

using Stream = jvq_common::json::Stream;

jvq_common::Result<std::optional<double>> read_real(Stream& s) {
  auto kind = s.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == jvq_common::json::Kind::Null) {
    if (auto n = s.read_null(); !n) return std::unexpected(n.error());
    return std::optional<double>();
  }
  auto n = s.read_number();
  if (!n) return std::unexpected(n.error());
  // An integer is refused: the record always spells its numbers as reals.
  if (n->cls != jvq_common::json::Number::Class::Real)
    return std::unexpected(jvq_common::Error{"expected a real, found an integer"});
  return std::optional<double>(n->d);
}

jvq_common::Result<std::optional<bool>> read_flag(Stream& s) {
  auto kind = s.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == jvq_common::json::Kind::Null) {
    if (auto n = s.read_null(); !n) return std::unexpected(n.error());
    return std::optional<bool>();
  }
  auto b = s.read_bool();
  if (!b) return std::unexpected(b.error());
  return std::optional<bool>(*b);
}

jvq_common::Result<LastWindowPosition> parse(std::string_view text) {
  Stream s(text, kFrameRules);
  if (auto o = s.begin_object(); !o) return std::unexpected(o.error());
  LastWindowPosition p;
  std::optional<double>* reals[] = {&p.width, &p.height, &p.offsetWidth, &p.offsetHeight};
  constexpr std::string_view kReals[] = {"width", "height", "offsetWidth", "offsetHeight"};
  bool first = true;
  std::string scratch;
  for (;;) {
    auto key = s.next_key(first, scratch);
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    const std::string k(**key);
    bool done = false;
    for (int i = 0; i < 4 && !done; ++i) {
      if (k != kReals[i]) continue;
      auto v = read_real(s);
      if (!v) return std::unexpected(v.error());
      *reals[i] = *v;
      done = true;
    }
    if (done) continue;
    if (k == "isMaximized" || k == "isFullscreen") {
      auto v = read_flag(s);
      if (!v) return std::unexpected(v.error());
      (k == "isMaximized" ? p.isMaximized : p.isFullscreen) = *v;
    } else if (auto skip = s.skip_value(true); !skip) {
      return std::unexpected(skip.error());
    }
  }
  if (!s.at_end()) return std::unexpected(jvq_common::Error{"text after the record"});
  return p;
}

QString flag_text(const std::optional<bool>& b) {
  return b ? (*b ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

QString num_text(const std::optional<double>& v) {
  return v ? QString::number(*v) : QStringLiteral("null");
}

bool has_remote_peers(WindowType t) { return t == WindowType::RemoteDesktop || t == WindowType::ViewCamera; }


// Completes when every future in `all` has finished.
QFuture<void> when_all(std::vector<QFuture<void>> all) {
  if (all.empty()) return windows_impl::ready_future();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  auto left = std::make_shared<std::size_t>(all.size());
  for (auto& f : all)
    f.then([promise, left](QFuture<void>) {
      if (--*left == 0) promise->finish();
    });
  return promise->future();
}

}  // namespace

QString LastWindowPosition::toString() const {
  jvq_common::json::Writer w;
  w.raw('{');
  w.key("width");
  write_real(w, width);
  w.raw(',');
  w.key("height");
  write_real(w, height);
  w.raw(',');
  w.key("offsetWidth");
  write_real(w, offsetWidth);
  w.raw(',');
  w.key("offsetHeight");
  write_real(w, offsetHeight);
  w.raw(',');
  w.key("isMaximized");
  write_flag(w, isMaximized);
  w.raw(',');
  w.key("isFullscreen");
  write_flag(w, isFullscreen);
  w.raw('}');
  return QString::fromStdString(w.take());
}

std::optional<LastWindowPosition> LastWindowPosition::loadFromString(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const std::string utf8 = text.toStdString();
  auto p = parse(utf8);
  if (!p) {
    JVQ_WARN(kLogTarget, "Failed to load LastWindowPosition \"{}\" {}", utf8, p.error().message);
    return std::nullopt;
  }
  return *p;
}

QString BridgeFrameStore::localUiOption(const QString& key) { return impl_.getLocalUiOption(key); }
QFuture<void> BridgeFrameStore::setLocalUiOption(const QString& key, const QString& value) {
  return impl_.setLocalUiOption(key, value);
}
QString BridgeFrameStore::peerUiOption(const QString& peer, const QString& key) {
  return impl_.mainGetPeerUiOptionSync(peer, key);
}
void BridgeFrameStore::setPeerUiOption(const QString& peer, const QString& key, const QString& value) {
  impl_.mainSetPeerUiOptionSync(peer, key, value);
}
QString BridgeFrameStore::env(const QString& name) { return impl_.mainGetEnv(name); }
bool BridgeFrameStore::incomingOnly() { return impl_.isIncomingOnly(); }
bool BridgeFrameStore::outgoingOnly() { return impl_.isOutgoingOnly(); }

QString window_frame_key(WindowType type, FrameStore& store) {
  QString prefix = QStringLiteral("wm_");
  if (store.incomingOnly())
    prefix += QStringLiteral("incoming_");
  else if (store.outgoingOnly())
    prefix += QStringLiteral("outgoing_");
  return prefix + window_type_name(type);
}

std::vector<QRectF> screen_rects_from_displays(const QString& displays) {
  std::vector<QRectF> out;
  if (displays.isEmpty()) return out;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(displays.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) {
    JVQ_WARN(kLogTarget, "Failed to parse displays: {}",
             error.error != QJsonParseError::NoError ? error.errorString().toStdString() : "not a list");
    return out;
  }
  for (const QJsonValue& v : doc.array()) {
    const QJsonObject d = v.toObject();
    const QJsonValue x = d.value(QStringLiteral("x")), y = d.value(QStringLiteral("y")),
                     w = d.value(QStringLiteral("w")), h = d.value(QStringLiteral("h"));
    if (!v.isObject() || !x.isDouble() || !y.isDouble() || !w.isDouble() || !h.isDouble()) {
      JVQ_WARN(kLogTarget, "Failed to parse displays: a display without x, y, w and h");
      return out;
    }
    if (w.toDouble() <= 0 || h.toDouble() <= 0) continue;
    out.emplace_back(x.toDouble(), y.toDouble(), w.toDouble(), h.toDouble());
  }
  return out;
}

QSizeF adjust_restore_size(const LastWindowPosition& p) {
  auto fix = [](std::optional<double> v, double fallback) {
    if (!v || *v < 1 || *v > 6480) return fallback;
    return *v;
  };
  return {fix(p.width, 1280), fix(p.height, 720)};
}

std::optional<QPointF> adjust_restore_offset(const LastWindowPosition& p, QSizeF size,
                                             const std::vector<ScreenInfo>& screens) {
  if (!p.offsetWidth || !p.offsetHeight) return std::nullopt;
  const double left = *p.offsetWidth, top = *p.offsetHeight;
  if (screens.empty()) {
    if (left + 10 > 3840 || top + 10 > 3840 || left + size.width() - 10 < 0 || top < 0)
      return std::nullopt;
    return QPointF(left, top);
  }
  const QRectF frame(left, top, size.width(), size.height());
  for (const auto& s : screens) {
    QRectF common = frame.intersected(s.visibleFrame);
    if (common.width() >= 10 && common.height() >= 10) return QPointF(left, top);
  }
  return std::nullopt;
}

WindowFrames::WindowFrames(WindowSystem& windows, FrameStore& store, TimerFactory& timers,
                           std::int64_t own_id, std::function<bool()> fullscreen,
                           std::function<void(bool)> set_fullscreen)
    : windows_(windows),
      store_(store),
      timers_(timers),
      own_id_(own_id),
      fullscreen_(std::move(fullscreen)),
      set_fullscreen_(std::move(set_fullscreen)) {}

bool WindowFrames::pending(WindowType type, std::optional<std::int64_t> windowId) const {
  auto it = slots_.find({static_cast<int>(type), windowId.value_or(-1)});
  return it != slots_.end() && it->second.debounce && it->second.debounce->active();
}

QFuture<void> WindowFrames::saveWindowPosition(WindowType type, std::optional<std::int64_t> windowId,
                                               bool flush) {
  if (type != WindowType::Main && !windowId) {
    JVQ_ERROR(kLogTarget, "Error: windowId cannot be null when saving positions for sub window");
    return windows_impl::ready_future();
  }
  const std::int64_t id = type == WindowType::Main ? 0 : *windowId;
  WindowController* c = windows_.controller(id);
  const bool is_fullscreen = fullscreen_ ? fullscreen_() : false;
  bool is_maximized = false;
  if (type != WindowType::Main || !store_.incomingOnly()) is_maximized = c && c->isMaximized();
  LastWindowPosition p;
  if (is_fullscreen || is_maximized) {
    // Keeps the last normal frame while the window is maximised or in full screen.
    if (auto stored = LastWindowPosition::loadFromString(store_.localUiOption(window_frame_key(type, store_)))) {
      if (stored->offsetWidth && stored->offsetHeight) {
        p.offsetWidth = stored->offsetWidth;
        p.offsetHeight = stored->offsetHeight;
      }
      if (stored->width && stored->height) {
        p.width = stored->width;
        p.height = stored->height;
      }
    }
  } else {
    std::optional<QRectF> frame = c ? c->frame() : std::nullopt;
    if (!frame) {
      JVQ_WARN(kLogTarget, "Failed to get frame of window {}, it may be hidden", id);
      return windows_impl::ready_future();
    }
    p.width = frame->width();
    p.height = frame->height();
    p.offsetWidth = frame->x();
    p.offsetHeight = frame->y();
  }
  p.isMaximized = is_maximized;
  p.isFullscreen = is_fullscreen;

  Slot& slot = slots_[{static_cast<int>(type), windowId.value_or(-1)}];
  const bool changed = !slot.last || !(*slot.last == p);
  const bool is_pending = slot.debounce && slot.debounce->active();
  if (!changed && !is_pending) return windows_impl::ready_future();
  slot.last = p;
  if (flush) {
    slot.debounce.reset();
    return write(type, windowId);
  }
  if (changed)
    slot.debounce = timers_.single_shot(kDebounceMs, [this, type, windowId] { write(type, windowId); });
  return windows_impl::ready_future();
}

QFuture<void> WindowFrames::write(WindowType type, std::optional<std::int64_t> windowId) {
  auto it = slots_.find({static_cast<int>(type), windowId.value_or(-1)});
  if (it == slots_.end() || !it->second.last) return windows_impl::ready_future();
  const LastWindowPosition p = *it->second.last;
  JVQ_INFO(kLogTarget, "Saving frame: {}: {}/{}, offset:{}/{}, isMaximized:{}, isFullscreen:{}",
           windowId.value_or(0), num_text(p.width).toStdString(), num_text(p.height).toStdString(),
           num_text(p.offsetWidth).toStdString(), num_text(p.offsetHeight).toStdString(),
           flag_text(p.isMaximized).toStdString(), flag_text(p.isFullscreen).toStdString());
  const QString key = window_frame_key(type, store_);
  QFuture<void> stored = store_.setLocalUiOption(key, p.toString());
  if (!has_remote_peers(type) || !windowId) return stored;
  // Per-peer frames: the window names its peers.
  QFuture<void> peers =
      windows_.bus()
          .call(own_id_, *windowId, QStringLiteral("get_remote_list"))
          .then([this, p, key](const QJsonValue& list) {
            if (!list.isString()) return;
            const bool normal = !p.isMaximized.value_or(false) && !p.isFullscreen.value_or(false);
            for (const QString& peer : list.toString().split(u',', Qt::SkipEmptyParts)) {
              if (normal) {
                store_.setPeerUiOption(peer, key, p.toString());
                continue;
              }
              LastWindowPosition own = LastWindowPosition::loadFromString(store_.peerUiOption(peer, key))
                                           .value_or(LastWindowPosition{});
              LastWindowPosition q;
              q.width = own.width ? own.width : p.width;
              q.height = own.height ? own.height : p.height;
              q.offsetWidth = own.offsetWidth ? own.offsetWidth : p.offsetWidth;
              q.offsetHeight = own.offsetHeight ? own.offsetHeight : p.offsetHeight;
              q.isMaximized = p.isMaximized;
              q.isFullscreen = p.isFullscreen;
              store_.setPeerUiOption(peer, key, q.toString());
            }
          })
          .onFailed([](const std::exception& e) {
            JVQ_WARN(kLogTarget, "Failed to save the peers' frames: {}", e.what());
          });
  return when_all({stored, peers});
}

QFuture<void> WindowFrames::restoreWindowPosition(WindowType type, std::optional<std::int64_t> windowId,
                                                  const QString& peerId, std::optional<int> display) {
  if (!store_.env(QStringLiteral("DISABLE_CORVELLA_RESTORE_WINDOW_POSITION")).isEmpty()) return windows_impl::ready_future();
  if (type != WindowType::Main && !windowId) {
    JVQ_ERROR(kLogTarget, "Error: windowId cannot be null when saving positions for sub window");
    return windows_impl::ready_future();
  }
  const QString key = window_frame_key(type, store_);
  QString text;
  bool peer_own = false;
  if (has_remote_peers(type) && windowId && !peerId.isEmpty()) {
    text = store_.peerUiOption(peerId, key);
    peer_own = !text.isEmpty();
  }
  if (text.isEmpty()) text = store_.localUiOption(key);
  std::optional<LastWindowPosition> p = LastWindowPosition::loadFromString(text);
  if (!p) {
    JVQ_INFO(kLogTarget, "No window position saved, trying to center the window.");
    return windows_impl::ready_future();
  }
  if (has_remote_peers(type)) {
    auto shift = [&](double by) {
      if (p->offsetWidth) *p->offsetWidth += by;
      if (p->offsetHeight) *p->offsetHeight += by;
    };
    if (!peer_own && windowId) shift(kCascade * static_cast<double>(*windowId));
    if (display) shift(kCascade * *display);
  }
  const QSizeF size = adjust_restore_size(*p);
  const std::optional<QPointF> offset = adjust_restore_offset(*p, size, windows_.screens().list());
  const bool maximized = p->isMaximized.value_or(false), fullscreen = p->isFullscreen.value_or(false);
  JVQ_INFO(kLogTarget, "restore lpos: {}/{}, offset:{}/{}, isMaximized: {}, isFullscreen: {}", size.width(),
           size.height(), offset ? QString::number(offset->x()).toStdString() : "null",
           offset ? QString::number(offset->y()).toStdString() : "null", maximized, fullscreen);
  const std::int64_t id = type == WindowType::Main ? 0 : *windowId;
  WindowController* c = windows_.controller(id);
  if (!c) return windows_impl::ready_future();
  if (type != WindowType::Main) {
    auto apply = [&] {
      if (offset)
        c->setFrame(QRectF(*offset, size));
      else
        c->center();
    };
    if (fullscreen) {
      deferred_.push_back(timers_.single_shot(kDeferredMs, [this, id] {
        if (id == own_id_) {
          if (set_fullscreen_) set_fullscreen_(true);
        } else {
          windows_.bus().call(own_id_, id, QStringLiteral("set_fullscreen"), QStringLiteral("true"));
        }
      }));
    } else if (maximized) {
      apply();
      deferred_.push_back(timers_.single_shot(kDeferredMs, [this, id] {
        if (WindowController* w = windows_.controller(id)) w->maximize();
      }));
    } else {
      apply();
    }
    return windows_impl::ready_future();
  }
  auto place = [&] {
    if (offset)
      c->setPosition(*offset);
    else
      c->center();
  };
  const bool incoming = store_.incomingOnly(), outgoing = store_.outgoingOnly();
  if (maximized) {
    place();
    if (!incoming && !outgoing) c->maximize();
  } else {
    if (!incoming || outgoing) c->setSize(size);
    place();
  }
  return windows_impl::ready_future();
}

std::optional<QRectF> parseParamScreenRect(const QJsonObject& args) {
  const QJsonValue v = args.value(QStringLiteral("screen_rect"));
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  const QJsonObject r = v.toObject();
  auto real = [&r](const char* k) { return r.value(QLatin1String(k)).toDouble(); };
  return QRectF(QPointF(real("l"), real("t")), QPointF(real("r"), real("b")));
}

QJsonObject screenRectJson(const QRectF& r) {
  return QJsonObject{{"l", r.left()}, {"t", r.top()}, {"r", r.right()}, {"b", r.bottom()}};
}

bool isUsableRect(const QRectF& r) {
  return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) &&
         std::isfinite(r.bottom()) && r.width() > 0 && r.height() > 0;
}

std::vector<QRectF> screen_rects_from_screen_list(const QString& text) {
  std::vector<QRectF> out;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) {
    JVQ_WARN(kLogTarget, "Failed to parse screenList: {}",
             error.error != QJsonParseError::NoError ? error.errorString().toStdString() : "not a list");
    return out;
  }
  for (const QJsonValue& v : doc.array()) {
    const QJsonObject f = v.toObject().value(QStringLiteral("frame")).toObject();
    auto side = [&f](const char* k) -> std::optional<double> {
      const QJsonValue s = f.value(QLatin1String(k));
      if (!s.isDouble()) return std::nullopt;
      return s.toDouble();
    };
    const auto l = side("l"), t = side("t"), r = side("r"), b = side("b");
    if (!l || !t || !r || !b) {
      JVQ_WARN(kLogTarget, "Failed to parse screenList: a screen without the frame's l, t, r and b");
      return out;
    }
    const QRectF rect(QPointF(*l, *t), QPointF(*r, *b));
    if (isUsableRect(rect)) out.push_back(rect);
  }
  return out;
}

QFuture<std::vector<QRectF>> getScreenRectList(WindowSystem& windows, std::int64_t ownId) {
  if (ownId == 0) {
    std::vector<QRectF> out;
    for (const ScreenInfo& s : windows.screens().list())
      if (isUsableRect(s.frame)) out.push_back(s.frame);
    return QtFuture::makeReadyFuture(std::move(out));
  }
  return windows.bus()
      .call(ownId, 0, QStringLiteral("get_screen_list"), QString())
      .then([](const QJsonValue& v) { return screen_rects_from_screen_list(v.toString()); })
      .onFailed([](const std::exception& e) {
        JVQ_WARN(kLogTarget, "Failed to parse screenList: {}", e.what());
        return std::vector<QRectF>();
      });
}

QString getWindowName(const QString& displayName, WindowType type) {
  switch (type) {
    case WindowType::RemoteDesktop:
      return QStringLiteral("Remote Desktop - ") + displayName;
    case WindowType::FileTransfer:
      return QStringLiteral("File Transfer - ") + displayName;
    case WindowType::ViewCamera:
      return QStringLiteral("View Camera - ") + displayName;
    case WindowType::PortForward:
      return QStringLiteral("Port Forward - ") + displayName;
    default:
      return displayName;
  }
}

QString getWindowNameWithId(const QString& tabLabel, const QString& displayName, WindowType type) {
  return tabLabel + QStringLiteral(" - ") + getWindowName(displayName, type);
}

QFuture<void> WindowFrames::setNewConnectWindowFrame(std::int64_t windowId, const QString& peerId, int tabsBefore,
                                                     WindowType type, std::optional<int> display,
                                                     std::optional<QRectF> screenRect) {
  if (screenRect) return tryMoveToScreenAndSetFullscreen(screenRect);
  if (tabsBefore == 0) return restoreWindowPosition(type, windowId, peerId, display);
  return windows_impl::ready_future();
}

QFuture<void> WindowFrames::tryMoveToScreenAndSetFullscreen(std::optional<QRectF> screenRect) {
  if (!screenRect) return windows_impl::ready_future();
  WindowController* c = windows_.controller(own_id_);
  if (!c) return windows_impl::ready_future();
  const QRectF target(screenRect->topLeft() + QPointF(kCascade, kCascade), QSizeF(600, 400));
  const std::optional<QRectF> now = c->frame();
  if (fullscreen_() && now && now->left() <= target.left() && now->top() <= target.top() &&
      now->width() >= target.width() && now->height() >= target.height())
    return windows_impl::ready_future();
  c->setFrame(target);
  deferred_.push_back(timers_.single_shot(kDeferredMs, [this] { set_fullscreen_(true); }));
  return windows_impl::ready_future();
}

}  // namespace ui_core
