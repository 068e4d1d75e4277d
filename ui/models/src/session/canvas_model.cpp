#include "ui_models/canvas_model.hpp"

#include <QPromise>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/reader.hpp"
#include "jvq_common/json/writer.hpp"
#include "log_target.hpp"
#include "session/steps.hpp"
#include "ui_core/edge_scroll.hpp"
#include "ui_models/custom_scale.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

using ui_abi::Op;
namespace json = jvq_common::json;

namespace {

int double2Int(double v) { return static_cast<int>(std::lround(v * 100)); }

// A future that finishes once the bridge's answer was handed to `on_value` (or its failure logged).
template <class R, class OnValue>
QFuture<void> on_answer(QFuture<R> f, QObject* receiver, const char* what, OnValue on_value) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  bridge::when_done(
      f, receiver,
      [promise, on_value = std::move(on_value)](const R& v) mutable {
        on_value(v);
        promise->finish();
      },
      [promise, what](const std::exception& e) {
        session_steps::log_failure(what)(e);
        promise->finish();
      });
  return promise->future();
}

std::string_view coords_fault_text(json::Fault f) {
  switch (f) {
    case json::Fault::NotNumber:
      return "expected a real";
    case json::Fault::NotObject:
      return "expected an object";
    case json::Fault::RecursionLimit:
      return "nested too deep";
    default:
      return "not JSON";
  }
}
constexpr json::Rules kCoordsRules{.max_depth = 8, .check_utf8 = true, .text = coords_fault_text};

using jvq_common::Error;
using jvq_common::Result;

Result<double> read_real(json::Stream& s) {
  auto n = s.read_number();
  if (!n) return std::unexpected(n.error());
  // The document spells every number as a real; an integer is someone else's document.
  if (n->cls != json::Number::Class::Real) return std::unexpected(Error{"expected a real, found an integer"});
  if (!std::isfinite(n->d)) return std::unexpected(Error{"a number that is not finite"});
  return n->d;
}

struct Field {
  std::string_view key;
  std::function<Result<void>(json::Stream&)> read;
};

// An object of which every field is required; other keys are stepped over.
Result<void> read_object(json::Stream& s, std::initializer_list<Field> fields) {
  if (auto o = s.begin_object(); !o) return std::unexpected(o.error());
  std::vector<bool> seen(fields.size(), false);
  bool first = true;
  std::string scratch;
  for (;;) {
    auto key = s.next_key(first, scratch);
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    const std::string k(**key);
    std::size_t i = 0;
    for (const Field& f : fields) {
      if (f.key == k) break;
      ++i;
    }
    if (i == fields.size()) {
      if (auto skip = s.skip_value(true); !skip) return std::unexpected(skip.error());
      continue;
    }
    if (auto r = std::data(fields)[i].read(s); !r) return r;
    seen[i] = true;
  }
  std::size_t i = 0;
  for (const Field& f : fields)
    if (!seen[i++]) return std::unexpected(Error{"missing key \"" + std::string(f.key) + "\""});
  return {};
}

Field real_field(std::string_view key, double& out) {
  return {key, [&out](json::Stream& s) -> Result<void> {
            auto v = read_real(s);
            if (!v) return std::unexpected(v.error());
            out = *v;
            return {};
          }};
}

Field size_field(std::string_view key, double& w, double& h) {
  return {key, [&w, &h](json::Stream& s) {
            return read_object(s, {real_field("w", w), real_field("h", h)});
          }};
}

Field rect_field(std::string_view key, CoordsRect& r) {
  return {key, [&r](json::Stream& s) {
            return read_object(s, {real_field("l", r.l), real_field("t", r.t), real_field("w", r.w),
                                   real_field("h", r.h)});
          }};
}

}  // namespace

bool ViewStyle::operator==(const ViewStyle& o) const {
  return style == o.style && double2Int(width) == double2Int(o.width) &&
         double2Int(height) == double2Int(o.height) && displayWidth == o.displayWidth &&
         displayHeight == o.displayHeight;
}

double ViewStyle::scale() const {
  if (style != QLatin1String("adaptive")) return 1;
  if (width == 0 || height == 0 || displayWidth == 0 || displayHeight == 0) return 1;
  return std::min(width / displayWidth, height / displayHeight);
}

QString scrollStyleName(ScrollStyle s) {
  switch (s) {
    case ScrollStyle::scrollbar:
      return QStringLiteral("scrollbar");
    case ScrollStyle::scrolledge:
      return QStringLiteral("scrolledge");
    case ScrollStyle::scrollauto:
      break;
  }
  return QStringLiteral("scrollauto");
}

std::expected<ScrollStyle, QString> scrollStyleFromString(const QString& text) {
  for (ScrollStyle s : {ScrollStyle::scrollbar, ScrollStyle::scrollauto, ScrollStyle::scrolledge})
    if (text == scrollStyleName(s)) return s;
  return std::unexpected(QStringLiteral("Unknown ScrollStyle string value: '%1'").arg(text));
}

double usablePixelRatio(double ratio) { return std::isfinite(ratio) && ratio > 0 ? ratio : 1; }

std::string RemoteWindowCoords::toJson() const {
  json::Writer w;
  auto real = [&w](const char* key, double v, bool first = false) {
    if (!first) w.raw(',');
    w.key(key);
    w.real(v);
  };
  auto rect = [&](const char* key, const CoordsRect& r) {
    w.raw(',');
    w.key(key);
    w.raw('{');
    real("l", r.l, true);
    real("t", r.t);
    real("w", r.w);
    real("h", r.h);
    w.raw('}');
  };
  w.raw("{");
  w.key("canvas");
  w.raw('{');
  real("x", canvas.x, true);
  real("y", canvas.y);
  real("scale", canvas.scale);
  real("scrollX", canvas.scrollX);
  real("scrollY", canvas.scrollY);
  w.raw(',');
  w.key("scrollStyle");
  w.string(scrollStyleName(canvas.scrollStyle).toStdString());
  w.raw(',');
  w.key("size");
  w.raw('{');
  real("w", canvas.width, true);
  real("h", canvas.height);
  w.raw("}},");
  w.key("cursor");
  w.raw('{');
  real("offset_x", cursor.offset_x, true);
  real("offset_y", cursor.offset_y);
  w.raw('}');
  rect("windowRect", windowRect);
  rect("remoteRect", remoteRect);
  w.raw('}');
  return w.take();
}

Result<RemoteWindowCoords> RemoteWindowCoords::fromJson(std::string_view text) {
  RemoteWindowCoords c;
  CanvasCoords& v = c.canvas;
  json::Stream s(text, kCoordsRules);
  Field style{"scrollStyle", [&v](json::Stream& st) -> Result<void> {
                std::string scratch;
                auto t = st.read_str(scratch);
                if (!t) return std::unexpected(t.error());
                // A style this window does not know reads as following the pointer.
                v.scrollStyle = scrollStyleFromString(QString::fromUtf8(t->data(), qsizetype(t->size())))
                                    .value_or(ScrollStyle::scrollauto);
                return {};
              }};
  auto r = read_object(
      s, {{"canvas",
           [&](json::Stream& st) {
             return read_object(st, {real_field("x", v.x), real_field("y", v.y),
                                     real_field("scale", v.scale), real_field("scrollX", v.scrollX),
                                     real_field("scrollY", v.scrollY), style,
                                     size_field("size", v.width, v.height)});
           }},
          {"cursor",
           [&](json::Stream& st) {
             return read_object(st, {real_field("offset_x", c.cursor.offset_x),
                                     real_field("offset_y", c.cursor.offset_y)});
           }},
          rect_field("windowRect", c.windowRect), rect_field("remoteRect", c.remoteRect)});
  if (!r) return std::unexpected(r.error());
  if (!s.at_end()) return std::unexpected(Error{"text after the document"});
  // The pointer code divides by the scale and maps through the sizes.
  if (v.scale <= 0) return std::unexpected(Error{"a scale of 0 or less"});
  if (v.width < 0 || v.height < 0 || c.windowRect.w < 0 || c.windowRect.h < 0 ||
      c.remoteRect.w < 0 || c.remoteRect.h < 0)
    return std::unexpected(Error{"a negative size"});
  return c;
}

CanvasModel::CanvasModel(FFI& parent) : parent_(&parent) {}
CanvasModel::~CanvasModel() = default;

void CanvasModel::setWindow(QSizeF logical, double ratio, bool fullScreen) {
  window_ = logical;
  window_ratio_ = usablePixelRatio(ratio);
  full_screen_ = fullScreen;
}

QSizeF CanvasModel::getSize() const {
  const double border = windowBorderWidth();
  return {std::max(0.0, window_.width() - 2 * border),
          std::max(0.0, window_.height() - tabBarHeight() - 2 * border)};
}

namespace {
// The displays shown: the current one, or every display side by side for -1.
QSize shown_displays(const FFI* parent) {
  if (!parent) return {};
  const auto rect = const_cast<FFI*>(parent)->ffiModel()->displaysRect();
  return rect ? rect->size().toSize() : QSize();
}
}  // namespace

int CanvasModel::getDisplayWidth() const {
  const QSize s = shown_displays(parent_.data());
  return s.width() > 0 ? s.width() : 1080;
}

int CanvasModel::getDisplayHeight() const {
  const QSize s = shown_displays(parent_.data());
  return s.height() > 0 ? s.height() : 720;
}

QFuture<void> CanvasModel::updateViewStyle(bool refreshMousePos) {
  if (!parent_) return session_steps::ready();
  bridge::CorvellaImpl& impl = parent_->impl();
  const QUuid session = parent_->session();
  auto style = bridge::call_guarded(Op::sessionGetViewStyle, [&] { return impl.sessionGetViewStyle(session); });
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QPointer<CanvasModel> self(this);
  const auto finish = [promise] { promise->finish(); };
  bridge::when_done(
      style, this,
      [self, finish, refreshMousePos, &impl, session](const std::optional<QString>& name) {
        if (!name) return finish();
        if (*name != QLatin1String("custom")) {
          self->applyViewStyle(*name, 1, refreshMousePos);
          return finish();
        }
        bridge::when_done(
            getSessionCustomScale(impl, session), self.data(),
            [self, finish, refreshMousePos](double scale) {
              self->applyViewStyle(QStringLiteral("custom"), scale, refreshMousePos);
              finish();
            },
            [self, finish, refreshMousePos](const std::exception& e) {
              JVQ_WARN(kLogTarget, "Error in getSessionCustomScale: {}", e.what());
              self->applyViewStyle(QStringLiteral("custom"), 1, refreshMousePos);
              finish();
            });
      },
      [finish](const std::exception& e) {
        session_steps::log_failure("sessionGetViewStyle")(e);
        finish();
      });
  return promise->future();
}

void CanvasModel::applyViewStyle(const QString& name, double customScale, bool refreshMousePos) {
  size = getSize();
  const int dw = getDisplayWidth(), dh = getDisplayHeight();
  const ViewStyle next{name, size.width(), size.height(), dw, dh};
  if (next == viewStyle && window_ratio_ == devicePixelRatio && name != QLatin1String("custom"))
    return;
  if (name != viewStyle.style) setScrollPercent(0, 0);
  viewStyle = next;
  scale = next.scale();
  if (name == QLatin1String("custom")) scale = customScale;
  devicePixelRatio = window_ratio_;
  if (name == QLatin1String("original"))
    scale = 1 / devicePixelRatio;
  else if (name == QLatin1String("custom") && scale != 0)
    scale /= devicePixelRatio;
  resetCanvasOffset(dw, dh);
  imageOverflow = x < 0 || y < 0;
  emit changed();
  if (refreshMousePos)
    JVQ_DEBUG(kLogTarget, "view style {}: pointer position to refresh", name.toStdString());
  // A style that can overflow starts its scroll views at their beginning.
  if (scrollStyle != ScrollStyle::scrollauto &&
      (name == QLatin1String("original") || name == QLatin1String("custom")))
    setScrollPercent(0, 0);
}

void CanvasModel::resetCanvasOffset(int displayWidth, int displayHeight) {
  x = (size.width() - displayWidth * scale) / 2;
  y = (size.height() - displayHeight * scale) / 2;
}

void CanvasModel::resetOffset() {
  resetCanvasOffset(getDisplayWidth(), getDisplayHeight());
  emit changed();
}

QFuture<void> CanvasModel::updateScrollStyle() {
  if (!parent_) return session_steps::ready();
  bridge::CorvellaImpl& impl = parent_->impl();
  const QUuid session = parent_->session();
  QPointer<CanvasModel> self(this);
  return on_answer(
      bridge::call_guarded(Op::sessionGetScrollStyle, [&] { return impl.sessionGetScrollStyle(session); }),
      this, "sessionGetScrollStyle", [self](const std::optional<QString>& name) {
        auto style = name ? scrollStyleFromString(*name) : ScrollStyle::scrollauto;
        if (!style) {
          JVQ_WARN(kLogTarget, "{}", style.error().toStdString());
          return;
        }
        self->scrollStyle = *style;
        if (*style != ScrollStyle::scrollauto) self->updateScrollPercent();
        emit self->changed();
      });
}

QFuture<void> CanvasModel::initializeEdgeScrollEdgeThickness() {
  if (!parent_) return session_steps::ready();
  bridge::CorvellaImpl& impl = parent_->impl();
  const QUuid session = parent_->session();
  QPointer<CanvasModel> self(this);
  return on_answer(bridge::call_guarded(Op::sessionGetEdgeScrollEdgeThickness,
                                        [&] { return impl.sessionGetEdgeScrollEdgeThickness(session); }),
                   this, "sessionGetEdgeScrollEdgeThickness",
                   [self](const std::optional<std::int32_t>& t) {
                     if (t) self->edgeScrollEdgeThickness = *t;
                   });
}

QFuture<void> CanvasModel::setCanvasConfig(int display, double xCursor, double yCursor) {
  if (!parent_) return session_steps::ready();
  json::Writer w;
  w.raw('{');
  const std::pair<const char*, double> reals[] = {
      {"xCursor", xCursor}, {"yCursor", yCursor}, {"xCanvas", x}, {"yCanvas", y}, {"scale", scale}};
  for (const auto& [key, v] : reals) {
    w.key(key);
    w.real(v);
    w.raw(',');
  }
  w.key("currentDisplay");
  w.i64(display);
  w.raw('}');
  const QString text = QString::fromStdString(w.take());
  bridge::CorvellaImpl& impl = parent_->impl();
  const QUuid session = parent_->session();
  return session_steps::after(bridge::call_guarded(Op::sessionSetUiOption,
                                                   [&] {
                                                     return impl.sessionSetUiOption(
                                                         session, QStringLiteral("canvas"), text);
                                                   }),
                              this, [] {}, "sessionSetUiOption");
}

void CanvasModel::setScrollPercent(double fx, double fy) {
  scrollX = std::isfinite(fx) ? fx : 0;
  scrollY = std::isfinite(fy) ? fy : 0;
}

namespace {
double fraction(const ScrollViews::Axis& a, float position) {
  return a.hasView ? double(position) / (double(a.maximum) + double(a.viewport)) : 0;
}
}  // namespace

void CanvasModel::updateScrollPercent() {
  if (!views_) return setScrollPercent(0, 0);
  const auto h = views_->horizontal(), v = views_->vertical();
  setScrollPercent(fraction(h, h.position), fraction(v, v.position));
}

void CanvasModel::moveDesktopMouse(double px, double py) {
  if (size.width() == 0 || size.height() == 0) return;
  const double w = getDisplayWidth() * scale, h = getDisplayHeight() * scale;
  double dx = 0, dy = 0;
  if (w > size.width()) dx = std::trunc(px - w * (px / size.width()) - x);
  if (h > size.height()) dy = std::trunc(py - h * (py / size.height()) - y);
  if (!std::isfinite(dx) || !std::isfinite(dy)) {
    JVQ_WARN(kLogTarget,
             "(x,y) ({},{}), (_x,_y) ({},{}), _scale {}, display size ({},{}), size {}x{}, , not finite",
             px, py, x, y, scale, getDisplayWidth(), getDisplayHeight(), size.width(), size.height());
    return;
  }
  x += dx;
  y += dy;
  if (dx != 0 || dy != 0) emit changed();
}

QFuture<void> CanvasModel::edgeScrollMouse(double px, double py) {
  if (edgeScrollState == EdgeScrollState::inactive || size.width() == 0 || size.height() == 0 ||
      !views_)
    return session_steps::ready();
  const auto h = views_->horizontal(), v = views_->vertical();
  if (!h.hasView && !v.hasView) return session_steps::ready();
  const double t = edgeScrollEdgeThickness, cw = size.width(), ch = size.height();
  if (edgeScrollState == EdgeScrollState::armed) {
    // Edge scrolling starts only once the pointer has been well inside the view.
    if (px > t && px < cw - t && py > t && py < ch - t)
      edgeScrollState = EdgeScrollState::active;
    else
      return session_steps::ready();
  }
  auto band = [t](double p, double extent) { return p < t ? p - t : p >= extent - t ? p - (extent - t) : 0.0; };
  auto clampTo = [](double d, const ScrollViews::Axis& a) {
    return a.hasView ? std::clamp<double>(d, -a.position, a.maximum - a.position) : 0.0;
  };
  const QPointF delta(static_cast<float>(clampTo(band(px, cw), h)),
                      static_cast<float>(clampTo(band(py, ch), v)));
  if (delta.isNull()) {
    cancelEdgeScroll();
    return session_steps::ready();
  }
  auto fallback = [this, delta] {
    bumpMouseAvailable = false;
    if (!fallback_) return;
    fallback_->velocity = delta;
    fallback_->start();
  };
  if (!bumpMouseAvailable || !bumpMouse) {
    fallback();
    return session_steps::ready();
  }
  auto away = [](double d) { return static_cast<int>(std::round(-d + 0.5 * (d > 0 ? -1 : d < 0 ? 1 : 0))); };
  QPointer<CanvasModel> self(this);
  return on_answer(bumpMouse(away(delta.x()), away(delta.y())), this, "bump_mouse",
                   [self, delta, fallback](bool moved) {
                     if (moved)
                       self->performEdgeScroll(delta);
                     else
                       fallback();
                   });
}

void CanvasModel::performEdgeScroll(QPointF delta) {
  if (!views_) return;
  const auto h = views_->horizontal(), v = views_->vertical();
  const float nx = h.hasView ? std::clamp(h.position + float(delta.x()), 0.0f, h.maximum) : h.position;
  const float ny = v.hasView ? std::clamp(v.position + float(delta.y()), 0.0f, v.maximum) : v.position;
  views_->jumpTo(nx, ny);
  setScrollPercent(fraction(h, nx), fraction(v, ny));
  emit changed();
}

void CanvasModel::disableEdgeScroll() {
  edgeScrollState = EdgeScrollState::inactive;
  cancelEdgeScroll();
}

void CanvasModel::cancelEdgeScroll() {
  if (fallback_) fallback_->stop();
}

void CanvasModel::initializeEdgeScrollFallback(ui_core::FrameTicker& ticker) {
  fallback_ = std::make_unique<ui_core::EdgeScrollFallbackState>(
      [this](QPointF d) { performEdgeScroll(d); }, ticker);
}

void CanvasModel::releaseEdgeScrollFallback() { fallback_.reset(); }

RemoteWindowCoords CanvasModel::coords(const CoordsRect& windowRect, double cursorX,
                                       double cursorY) const {
  RemoteWindowCoords c;
  c.windowRect = windowRect;
  c.canvas = {x, y, scale, scrollX, scrollY, scrollStyle, size.width(), size.height()};
  c.cursor = {cursorX, cursorY};
  // The displays shown where the peer has them on its desktop.
  const auto rect = parent_ ? parent_->ffiModel()->displaysRect() : std::nullopt;
  const QPointF origin = rect ? rect->topLeft() : QPointF();
  c.remoteRect = {origin.x(), origin.y(), double(getDisplayWidth()), double(getDisplayHeight())};
  return c;
}

void CanvasModel::clear() {
  x = y = 0;
  scale = 1;
  viewStyle = kDefaultViewStyle;
}

}  // namespace ui_models
