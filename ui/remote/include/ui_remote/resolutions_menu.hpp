#pragma once
// The resolutions menu of a remote-desktop session: back to the display's original
// resolution, the local main display's (fit local), one of the peer's supported ones, or on
// a virtual display a typed width and height. A request goes to the peer; 3 s later, when
// the peer has switched to exactly that size, the window is refitted to the remote screen.
// Window thread.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_models/peer_info.hpp"
#include "ui_remote/toolbar_items.hpp"

namespace ui_models {
class FFI;
}

namespace ui_remote {

class BridgeReads;

// What the resolutions menu reads of the session, for the current display.
struct ResolutionView {
  QString id;
  int currentDisplay = 0;
  std::vector<ui_models::Resolution> resolutions;
  std::optional<QRectF> rect;
  double scale = 1;
  bool hasDisplay = false;
  int originalWidth = -1, originalHeight = -1;
  bool isVirtual = false, originalSet = false, atOriginal = false, keyboard = true;
  std::optional<ui_models::Resolution> localResolution;
  // The window's memory of the last choice for this peer and display.
  std::optional<QString> lastGroupValue;

  // The current rectangle's size divided by the display scale, truncated.
  std::optional<ui_models::Resolution> currentSize() const;
};

// "1920x1080"; the display form has "×" for "x".
QString resolutionText(const ui_models::Resolution& r);
QString resolutionDisplayText(const QString& text);
// The local main display of mainGetMainDisplay's JSON: positive whole "w" and "h", else none.
std::optional<ui_models::Resolution> localResolutionOf(const QString& mainDisplay);

bool resolutionsMenuShown(const ResolutionView& v);
std::optional<ui_models::Resolution> bestFitResolution(const ResolutionView& v);
bool isRemoteResolutionFitLocal(const ResolutionView& v);
// "custom" when the last choice was, else the current size's text.
QString resolutionGroupValue(const ResolutionView& v);
// A width and a height typed in: digits only, at most 4; none for anything else, 0 or empty.
std::optional<ui_models::Resolution> customResolutionOf(const QString& width,
                                                        const QString& height);

// What refits the window to the remote screen (the display menu's screen adjustor).
struct WindowRefit {
  std::function<QFuture<bool>()> canBeAdjusted;
  // None: not known.
  std::function<std::optional<bool>()> isWindowMaximized;
  std::function<void()> doAdjustWindow;
};

class ResolutionsMenu : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString customWidth READ customWidth WRITE setCustomWidth NOTIFY changed)
  Q_PROPERTY(QString customHeight READ customHeight WRITE setCustomHeight NOTIFY changed)
 public:
  static constexpr std::int64_t kRefitDelayMs = 3000;

  ResolutionsMenu(QString id, ui_models::FFI& ffi, WindowRefit refit);

  // The session as it is now; `reads` gives the local main display.
  ResolutionView view(BridgeReads& reads) const;

  struct Items {
    QString title;
    bool shown = false, showOriginal = false, showFitLocal = false;
    QString groupValue;
    // Absent when the original is not among the supported ones (classic look).
    std::optional<TTextMenu> original;
    TTextMenu fitLocal;
    // The current display's original resolution, whether supported or not (the product
    // look's tile), and the local main display's (0 by 0 when unknown).
    std::optional<ui_models::Resolution> originalResolution;
    ui_models::Resolution local{0, 0};
    // Present on a virtual display.
    std::optional<TRadioMenu<QString>> custom;
    bool divider = false;
    RadioMenus<QString> resolutions;
  };
  Items items(const ResolutionView& v);

  QString customWidth() const { return custom_width_; }
  QString customHeight() const { return custom_height_; }
  void setCustomWidth(const QString& t);
  void setCustomHeight(const QString& t);

  // A radio entry's choice: a resolution text or "custom".
  void onChanged(const std::optional<QString>& value);
  void changeResolution(int width, int height);

 signals:
  void changed();

 private:
  ResolutionView current() const;
  QString id_;
  QPointer<ui_models::FFI> ffi_;
  WindowRefit refit_;
  QString custom_width_, custom_height_;
  bool custom_made_ = false;
  std::optional<ui_models::Resolution> local_;
};

}  // namespace ui_remote
