// The display panel: label splitting, columns and tile heights by text scale, the icon
// rules, which sections show and in what order, a tap's action and its rebuild 120 ms
// later, and the last lists kept while a rebuild reads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPromise>

#include "toolbar/toolbar_testing.hpp"
#include "ui_core/timers.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"
#include "ui_core_testing.hpp"
#include "ui_remote/display_panel.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

template <class T>
QFuture<T> readyList(T value) {
  return QtFuture::makeReadyFuture(std::move(value));
}

TEST(DisplayPanelRules, LabelSplitsAtATrailingBracketedPart) {
  struct Case {
    const char* label;
    const char* title;
    const char* subtitle;
  } cases[] = {
      {"Good image quality (Best)", "Good image quality", "Best"},
      {"Balanced(recommended)", "Balanced", "recommended"},
      {"\xE6\x9C\x80\xE4\xBD\xB3\xEF\xBC\x88\xE6\x85\xA2\xEF\xBC\x89", "\xE6\x9C\x80\xE4\xBD\xB3", "\xE6\x85\xA2"},
      {"Mixed (full-width\xEF\xBC\x89", "Mixed", "full-width"},
      {"No brackets", "No brackets", ""},
      {"(only)", "", "only"},
      {"Empty ()", "Empty ()", ""},
      {"Bracket (not at the end) here", "Bracket (not at the end) here", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto [title, subtitle] = splitPanelLabel(QString::fromUtf8(c.label));
    EXPECT_EQ(title, QString::fromUtf8(c.title));
    EXPECT_EQ(subtitle, QString::fromUtf8(c.subtitle));
  }
}

TEST(DisplayPanelRules, ColumnsAndHeightsByKindCountWidthAndTextScale) {
  using K = PanelTileKind;
  struct Case {
    K kind;
    int count;
    double width, scale;
    int columns;
    double height;
  } cases[] = {
      {K::quality, 4, 392, 1, 2, 58},      // (392 + 8) / 144 = 2.7
      {K::quality, 4, 424, 1, 3, 58},      // 432 / 144 = 3
      {K::quality, 4, 423, 1, 2, 58},
      {K::quality, 4, 1000, 1, 3, 58},     // at most 3
      {K::quality, 4, 392, 2, 1, 116},     // a column needs 280
      {K::quality, 4, 552, 2, 2, 116},
      {K::quality, 4, 100, 1, 1, 58},      // at least 1
      {K::quality, 4, 392, 3, 1, 116},     // the scale is clamped to 2
      {K::quality, 4, 424, 0.5, 3, 58},    // and to 1
      {K::small, 6, 392, 1, 6, 44},
      {K::small, 7, 392, 1, 3, 44},
      {K::small, 1, 392, 2, 1, 44},
      {K::normal, 3, 392, 2, 3, 62},
      {K::toggle, 9, 392, 1, 2, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " " << c.count << " " << c.width << " " << c.scale);
    EXPECT_EQ(panelColumns(c.kind, c.count, c.width, c.scale), c.columns);
    EXPECT_EQ(panelTileHeight(c.kind, c.scale), c.height);
  }
}

TEST(DisplayPanelRules, IconsByValueAndByTheFirstWordInTheLabel) {
  const std::pair<const char*, const char*> quality[] = {
      {"best", "panel-sparkles"}, {"balanced", "panel-half-circle"}, {"low", "bolt"},
      {"custom", "panel-sliders"}, {"other", "panel-star"}};
  for (const auto& [v, icon] : quality) EXPECT_EQ(panelQualityIcon(QString::fromLatin1(v)), QLatin1String(icon)) << v;
  const std::pair<const char*, const char*> view[] = {{"original", "panel-fullscreen"},
                                                      {"adaptive", "panel-fit"},
                                                      {"custom", "panel-sliders"},
                                                      {"", "panel-rectangle"}};
  for (const auto& [v, icon] : view) EXPECT_EQ(panelViewIcon(QString::fromLatin1(v)), QLatin1String(icon)) << v;
  const std::pair<const char*, const char*> toggles[] = {
      {"Show remote cursor", "panel-cursor"},
      {"Show quality monitor", "panel-speedometer"},  // "quality" before "monitor" and "view"
      {"Mute", "panel-mute"},
      {"\xE9\x9D\x99\xE9\x9F\xB3", "panel-mute"},
      {"Disable clipboard", "panel-clipboard"},
      {"Lock after session end", "lock"},
      {"Privacy mode", "panel-eye-off"},
      {"True color (4:4:4)", "panel-brush"},
      {"Enable file copy and paste", "panel-files"},  // "file" wins over "paste"
      {"View Mode", "panel-eye"},
      {"Zoom cursor", "panel-cursor"},  // "cursor" comes first
      {"Zoom in", "panel-zoom"},
      {"Follow remote window focus", "panel-scope"},
      {"Swap control-command key", "panel-camera-switch"},
      {"", "panel-camera-switch"},
  };
  for (const auto& [label, icon] : toggles)
    EXPECT_EQ(panelToggleIcon(QString::fromUtf8(label)), QLatin1String(icon)) << label;
}

struct PanelLists {
  RadioMenus<QString> quality, view, codec;
  RadioMenus<int> fps;
  ToggleMenus cursor, display;
  std::optional<QString> style;
  std::vector<std::pair<std::string, QString>> chosen;
  int reads = 0;
  // While set, the codec list's read waits for the test.
  std::optional<QPromise<RadioMenus<QString>>> heldCodec;

  DisplayPanelSources sources(bool remoteDesktop = true) {
    DisplayPanelSources s;
    s.imageQuality = [this] {
      ++reads;
      return readyList(quality);
    };
    s.frameRate = [this] { return readyList(fps); };
    s.viewStyle = [this] { return readyList(view); };
    s.codec = [this] {
      if (!heldCodec) return readyList(codec);
      heldCodec.emplace();
      heldCodec->start();
      return heldCodec->future();
    };
    if (remoteDesktop) s.cursor = [this] { return readyList(cursor); };
    s.displayToggle = [this] { return readyList(display); };
    s.viewStyleNow = [this] { return readyList(style); };
    return s;
  }
  TRadioMenu<QString> choice(const char* label, const char* value, const char* group, const char* what) {
    return {QString::fromUtf8(label), QString::fromLatin1(value), QString::fromLatin1(group),
            [this, what](const QString& v) { chosen.emplace_back(what, v); }};
  }
};

std::vector<std::string> panelTitles(const DisplayPanel& p) {
  std::vector<std::string> out;
  for (const QVariant& s : p.sections()) out.push_back(s.toMap().value(QStringLiteral("title")).toString().toStdString());
  return out;
}

QString panelLt(const char*, const char* en) { return QString::fromUtf8(en); }

struct PanelBench {
  ui_core::FakeTimerFactory clock;
  PanelLists l;
  PanelBench() {
    ui_core::testing::gui_app();
    l.quality = {l.choice("Good image quality (best)", "best", "balanced", "quality"),
                 l.choice("Balanced", "balanced", "balanced", "quality")};
    l.fps = {{QStringLiteral("15"), 15, 30, {}}, {QStringLiteral("30"), 30, 30, {}}};
    l.view = {l.choice("Scale original", "original", "adaptive", "view"),
              l.choice("Scale adaptive", "adaptive", "adaptive", "view"),
              l.choice("Scale custom", "custom", "adaptive", "view")};
    l.cursor = {{QStringLiteral("Show remote cursor"), true, [this](bool v) { l.chosen.emplace_back("cursor", v ? "on" : "off"); }}};
    l.display = {{QStringLiteral("Mute"), false, {}}};
  }
  bool settle(const std::function<bool()>& done) { return process_until(done, std::chrono::seconds(5)); }
};

TEST(DisplayPanelModel, SectionsInOrderEmptyOnesLeftOut) {
  PanelBench b;
  DisplayPanel p(b.l.sources(), b.clock, &panelLt);
  ASSERT_TRUE(b.settle([&] { return panelTitles(p).size() == 4; }));
  // No codecs: no codec section.
  EXPECT_EQ(panelTitles(p), (std::vector<std::string>{"Quality", "Frame rate", "Scale", "Options"}));
  const QVariantMap quality = p.sections()[0].toMap();
  EXPECT_EQ(quality.value(QStringLiteral("kind")).toString(), QLatin1String("quality"));
  const QVariantList tiles = quality.value(QStringLiteral("tiles")).toList();
  ASSERT_EQ(tiles.size(), 2);
  EXPECT_EQ(tiles[0].toMap().value(QStringLiteral("title")).toString(), QLatin1String("Good image quality"));
  EXPECT_EQ(tiles[0].toMap().value(QStringLiteral("subtitle")).toString(), QLatin1String("best"));
  EXPECT_EQ(tiles[0].toMap().value(QStringLiteral("icon")).toString(), QLatin1String("panel-sparkles"));
  EXPECT_FALSE(tiles[0].toMap().value(QStringLiteral("selected")).toBool());
  EXPECT_TRUE(tiles[1].toMap().value(QStringLiteral("selected")).toBool());
  // Frame rate choices have no action here: their tiles do nothing.
  EXPECT_FALSE(p.sections()[1].toMap().value(QStringLiteral("tiles")).toList()[0].toMap().value(QStringLiteral("enabled")).toBool());
  EXPECT_EQ(p.columns(1, 392), 2);
  const QVariantList options = p.sections()[3].toMap().value(QStringLiteral("tiles")).toList();
  ASSERT_EQ(options.size(), 2);  // the cursor toggles first
  EXPECT_EQ(options[0].toMap().value(QStringLiteral("icon")).toString(), QLatin1String("panel-cursor"));
  EXPECT_EQ(options[1].toMap().value(QStringLiteral("icon")).toString(), QLatin1String("panel-mute"));

  // A view-camera session: no cursor toggles.
  DisplayPanel camera(b.l.sources(false), b.clock, &panelLt);
  ASSERT_TRUE(b.settle([&] { return panelTitles(camera).size() == 4; }));
  EXPECT_EQ(camera.sections()[3].toMap().value(QStringLiteral("tiles")).toList().size(), 1);
}

TEST(DisplayPanelModel, ATapActsAndTheListsAreReadAgain120msLater) {
  PanelBench b;
  auto sources = b.l.sources();
  QObject scale;
  sources.customScale = &scale;
  DisplayPanel p(sources, b.clock, &panelLt);
  ASSERT_TRUE(b.settle([&] { return panelTitles(p).size() == 4; }));
  EXPECT_FALSE(p.customScaleShown());
  const int reads = b.l.reads;

  // The custom view style: chosen at once, the controls show after the rebuild.
  p.tap(2, 2);
  ASSERT_EQ(b.l.chosen.size(), 1u);
  EXPECT_EQ(b.l.chosen[0], (std::pair<std::string, QString>{"view", QStringLiteral("custom")}));
  b.l.style = QStringLiteral("custom");
  b.l.view[2].selectedValue = b.l.view[0].selectedValue = b.l.view[1].selectedValue = QStringLiteral("custom");
  b.clock.advance(119);
  QCoreApplication::processEvents();
  EXPECT_EQ(b.l.reads, reads);
  b.clock.advance(1);
  ASSERT_TRUE(b.settle([&] { return p.customScaleShown(); }));
  EXPECT_EQ(b.l.reads, reads + 1);
  EXPECT_TRUE(p.sections()[2].toMap().value(QStringLiteral("tiles")).toList()[2].toMap().value(QStringLiteral("selected")).toBool());

  // A toggle tile asks for the negated value; a tile without an action does nothing.
  p.tap(3, 0);
  EXPECT_EQ(b.l.chosen.back(), (std::pair<std::string, QString>{"cursor", QStringLiteral("off")}));
  const std::size_t used = b.l.chosen.size();
  p.tap(3, 1);
  p.tap(1, 0);
  p.tap(9, 0);
  EXPECT_EQ(b.l.chosen.size(), used);

  // Another style removes the controls.
  b.l.style = QStringLiteral("adaptive");
  p.tap(2, 1);
  b.clock.advance(120);
  ASSERT_TRUE(b.settle([&] { return !p.customScaleShown(); }));
}

TEST(DisplayPanelModel, ARebuildKeepsTheLastListsUntilItsReadsLand) {
  PanelBench b;
  b.l.codec = {b.l.choice("AV1", "av1", "auto", "codec"), b.l.choice("Auto", "auto", "auto", "codec")};
  DisplayPanel p(b.l.sources(), b.clock, &panelLt);
  ASSERT_TRUE(b.settle([&] { return panelTitles(p).size() == 5; }));
  EXPECT_EQ(panelTitles(p)[3], "Codec");
  b.l.heldCodec.emplace();
  b.l.codec.clear();
  p.rebuild();
  QCoreApplication::processEvents();
  // The codec read is still running: its section stays as it was.
  EXPECT_EQ(panelTitles(p).size(), 5u);
  b.l.heldCodec->addResult(RadioMenus<QString>{});
  b.l.heldCodec->finish();
  ASSERT_TRUE(b.settle([&] { return panelTitles(p).size() == 4; }));
  EXPECT_EQ(panelTitles(p), (std::vector<std::string>{"Quality", "Frame rate", "Scale", "Options"}));
}

TEST(DisplayPanelModel, FromASessionItsListsAndNoneOnceTheSessionWent) {
  testing::ToolbarCore core;
  ui_core::FakeTimerFactory clock;
  ui_core::testing::TestWindow t{QStringLiteral("remote"), 4, &clock};
  auto ffi = std::make_unique<ui_models::FFI>(*t.w, QUuid::createUuid());
  ffi->id = QStringLiteral("peer");
  ffi->ffiModel()->pi.isSet = true;
  ffi->ffiModel()->pi.platform = QStringLiteral("Windows");
  ffi->ffiModel()->pi.version = QStringLiteral("1.3.0");
  std::unique_ptr<DisplayPanel> p = makeDisplayPanel(*t.w, *ffi, {});
  ASSERT_TRUE(process_until([&] {
    for (const QVariant& s : p->sections())
      if (s.toMap().value(QStringLiteral("scale")).toBool()) return true;
    return false;
  }, std::chrono::seconds(5)));
  EXPECT_FALSE(p->customScaleShown());
  ffi.reset();
  p->rebuild();
  ASSERT_TRUE(process_until([&] { return p->sections().isEmpty(); }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace ui_remote
