#include "ui_remote/display_panel.hpp"

#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "menu/when_finished.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/session_snapshot.hpp"
#include "ui_remote/toolbar_toggles.hpp"

namespace ui_remote {

std::pair<QString, QString> splitPanelLabel(const QString& label) {
  static const QRegularExpression bracketed(QString::fromUtf8("^(.*?)\\s*[(\xEF\xBC\x88](.+)[)\xEF\xBC\x89]$"));
  const QRegularExpressionMatch m = bracketed.match(label);
  if (!m.hasMatch()) return {label, QString()};
  return {m.captured(1), m.captured(2)};
}

namespace {
double clampedScale(double textScale) {
  return std::isfinite(textScale) ? std::clamp(textScale, 1.0, 2.0) : 1.0;
}
}  // namespace

int panelColumns(PanelTileKind kind, int count, double width, double textScale) {
  if (kind == PanelTileKind::toggle) return 2;
  if (kind != PanelTileKind::quality) return count < 7 ? std::max(count, 1) : 3;
  if (!std::isfinite(width)) return 1;
  const double column = 136 * clampedScale(textScale) + 8;
  return static_cast<int>(std::clamp(std::floor((width + 8) / column), 1.0, 3.0));
}

double panelTileHeight(PanelTileKind kind, double textScale) {
  switch (kind) {
    case PanelTileKind::quality:
      return 58 * clampedScale(textScale);
    case PanelTileKind::small:
      return 44;
    case PanelTileKind::normal:
      return 62;
    case PanelTileKind::toggle:
      return 52;
  }
  return 52;
}

QString panelQualityIcon(const QString& value) {
  if (value == QLatin1String("best")) return QStringLiteral("panel-sparkles");
  if (value == QLatin1String("balanced")) return QStringLiteral("panel-half-circle");
  if (value == QLatin1String("low")) return QStringLiteral("bolt");
  if (value == QLatin1String("custom")) return QStringLiteral("panel-sliders");
  return QStringLiteral("panel-star");
}

QString panelViewIcon(const QString& value) {
  if (value == QLatin1String("original")) return QStringLiteral("panel-fullscreen");
  if (value == QLatin1String("adaptive")) return QStringLiteral("panel-fit");
  if (value == QLatin1String("custom")) return QStringLiteral("panel-sliders");
  return QStringLiteral("panel-rectangle");
}

QString panelToggleIcon(const QString& label) {
  struct Row {
    std::vector<const char*> words;
    const char* icon;
  };
  static const std::vector<Row> rows{
      {{"cursor", "\xE5\x85\x89\xE6\xA0\x87"}, "panel-cursor"},
      {{"quality", "\xE8\xB4\xA8\xE9\x87\x8F", "monitor"}, "panel-speedometer"},
      {{"audio", "mute", "\xE9\x9D\x99\xE9\x9F\xB3", "\xE9\x9F\xB3"}, "panel-mute"},
      {{"clipboard", "\xE5\x89\xAA\xE8\xB4\xB4\xE6\x9D\xBF"}, "panel-clipboard"},
      {{"lock", "\xE9\x94\x81"}, "lock"},
      {{"privacy", "\xE9\x9A\x90\xE7\xA7\x81"}, "panel-eye-off"},
      {{"color", "\xE7\x9C\x9F\xE5\xBD\xA9", "444"}, "panel-brush"},
      {{"file", "\xE6\x96\x87\xE4\xBB\xB6"}, "panel-files"},
      {{"view", "\xE8\xA7\x82\xE7\x9C\x8B", "\xE5\x8F\xAA\xE7\x9C\x8B"}, "panel-eye"},
      {{"zoom", "\xE7\xBC\xA9\xE6\x94\xBE"}, "panel-zoom"},
      {{"follow", "\xE8\xB7\x9F\xE9\x9A\x8F"}, "panel-scope"},
  };
  const QString lower = label.toLower();
  for (const Row& row : rows)
    for (const char* word : row.words)
      if (lower.contains(QString::fromUtf8(word))) return QString::fromLatin1(row.icon);
  return QStringLiteral("panel-camera-switch");
}

namespace {

QString kindName(PanelTileKind kind) {
  switch (kind) {
    case PanelTileKind::quality:
      return QStringLiteral("quality");
    case PanelTileKind::small:
      return QStringLiteral("small");
    case PanelTileKind::normal:
      return QStringLiteral("normal");
    case PanelTileKind::toggle:
      return QStringLiteral("toggle");
  }
  return {};
}

QString valueText(const QString& v) { return v; }
QString valueText(int v) { return QString::number(v); }

// The list a finished future holds; none (logged) when its read failed.
template <class T>
std::optional<T> resultOf(const QFuture<T>& f, const char* what) {
  try {
    if (f.resultCount() > 0) return f.result();
    JVQ_WARN(kLogTarget, "The display panel's {} list was not read", what);
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "The display panel's {} list failed: {}", what, e.what());
  }
  return std::nullopt;
}

constexpr int kQualitySlot = 1, kFrameRateSlot = 2, kScaleSlot = 3, kCodecSlot = 4, kOptionsSlot = 6;

}  // namespace

DisplayPanel::DisplayPanel(DisplayPanelSources sources, ui_core::TimerFactory& timers,
                           std::function<QString(const char*, const char*)> lt, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), timers_(timers), lt_(std::move(lt)) {
  rebuild();
}

DisplayPanel::~DisplayPanel() = default;

void DisplayPanel::setTextScale(double s) {
  if (s == textScale_) return;
  textScale_ = s;
  emit changed();
}

void DisplayPanel::rebuild() {
  ++generation_;
  readRadio(kQualitySlot, "\xE7\x94\xBB\xE8\xB4\xA8", "Quality", PanelTileKind::quality, sources_.imageQuality,
            &panelQualityIcon);
  readRadio<int>(kFrameRateSlot, "\xE5\xB8\xA7\xE7\x8E\x87", "Frame rate", PanelTileKind::small, sources_.frameRate,
                 nullptr);
  readRadio(kScaleSlot, "\xE6\x98\xBE\xE7\xA4\xBA\xE6\xAF\x94\xE4\xBE\x8B", "Scale", PanelTileKind::normal,
            sources_.viewStyle, &panelViewIcon);
  readViewStyle();
  readRadio(kCodecSlot, "\xE7\xBC\x96\xE7\xA0\x81", "Codec", PanelTileKind::small, sources_.codec, nullptr);
  readToggles();
}

template <class T>
void DisplayPanel::readRadio(int slot, const char* zh, const char* en, PanelTileKind kind,
                             const std::function<QFuture<RadioMenus<T>>()>& source,
                             QString (*icon)(const QString&)) {
  if (!source) return;
  const int generation = generation_;
  const QString title = lt_(zh, en);
  whenFinished(this, source(), [this, generation, slot, title, en, kind, icon](const QFuture<RadioMenus<T>>& f) {
    if (generation != generation_) return;
    const std::optional<RadioMenus<T>> list = resultOf(f, en);
    if (!list || list->empty()) return drop(slot);
    Section section{slot, title, kind, {}};
    for (const TRadioMenu<T>& choice : *list) {
      const QString value = valueText(choice.value);
      const auto [head, tail] = splitPanelLabel(choice.label.isEmpty() ? value : choice.label);
      Tile tile{head, tail, icon ? icon(value) : QString(), choice.selected(), {}};
      if (choice.onChanged) tile.action = [cb = choice.onChanged, v = choice.value] { cb(v); };
      section.tiles.push_back(std::move(tile));
    }
    put(std::move(section));
  });
}

void DisplayPanel::readViewStyle() {
  if (!sources_.customScale || !sources_.viewStyleNow) {
    if (customScaleShown_) {
      customScaleShown_ = false;
      emit changed();
    }
    return;
  }
  const int generation = generation_;
  whenFinished(this, sources_.viewStyleNow(), [this, generation](const QFuture<std::optional<QString>>& f) {
    if (generation != generation_) return;
    const std::optional<std::optional<QString>> style = resultOf(f, "view style");
    const bool shown = style && *style == QStringLiteral("custom");
    if (shown == customScaleShown_) return;
    customScaleShown_ = shown;
    emit changed();
  });
}

void DisplayPanel::readToggles() {
  struct Join {
    int waiting = 0;
    ToggleMenus cursor, display;
  };
  auto join = std::make_shared<Join>();
  const int generation = generation_;
  const QString title = lt_("\xE9\x80\x89\xE9\xA1\xB9", "Options");
  auto landed = [this, join, generation, title] {
    if (--join->waiting > 0 || generation != generation_) return;
    ToggleMenus all = join->cursor;
    all.insert(all.end(), join->display.begin(), join->display.end());
    if (all.empty()) return drop(kOptionsSlot);
    Section section{kOptionsSlot, title, PanelTileKind::toggle, {}};
    for (const TToggleMenu& t : all) {
      const bool on = t.value.value_or(false);
      Tile tile{t.label, QString(), panelToggleIcon(t.label), on, {}};
      if (t.onChanged) tile.action = [cb = t.onChanged, on] { cb(!on); };
      section.tiles.push_back(std::move(tile));
    }
    put(std::move(section));
  };
  const std::pair<const std::function<QFuture<ToggleMenus>()>*, ToggleMenus Join::*> reads[] = {
      {&sources_.cursor, &Join::cursor}, {&sources_.displayToggle, &Join::display}};
  for (const auto& [source, into] : reads)
    if (*source) ++join->waiting;
  if (join->waiting == 0) return drop(kOptionsSlot);
  for (const auto& [source, into] : reads) {
    if (!*source) continue;
    whenFinished(this, (*source)(), [join, into, landed](const QFuture<ToggleMenus>& f) {
      if (auto list = resultOf(f, "options")) (*join).*into = std::move(*list);
      landed();
    });
  }
}

void DisplayPanel::put(Section section) {
  auto it = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) { return s.slot >= section.slot; });
  if (it != sections_.end() && it->slot == section.slot)
    *it = std::move(section);
  else
    sections_.insert(it, std::move(section));
  emit changed();
}

void DisplayPanel::drop(int slot) {
  auto it = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) { return s.slot == slot; });
  if (it == sections_.end()) return;
  sections_.erase(it);
  emit changed();
}

const DisplayPanel::Section* DisplayPanel::at(int index) const {
  return index >= 0 && index < static_cast<int>(sections_.size()) ? &sections_[static_cast<std::size_t>(index)]
                                                                  : nullptr;
}

QVariantList DisplayPanel::sections() const {
  QVariantList out;
  for (const Section& s : sections_) {
    QVariantList tiles;
    for (const Tile& t : s.tiles)
      tiles.append(QVariantMap{{QStringLiteral("title"), t.title},
                               {QStringLiteral("subtitle"), t.subtitle},
                               {QStringLiteral("icon"), t.icon},
                               {QStringLiteral("selected"), t.selected},
                               {QStringLiteral("enabled"), static_cast<bool>(t.action)}});
    out.append(QVariantMap{{QStringLiteral("title"), s.title},
                           {QStringLiteral("kind"), kindName(s.kind)},
                           {QStringLiteral("scale"), s.slot == kScaleSlot},
                           {QStringLiteral("options"), s.slot == kOptionsSlot},
                           {QStringLiteral("tiles"), tiles}});
  }
  return out;
}

int DisplayPanel::columns(int section, double width) const {
  const Section* s = at(section);
  return s ? panelColumns(s->kind, static_cast<int>(s->tiles.size()), width, textScale_) : 1;
}

double DisplayPanel::tileHeight(int section) const {
  const Section* s = at(section);
  return s ? panelTileHeight(s->kind, textScale_) : 0;
}

void DisplayPanel::tap(int section, int tile) {
  const Section* s = at(section);
  if (!s || tile < 0 || tile >= static_cast<int>(s->tiles.size())) return;
  const std::function<void()> action = s->tiles[static_cast<std::size_t>(tile)].action;
  if (!action) return;
  action();
  refresh_ = timers_.single_shot(kPanelRefreshMs, [this] { rebuild(); });
}

namespace {

// A builder of the session's list, called with the session as it is at that moment.
template <class T, class Build>
std::function<QFuture<T>()> fromSession(ui_models::FFI& ffi, Build build) {
  QPointer<ui_models::FFI> weak(&ffi);
  return [weak, build] {
    if (!weak) return QtFuture::makeReadyFuture(T{});
    auto reads = bridgeReadsOf(*weak);
    return build(snapshotOf(*weak), *reads, ToolbarActionContext::of(*weak));
  };
}

}  // namespace

DisplayPanelSources displayPanelSourcesOf(ui_models::FFI& ffi, CustomQualityOpener openCustom) {
  using Reads = BridgeReads;
  using Context = ToolbarActionContext;
  DisplayPanelSources s;
  s.imageQuality = fromSession<RadioMenus<QString>>(
      ffi, [openCustom](const SessionSnapshot& snap, Reads& r, const Context& c) {
        return toolbarImageQuality(snap, r, c, openCustom);
      });
  s.frameRate = fromSession<RadioMenus<int>>(ffi, &toolbarFrameRate);
  s.viewStyle = fromSession<RadioMenus<QString>>(ffi, &toolbarViewStyle);
  s.codec = fromSession<RadioMenus<QString>>(ffi, &toolbarCodec);
  if (ffi.connType == ui_models::ConnType::defaultConn) s.cursor = fromSession<ToggleMenus>(ffi, &toolbarCursor);
  s.displayToggle = fromSession<ToggleMenus>(ffi, &toolbarDisplayToggle);
  // A bare read: no snapshot of the session to take for it.
  s.viewStyleNow = [weak = QPointer<ui_models::FFI>(&ffi)] {
    if (!weak) return QtFuture::makeReadyFuture(std::optional<QString>());
    return bridgeReadsOf(*weak)->sessionGetViewStyle();
  };
  return s;
}

std::unique_ptr<DisplayPanel> makeDisplayPanel(ui_core::WindowContext& w, ui_models::FFI& ffi,
                                               CustomQualityOpener openCustom, QObject* resolutions,
                                               QObject* customScale) {
  DisplayPanelSources s = displayPanelSourcesOf(ffi, std::move(openCustom));
  s.resolutions = resolutions;
  s.customScale = customScale;
  QPointer<ui_core::WindowContext> win(&w);
  return std::make_unique<DisplayPanel>(std::move(s), w.timers(), [win](const char* zh, const char* en) {
    return win ? win->lt(QString::fromUtf8(zh), QString::fromUtf8(en)) : QString::fromUtf8(en);
  });
}

}  // namespace ui_remote
