#pragma once
// The geometry of a session window: where the peer's picture lies in the canvas and how
// much it is scaled (view style), how the user moves over a picture larger than the
// canvas (scroll bars, following the pointer, or the edge band), and the window-move
// coordinates session windows exchange. Window thread.
#include <QFuture>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace ui_core {
class EdgeScrollFallbackState;
class FrameTicker;
}  // namespace ui_core

namespace ui_models {

class FFI;

struct ViewStyle {
  QString style;  // "original", "adaptive", "custom" or ""
  double width = 1080, height = 720;
  int displayWidth = 1080, displayHeight = 720;
  // Sizes agree to 1/100 of a pixel.
  bool operator==(const ViewStyle& o) const;
  // "adaptive": the picture fits the canvas (1 when a size is 0); any other style: 1.
  double scale() const;
};
inline const ViewStyle kDefaultViewStyle{};

enum class ScrollStyle { scrollbar, scrollauto, scrolledge };
QString scrollStyleName(ScrollStyle s);
// Fails with "Unknown ScrollStyle string value: '<text>'".
std::expected<ScrollStyle, QString> scrollStyleFromString(const QString& text);

enum class EdgeScrollState { inactive, armed, active };

// A pixel ratio the canvas can divide by: not finite or not positive counts as 1.
double usablePixelRatio(double ratio);

struct CoordsRect {
  double l = 0, t = 0, w = 0, h = 0;
  bool operator==(const CoordsRect&) const = default;
};
struct CanvasCoords {
  double x = 0, y = 0, scale = 1, scrollX = 0, scrollY = 0;
  ScrollStyle scrollStyle = ScrollStyle::scrollauto;
  double width = 0, height = 0;  // "size"
  bool operator==(const CanvasCoords&) const = default;
};
struct CursorCoords {
  double offset_x = 0, offset_y = 0;
  bool operator==(const CursorCoords&) const = default;
};
// What session windows tell each other of their canvas when a session moves between them.
struct RemoteWindowCoords {
  CoordsRect windowRect;
  CanvasCoords canvas;
  CursorCoords cursor;
  CoordsRect remoteRect;
  QPointF relativeOffset;  // filled by the pointer code, not part of the document

  std::string toJson() const;
  // Every number must be written as a real; a missing key, a number that is not finite,
  // a scale of 0 or less or a negative size makes the document unusable.
  static jvq_common::Result<RemoteWindowCoords> fromJson(std::string_view text);
};

// The page's two scroll views.
class ScrollViews {
 public:
  struct Axis {
    bool hasView = false;
    float position = 0, maximum = 0, viewport = 0;
  };
  virtual ~ScrollViews() = default;
  virtual Axis horizontal() const = 0;
  virtual Axis vertical() const = 0;
  virtual void jumpTo(float x, float y) = 0;
};

class CanvasModel : public QObject {
  Q_OBJECT
 public:
  explicit CanvasModel(FFI& parent);
  ~CanvasModel() override;

  QString id;
  double x = 0, y = 0, scale = 1, devicePixelRatio = 1;
  QSizeF size;
  double scrollX = 0, scrollY = 0;
  ScrollStyle scrollStyle = ScrollStyle::scrollauto;
  int edgeScrollEdgeThickness = 100;
  EdgeScrollState edgeScrollState = EdgeScrollState::inactive;
  bool bumpMouseAvailable = true;
  ViewStyle viewStyle = kDefaultViewStyle;
  bool imageOverflow = false;
  // Where the canvas's view lies in its window's scene (set by the page that shows it):
  // pointer positions come in scene coordinates.
  QPointF viewOrigin;

  // The window the canvas is in: its logical size, pixel ratio and full-screen state.
  void setWindow(QSizeF logical, double ratio, bool fullScreen);
  double windowBorderWidth() const { return full_screen_ ? 0 : 1; }
  double tabBarHeight() const { return full_screen_ ? 0 : 28; }
  QSizeF getSize() const;
  // The displays shown, 1080 × 720 while none is known.
  int getDisplayWidth() const;
  int getDisplayHeight() const;

  virtual QFuture<void> updateViewStyle(bool refreshMousePos = true);
  // The view style `name` applied at once (the custom scale already read).
  void applyViewStyle(const QString& name, double customScale, bool refreshMousePos);
  virtual QFuture<void> updateScrollStyle();
  virtual QFuture<void> initializeEdgeScrollEdgeThickness();
  // The canvas configuration stored for the session as "canvas".
  virtual QFuture<void> setCanvasConfig(int display, double xCursor, double yCursor);
  void resetOffset();

  void setScrollViews(ScrollViews* views) { views_ = views; }
  void updateScrollPercent();
  void setScrollPercent(double fx, double fy);
  // Scroll-auto: the picture follows the pointer at (x, y) in the canvas.
  void moveDesktopMouse(double px, double py);
  // Scroll-edge: the pointer at (x, y) in the canvas's edge band scrolls towards that edge.
  QFuture<void> edgeScrollMouse(double px, double py);
  void performEdgeScroll(QPointF delta);
  void rearmEdgeScroll() { edgeScrollState = EdgeScrollState::armed; }
  void disableEdgeScroll();
  void cancelEdgeScroll();
  void initializeEdgeScrollFallback(ui_core::FrameTicker& ticker);
  // The page that made the ticker goes before this model: edge scrolling stops with it.
  void releaseEdgeScrollFallback();
  // The main window's "bump_mouse": moves the local pointer by (dx, dy); true when done.
  std::function<QFuture<bool>(int dx, int dy)> bumpMouse;

  RemoteWindowCoords coords(const CoordsRect& windowRect, double cursorX, double cursorY) const;
  virtual void clear();

 signals:
  void changed();

 private:
  void resetCanvasOffset(int displayWidth, int displayHeight);
  QPointer<FFI> parent_;
  ScrollViews* views_ = nullptr;
  std::unique_ptr<ui_core::EdgeScrollFallbackState> fallback_;
  QSizeF window_{1080, 720};
  double window_ratio_ = 1;
  bool full_screen_ = false;
};

}  // namespace ui_models
