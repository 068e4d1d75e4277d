// The quality monitor's rules (figures and units, the delay and its colour, the FPS
// history and its sparkline, the bounds on the core's texts) and its views in both looks.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "recording_core.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/quality_monitor.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

// fontconfig keeps what it read of the fonts until the process ends; the views here draw text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_remote {
namespace {

using ui_core::testing::process_until;
using ui_models::QualityMonitorData;

std::optional<QString> text(const char* s) { return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt; }

TEST(QualityRules, SplitUnitTakesTheLeadingFigureAndTheRestTrimmedAsItsUnit) {
  struct Case {
    const char* text;
    QString value;
    std::optional<QString> unit;
  };
  const Case cases[] = {
      {"1.25 MB/s", "1.25", QString("MB/s")}, {"512kb/s", "512", QString("kb/s")}, {"n/a", "n/a", std::nullopt},
      {"", "-", std::nullopt},                {nullptr, "-", std::nullopt},       {"  7  ", "7", std::nullopt},
      {"1,024 kb/s ", "1,024", QString("kb/s")},
  };
  for (const Case& c : cases) {
    const auto [value, unit] = splitUnit(text(c.text));
    EXPECT_EQ(value, c.value) << (c.text ? c.text : "absent");
    EXPECT_EQ(unit, c.unit) << (c.text ? c.text : "absent");
  }
}

TEST(QualityRules, TheDelayIsZeroWithoutFramesAndItsColourFollowsItsMilliseconds) {
  struct Case {
    const char* delay;
    const char* fps;
    QString shown;
    std::optional<QRgb> accent;
  };
  const Case cases[] = {
      {"35", "30", "35", 0xFF34C759},  {"80", "30", "80", 0xFFFF9500},    {"150", "30", "150", 0xFFFF3B30},
      {"59", "30", "59", 0xFF34C759},  {"149", "30", "149", 0xFFFF9500},  {"35", "0", "0", 0xFF34C759},
      {"35", "0 0", "0", 0xFF34C759},  {"35", nullptr, "0", 0xFF34C759},  {"35", "0.5", "35", 0xFF34C759},
      {nullptr, "30", "-", std::nullopt}, {"12.5", "30", "12.5", std::nullopt}, {"abc", "30", "abc", std::nullopt},
      {"99999999999999999999999", "30", "99999999999999999999999", 0xFFFF3B30},
  };
  for (const Case& c : cases) {
    QualityMonitorData d;
    d.delay = text(c.delay);
    d.fps = text(c.fps);
    EXPECT_EQ(delayText(d), c.shown) << (c.delay ? c.delay : "absent") << " / " << (c.fps ? c.fps : "absent");
    EXPECT_EQ(delayAccent(delayText(d)), c.accent) << (c.delay ? c.delay : "absent");
  }
}

TEST(QualityRules, FirstNumberReadsTheFirstFigureOfAText) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"29.97 30", 29.97}, {"30", 30.0}, {"fps 12", 12.0}, {"-", std::nullopt}, {nullptr, std::nullopt}, {"3.", 3.0},
  };
  for (const auto& [t, n] : cases) EXPECT_EQ(firstNumber(text(t)), n) << (t ? t : "absent");
}

TEST(QualityRules, TheSparklineEndsOnTheRightEdgeAndAllZeroLiesOnTheBottom) {
  // Two values: both on the right, one 29th of the width apart; the largest at the top.
  std::vector<QPointF> two = sparkPoints({10, 20}, 58, 14);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_DOUBLE_EQ(two[0].x(), 56);
  EXPECT_DOUBLE_EQ(two[1].x(), 58);
  EXPECT_DOUBLE_EQ(two[0].y(), 7);
  EXPECT_DOUBLE_EQ(two[1].y(), 0);
  // Thirty values span the width.
  std::deque<double> thirty(30, 5);
  std::vector<QPointF> full = sparkPoints(thirty, 100, 10);
  EXPECT_DOUBLE_EQ(full.front().x(), 0);
  EXPECT_DOUBLE_EQ(full.back().x(), 100);
  for (const QPointF& p : sparkPoints({0, 0, 0}, 29, 14)) EXPECT_DOUBLE_EQ(p.y(), 14) << "the maximum counts as 1";
}

TEST(QualityRules, CoreTextsAreCutTo64CharactersAndTheFpsToItsFirst16Displays) {
  QualityMonitorData d;
  d.speed = QString(200, QLatin1Char('9')) + " MB/s";
  d.delay = QString(100, QLatin1Char('1'));
  d.codecFormat = QString(70, QLatin1Char('c'));
  QStringList twenty;
  for (int i = 0; i < 20; ++i) twenty << QString::number(i + 1);
  d.fps = twenty.join(' ');
  const QualityMonitorData b = bounded_quality_data(d);
  EXPECT_EQ(b.speed, QString(64, QLatin1Char('9')));
  EXPECT_EQ(splitUnit(b.speed).first, QString(64, QLatin1Char('9')));
  EXPECT_EQ(b.delay->size(), 64);
  EXPECT_EQ(b.codecFormat->size(), 64);
  EXPECT_EQ(b.fps, twenty.mid(0, 16).join(' '));
  EXPECT_FALSE(b.chroma.has_value()) << "an absent figure stays absent";
}

// A session's quality model as the core fills it, and the panel's model over it.
struct Quality {
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t{"remote", 3};
  ui_models::FFI ffi{*t.w};
  ui_models::QualityMonitorModel& q = *ffi.qualityMonitorModel();
  QualityPanelModel panel{q};

  void status(const QString& fps, const QString& delay = QStringLiteral("35")) {
    q.updateQualityStatus(QJsonObject{{"fps", QStringLiteral("{\"0\":%1}").arg(fps)}, {"delay", delay}});
  }
};

TEST(QualityPanel, TheHistoryKeepsTheLatest30FirstDisplayFiguresAlsoWhileHidden) {
  Quality s;
  EXPECT_FALSE(s.panel.show());
  s.ffi.ffiModel()->pi.currentDisplay = 0;
  s.status("12");
  EXPECT_EQ(s.panel.fpsHistory(), std::deque<double>({12}));
  EXPECT_FALSE(s.panel.sparkline()) << "one figure draws no line";
  s.status("13");
  EXPECT_TRUE(s.panel.sparkline());
  for (int i = 0; i < 29; ++i) s.status(QString::number(20 + i));
  ASSERT_EQ(s.panel.fpsHistory().size(), 30u) << "after 31 statuses the latest 30";
  EXPECT_EQ(s.panel.fpsHistory().front(), 13);
  EXPECT_EQ(s.panel.fpsHistory().back(), 48);
  // With several displays only the first one's figure counts.
  s.q.data.fps = QStringLiteral("29.97 30");
  emit s.q.changed();
  EXPECT_EQ(s.panel.fpsHistory().back(), 29.97);
}

TEST(QualityPanel, TheClassicRowsAndThePanelFiguresBeforeAndAfterTheFirstStatus) {
  Quality s;
  auto values = [&] {
    QStringList out;
    for (const QVariant& r : s.panel.classicRows()) out << r.toMap().value("label").toString() + "=" + r.toMap().value("value").toString();
    return out;
  };
  EXPECT_EQ(values(), QStringList({"Speed=-", "FPS=-", "Delay=-ms", "Target Bitrate=-kb", "Codec=-", "Chroma=-"}));
  EXPECT_FALSE(s.panel.delayAccentColour().isValid()) << "no delay: no dot";
  EXPECT_EQ(s.panel.speedValue(), "-");
  EXPECT_EQ(s.panel.speedUnit(), "");
  s.q.updateQualityStatus(QJsonObject{{"speed", "1.25 MB/s"},
                                      {"fps", "{\"0\":30}"},
                                      {"delay", "80"},
                                      {"target_bitrate", "2400"},
                                      {"codec_format", "H264"},
                                      {"chroma", "4:2:0"}});
  EXPECT_EQ(values(), QStringList({"Speed=1.25 MB/s", "FPS=30", "Delay=80ms", "Target Bitrate=2400kb", "Codec=H264",
                                   "Chroma=4:2:0"}));
  EXPECT_EQ(s.panel.classicRows()[2].toMap().value("colour").value<QColor>(), QColor::fromRgba(0xFF4CAF50));
  EXPECT_EQ(s.panel.speedValue(), "1.25");
  EXPECT_EQ(s.panel.speedUnit(), "MB/s");
  EXPECT_EQ(s.panel.delayAccentColour().value<QColor>(), QColor::fromRgba(0xFFFF9500));
}

// The monitor's view in each look: nothing while off; once on, the box's rows or the
// panel's tiles with the figures.
class QualityMonitorView : public ::testing::TestWithParam<bool> {};

TEST_P(QualityMonitorView, ShowsTheFiguresOnlyWhileOnInTheWindowsLook) {
  const bool product = GetParam();
  ui_core::testing::RecordingCore core;
  core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
  ui_core::testing::TestWindow t{"remote", 3};
  ASSERT_TRUE(t.show());
  ASSERT_EQ(t.w->product(), product);
  ui_models::FFI ffi{*t.w};
  auto* page = qvariant_cast<QQuickItem*>(t.view->property("page"));
  QualityMonitor monitor(ffi, page);
  ASSERT_TRUE(monitor.item());
  const QString shown = product ? "qualityPanel" : "qualityBox";
  const QString other = product ? "qualityBox" : "qualityPanel";
  process_until([] { return false; }, std::chrono::seconds(0));
  EXPECT_EQ(ui_core::testing::shown_item(t.view.get(), shown), nullptr);
  EXPECT_EQ(monitor.item()->width(), 0) << "off takes no space";
  ui_models::QualityMonitorModel& q = *ffi.qualityMonitorModel();
  q.show = true;
  q.updateQualityStatus(QJsonObject{{"speed", "512kb/s"}, {"fps", "{\"0\":30}"}, {"delay", "35"}});
  QQuickItem* view = nullptr;
  ASSERT_TRUE(process_until([&] { return (view = ui_core::testing::shown_item(t.view.get(), shown)) != nullptr; }));
  EXPECT_EQ(ui_core::testing::shown_item(t.view.get(), other), nullptr);
  EXPECT_EQ(view->width(), product ? 280 : 200);
  // 10 from the top and right edges of the page.
  const QPointF corner = monitor.item()->mapToItem(page, QPointF(monitor.item()->width(), 0));
  EXPECT_EQ(corner, QPointF(page->width() - 10, 10));
  QStringList texts;
  for (QQuickItem* i : ui_core::testing::all_items(view))
    if (i->inherits("QQuickText") && i->isVisible()) texts << i->property("text").toString();
  for (const QString& want : product ? QStringList{"512", "kb/s", "30", "fps", "35", "ms", "-kb", "Stream"}
                                     : QStringList{"Speed", "512kb/s", "FPS", "30", "35ms", "-kb"})
    EXPECT_TRUE(texts.contains(want)) << want.toStdString() << " in " << texts.join('|').toStdString();
  for (QQuickItem* i : ui_core::testing::all_items(view))
    if (i->inherits("QQuickText")) {
      EXPECT_EQ(i->property("textFormat").toInt(), Qt::PlainText);
    }
  if (product) {
    EXPECT_NE(ui_core::testing::shown_item(t.view.get(), "delayDot"), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, QualityMonitorView, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Product" : "Classic"; });

}  // namespace
}  // namespace ui_remote
