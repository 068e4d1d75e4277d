#pragma once
// What a session knows of the peer machine and its displays, and the readers of the
// peer's reports. Every number of a report is checked: a text such as "nan" or "inf"
// reads as a number to Qt, and a size or position nobody's screen has would reach the
// canvas and the core.
#include <QJsonObject>
#include <QJsonValue>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace ui_models {

// The displays a session can have; items for a display beyond the list are dropped.
inline constexpr int kMaxDisplays = 16;
// A display side outside 1..kMaxDisplaySide is not known yet (1080 x 720).
inline constexpr int kMaxDisplaySide = 16384;
inline constexpr int kUnknownDisplayWidth = 1080, kUnknownDisplayHeight = 720;
// A position beyond this is not a place on a desktop.
inline constexpr double kMaxDisplayOffset = 1 << 24;
inline constexpr int kMaxResolutions = 64;

struct Display {
  double x = 0, y = 0;
  int width = kUnknownDisplayWidth, height = kUnknownDisplayHeight;
  bool cursorEmbedded = false;
  // -1: unknown; 0 x 0: a virtual display.
  int originalWidth = -1, originalHeight = -1;
  double scale = 1.0;
  // The original size and the scale do not make two displays differ.
  bool operator==(const Display& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height &&
           cursorEmbedded == o.cursorEmbedded;
  }
  bool isOriginalResolution() const;
};

struct Resolution {
  int width = 0, height = 0;
  bool operator==(const Resolution&) const = default;
  QString toString() const;
};

struct Features {
  bool privacyMode = false;
};

struct PeerInfo {
  QString version, username, hostname, platform;
  bool sasEnabled = false, isSupportMultiUiSession = false;
  // -1: all displays.
  int currentDisplay = 0;
  // The first current display the peer reported.
  int primaryDisplay = -1;
  std::vector<Display> displays;
  Features features;
  // Largest first.
  std::vector<Resolution> resolutions;
  QJsonObject platformAdditions;
  bool isSet = false;

  int displaysCount() const { return static_cast<int>(displays.size()); }
  bool isWayland() const;
  int amyuniVirtualDisplayCount() const;
  bool isAmyuniIdd() const;
  bool isCorvellaIdd() const;
  std::vector<int> CorvellaVirtualDisplays() const;
  bool isInstalled() const;

  std::vector<Display> getCurDisplays() const;
  std::optional<Display> tryGetDisplay() const;
  bool cursorEmbedded() const;
  std::optional<Display> tryGetDisplayIfNotAllDisplay(std::optional<int> display = {}) const;
  std::optional<QRectF> getDisplayRect(int display) const;
  double scaleOfDisplay(int display) const;
};

// A finite number from a number or a text of one; none otherwise.
std::optional<double> finiteNumber(const QJsonValue& v);
// A whole number in int's range from a number or a text of one; none otherwise.
std::optional<int> wholeNumber(const QJsonValue& v);

// One display of a peer_info or sync_peer_info list.
Display evtToDisplay(const QJsonObject& map);
// The JSON text of a display list; none (logged) when it is not a list of maps. Displays
// beyond kMaxDisplays are left out.
std::optional<std::vector<Display>> decodeDisplays(const QString& text);
// A resolutions text (a list, or a map holding one as "resolutions"): the items with
// positive whole sides, largest first, at most kMaxResolutions; none (logged) when it is
// neither.
std::optional<std::vector<Resolution>> decodeResolutions(const QString& text);

// The bounding rectangle of displays; none for none. Sizes are divided by the scales
// (truncated) with `useScale`, which a Linux peer always has.
std::optional<QRectF> displaysRectOf(const std::vector<Display>& displays, bool useScale,
                                     const QString& platform);

}  // namespace ui_models
