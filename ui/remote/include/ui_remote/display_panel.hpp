#pragma once
// The product look's body of the display menu: the session's choices as tiles on a glass
// panel (quality, frame rate, scale with the custom-scale controls, codec, the
// resolutions menu, the option toggles). The lists come from the toolbar's builders; the
// panel only lays them out, picks icons and reads every list again shortly after a tile
// was used, so that the tiles show the new values. While a rebuild reads, the sections
// keep showing the last lists. Window thread.
#include <QColor>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui_core/timers.hpp"
#include "ui_remote/toolbar_choices.hpp"
#include "ui_remote/toolbar_items.hpp"

namespace ui_core {
class WindowContext;
}
namespace ui_models {
class FFI;
}

namespace ui_remote {

// Where the panel's lists come from; a source left empty gives no section.
struct DisplayPanelSources {
  std::function<QFuture<RadioMenus<QString>>()> imageQuality;
  std::function<QFuture<RadioMenus<int>>()> frameRate;
  std::function<QFuture<RadioMenus<QString>>()> viewStyle;
  std::function<QFuture<RadioMenus<QString>>()> codec;
  // Remote-desktop sessions only.
  std::function<QFuture<ToggleMenus>()> cursor;
  std::function<QFuture<ToggleMenus>()> displayToggle;
  // The session's view style (sessionGetViewStyle), asked only with custom-scale controls.
  std::function<QFuture<std::optional<QString>>()> viewStyleNow;
  // The display menu's resolutions menu and custom-scale controls, drawn by the view
  // through their own delegates; none leaves them out.
  QPointer<QObject> resolutions;
  QPointer<QObject> customScale;
};

enum class PanelTileKind { quality, small, normal, toggle };

// The panel's geometry.
inline constexpr double kPanelWidth = 420, kPanelRadius = 24, kPanelPadding = 14, kPanelBlur = 30,
                        kPanelMargin = 4, kPanelSectionGap = 14;
inline constexpr QRgb kPanelRadioAccent = 0xFF007AFF, kPanelToggleAccent = 0xFF34C759;
// A tile's rebuild after its action.
inline constexpr int kPanelRefreshMs = 120;

// A label split into the part before a trailing bracketed part (half- or full-width) and
// that part; the whole label and nothing without one.
std::pair<QString, QString> splitPanelLabel(const QString& label);
// Columns of a section of `count` tiles: the quality section fits columns of 136 × the
// text scale (clamped to 1..2) plus 8 in `width`, 1 to 3; the others take one per choice
// below 7, else 3.
int panelColumns(PanelTileKind kind, int count, double width, double textScale);
double panelTileHeight(PanelTileKind kind, double textScale);
// The icon names (of the product glyphs) by a choice's value or a toggle's label.
QString panelQualityIcon(const QString& value);
QString panelViewIcon(const QString& value);
QString panelToggleIcon(const QString& label);

class DisplayPanel : public QObject {
  Q_OBJECT
  // Each {"title", "kind" ("quality", "small", "normal", "toggle"), "scale" (true for the
  // scale section), "options" (the toggles, drawn after the resolutions), "tiles": [{"title", "subtitle", "icon", "selected", "enabled"}]}.
  Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
  Q_PROPERTY(bool customScaleShown READ customScaleShown NOTIFY changed)
  Q_PROPERTY(QObject* resolutions READ resolutions CONSTANT)
  Q_PROPERTY(QObject* customScale READ customScale CONSTANT)
  Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY changed)
  Q_PROPERTY(double width READ width CONSTANT)
  Q_PROPERTY(double radius READ radius CONSTANT)
  Q_PROPERTY(double padding READ padding CONSTANT)
  Q_PROPERTY(double blur READ blur CONSTANT)
  Q_PROPERTY(double margin READ margin CONSTANT)
  Q_PROPERTY(double sectionGap READ sectionGap CONSTANT)
 public:
  // `lt`: the Chinese or English text by the UI language. Reads every list at once.
  DisplayPanel(DisplayPanelSources sources, ui_core::TimerFactory& timers,
               std::function<QString(const char* zh, const char* en)> lt, QObject* parent = nullptr);
  ~DisplayPanel() override;

  QVariantList sections() const;
  bool customScaleShown() const { return customScaleShown_; }
  QObject* resolutions() const { return sources_.resolutions.data(); }
  QObject* customScale() const { return sources_.customScale.data(); }
  double textScale() const { return textScale_; }
  void setTextScale(double s);
  double width() const { return kPanelWidth; }
  double radius() const { return kPanelRadius; }
  double padding() const { return kPanelPadding; }
  double blur() const { return kPanelBlur; }
  double margin() const { return kPanelMargin; }
  double sectionGap() const { return kPanelSectionGap; }

  Q_INVOKABLE int columns(int section, double width) const;
  Q_INVOKABLE double tileHeight(int section) const;
  // Runs the tile's action (a radio tile's value, a toggle's negated value), then rebuilds
  // 120 ms later.
  Q_INVOKABLE void tap(int section, int tile);
  // Reads every list again.
  void rebuild();

 signals:
  void changed();

 private:
  struct Tile {
    QString title, subtitle, icon;
    bool selected = false;
    std::function<void()> action;
  };
  struct Section {
    int slot;  // the table's row, 1 to 6
    QString title;
    PanelTileKind kind;
    std::vector<Tile> tiles;
  };
  template <class T>
  void readRadio(int slot, const char* zh, const char* en, PanelTileKind kind,
                 const std::function<QFuture<RadioMenus<T>>()>& source, QString (*icon)(const QString&));
  void readToggles();
  void readViewStyle();
  void put(Section section);
  void drop(int slot);
  const Section* at(int index) const;

  DisplayPanelSources sources_;
  ui_core::TimerFactory& timers_;
  std::function<QString(const char*, const char*)> lt_;
  std::vector<Section> sections_;
  bool customScaleShown_ = false;
  double textScale_ = 1;
  // A rebuild's reads are told apart from a later one's, so an old read lands on nothing.
  int generation_ = 0;
  std::unique_ptr<ui_core::Timer> refresh_;
};

// The panel of a session's display menu: its lists from the toolbar's builders, read from
// the session each time (the cursor toggles for a remote-desktop session only), the
// resolutions menu and custom-scale controls the menu gives, and the window's timers and
// language. Every list is empty once the session went.
DisplayPanelSources displayPanelSourcesOf(ui_models::FFI& ffi, CustomQualityOpener openCustom);
std::unique_ptr<DisplayPanel> makeDisplayPanel(ui_core::WindowContext& w, ui_models::FFI& ffi,
                                               CustomQualityOpener openCustom, QObject* resolutions = nullptr,
                                               QObject* customScale = nullptr);

}  // namespace ui_remote
