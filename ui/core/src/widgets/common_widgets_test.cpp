// The shared pieces of the home page and the peer lists: their rules as tables, and their
// views offscreen over a recording core.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "recording_core.hpp"
#include "testing/testing.hpp"
#include "ui_core/common_widgets.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

using testing::process_until;

TEST(CommonWidgetRules, ThePresetPasswordWarningShowsUnlessTheBuildRemovesIt) {
  struct Case {
    bool preset;
    const char* remove;
    bool shown;
  } cases[] = {{true, "", true},   {true, "N", true},  {true, "Y", false},
               {true, "y", true},  {true, "YES", true}, {false, "", false},
               {false, "N", false}};
  for (const Case& c : cases)
    EXPECT_EQ(presetPasswordWarningShown(c.preset, c.remove), c.shown)
        << c.preset << " \"" << c.remove << "\"";
}

TEST(CommonWidgetRules, TheLogoFallsBackToThePlainOneAndElseToNone) {
  struct Case {
    std::vector<const char*> files;  // a name with "!" is written as a broken image
    bool dark;
    std::optional<QString> want;
  } cases[] = {
      {{"logo_dark.png", "logo.png"}, true, "assets/logo_dark.png"},
      {{"logo.png"}, true, "assets/logo.png"},
      {{"logo_light.png", "logo.png"}, false, "assets/logo_light.png"},
      {{"logo_dark.png", "logo.png"}, false, "assets/logo.png"},
      {{"logo_dark.png!", "logo.png"}, true, "assets/logo.png"},
      {{"logo_dark.png"}, false, std::nullopt},
      {{}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    quillon_testing::TempDir dir;
    const QString root = QString::fromStdString(dir.path().string()) + "/";
    for (QString name : c.files) {
      const bool broken = name.endsWith('!');
      name.remove('!');
      if (broken) {
        QFile f(root + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
      } else {
        QImage img(4, 4, QImage::Format_ARGB32);
        img.fill(Qt::red);
        ASSERT_TRUE(img.save(root + name));
      }
    }
    QFuture<std::optional<QString>> f = resolveLogoAsset(c.dark, root);
    ASSERT_TRUE(f.isFinished());
    EXPECT_EQ(f.result(), c.want) << c.files.size() << (c.dark ? " dark" : " light");
  }
  // The app's own assets hold no logo yet.
  EXPECT_EQ(resolveLogoAsset(true).result(), std::nullopt);
}

TEST(CommonWidgetRules, TheInstallButtonsColoursFollowPointerAndHover) {
  int taps = 0;
  FixedWidthButton b("Install", [&] { ++taps; });
  const QColor blue = QColor::fromRgba(0xFF0071FF);
  struct Step {
    std::function<void()> act;
    QColor fill, border;
  } steps[] = {
      {[] {}, Qt::transparent, Qt::white},
      {[&] { b.hover(true); }, Qt::transparent, QColor::fromRgba(0xFF999999)},
      {[&] { b.pointerDown(); }, blue, blue},
      {[&] { b.pointerUp(); }, Qt::transparent, QColor::fromRgba(0xFF999999)},
      {[&] { b.pointerDown(); }, blue, blue},
      {[&] { b.tapCancelled(); }, Qt::transparent, QColor::fromRgba(0xFF999999)},
      {[&] { b.hover(false); }, Qt::transparent, Qt::white},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    steps[i].act();
    EXPECT_EQ(b.fill(), steps[i].fill) << i;
    EXPECT_EQ(b.border(), steps[i].border) << i;
  }
  EXPECT_EQ(taps, 0);
}

constexpr const char* kCommonWidgetsQml = R"(
import QtQuick
import Quillon.Core
Item {
  width: 700; height: 460
  property var button; property var turner; property var banner; property var powered; property var warning
  property alias buttonView: buttonView; property alias rotationView: rotationView
  property alias bannerView: bannerView; property alias poweredView: poweredView
  property alias warningView: warningView
  FixedWidthButton { id: buttonView; x: 10; y: 10; model: button }
  AnimatedRotation { id: rotationView; x: 200; y: 10; model: turner; Rectangle { width: 30; height: 30; color: "green" } }
  ErrorBanner { id: bannerView; x: 0; y: 80; width: 700; model: banner }
  PoweredBy { id: poweredView; x: 10; y: 150; model: powered }
  PresetPasswordWarning { id: warningView; x: 10; y: 200; width: 400; model: warning }
}
)";

// The widgets' page in a window over a recording core.
struct WidgetsPage {
  testing::RecordingCore core;
  std::unique_ptr<testing::TestWindow> t;
  std::unique_ptr<QObject> page;
  bool start() {
    t = std::make_unique<testing::TestWindow>();
    return t->show();
  }
  bool mount(const QVariantMap& models) {
    QQmlComponent c(&t->w->engine());
    c.setData(kCommonWidgetsQml, QUrl("qrc:/test/common_widgets.qml"));
    if (!c.isReady()) {
      ADD_FAILURE() << c.errorString().toStdString();
      return false;
    }
    page.reset(c.createWithInitialProperties(models));
    auto* item = qobject_cast<QQuickItem*>(page.get());
    if (!item) return false;
    item->setParentItem(t->view->contentItem()->childItems().at(0));
    return true;
  }
  bool mount(FixedWidthButton& button, AnimatedRotationWidget& turner, ErrorBanner& banner,
             PoweredBy& powered, PresetPasswordWarning& warning) {
    return mount({{"button", QVariant::fromValue<QObject*>(&button)},
                  {"turner", QVariant::fromValue<QObject*>(&turner)},
                  {"banner", QVariant::fromValue<QObject*>(&banner)},
                  {"powered", QVariant::fromValue<QObject*>(&powered)},
                  {"warning", QVariant::fromValue<QObject*>(&warning)}});
  }
  QQuickItem* view(const char* name) { return page->property(name).value<QQuickItem*>(); }
  void click(QQuickItem* item, QPointF at = {5, 5}) {
    QTest::mouseClick(t->view.get(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
    QCoreApplication::processEvents();
  }
  // The plain texts shown below `item`.
  QStringList texts(QQuickItem* item) {
    QStringList out;
    for (QQuickItem* i : testing::all_items(item))
      if ((i->inherits("QQuickText") || i->inherits("QQuickTextEdit")) && i->isVisible()) {
        EXPECT_EQ(i->property("textFormat").toInt(), int(Qt::PlainText));
        out << i->property("text").toString();
      }
    return out;
  }
  ~WidgetsPage() {
    page.reset();
    t.reset();
  }
};

TEST(CommonWidgetViews, ButtonsTurnBannerClosesAndThePoweredByLinkOpens) {
  WidgetsPage p;
  p.core.answers["mainGetBuildinOption:hide-powered-by-me"] = ui_abi::Value{std::string("")};
  int taps = 0, presses = 0, closes = 0;
  std::vector<bool> hovers;
  FixedWidthButton button("Install", [&] { ++taps; });
  AnimatedRotationWidget rotation([&] { ++presses; }, [&](bool in) { hovers.push_back(in); });
  auto error = std::make_shared<ObservableText>("<img src=\"http://127.0.0.1:9/x\"> refused");
  auto loading = std::make_shared<ObservableBool>(true);
  ErrorBanner banner([&] { ++closes; }, error, loading, [](const QString& s) { return s; });
  ASSERT_TRUE(p.start());
  PoweredBy powered(*p.t->w);
  PresetPasswordWarning warning(*p.t->w);
  ASSERT_TRUE(p.mount(button, rotation, banner, powered, warning));

  QQuickItem* b = p.view("buttonView");
  EXPECT_EQ(b->width(), 150);
  EXPECT_EQ(b->property("color").value<QColor>(), QColor(Qt::transparent));
  QTest::mousePress(p.t->view.get(), Qt::LeftButton, {}, b->mapToScene({20, 10}).toPoint());
  EXPECT_TRUE(button.pressed());
  EXPECT_EQ(b->property("color").value<QColor>(), QColor::fromRgba(0xFF0071FF));
  QTest::mouseRelease(p.t->view.get(), Qt::LeftButton, {}, b->mapToScene({20, 10}).toPoint());
  EXPECT_FALSE(button.pressed());
  EXPECT_EQ(taps, 1);

  QQuickItem* r = p.view("rotationView");
  p.click(r, {10, 10});
  p.click(r, {10, 10});
  EXPECT_EQ(rotation.turns(), 2);
  EXPECT_EQ(presses, 2);
  ASSERT_FALSE(hovers.empty());
  EXPECT_TRUE(hovers.front());

  QQuickItem* strip = p.view("bannerView");
  EXPECT_FALSE(strip->isVisible());  // loading
  loading->set(false);
  EXPECT_TRUE(strip->isVisible());
  EXPECT_TRUE(p.texts(strip).contains(error->value()));
  QQuickItem* close = nullptr;
  for (QQuickItem* i : testing::all_items(strip))
    if (i->objectName() == "close") close = i;
  ASSERT_NE(close, nullptr);
  p.click(close, {4, 6});
  EXPECT_EQ(closes, 1);
  error->set("");
  EXPECT_FALSE(strip->isVisible());

  QQuickItem* line = p.view("poweredView");
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(p.texts(line), QStringList{p.t->w->translate("powered_by_me")});
  p.click(line, {5, 9});
  ASSERT_EQ(p.t->services.urls.opened.size(), 1u);
  EXPECT_EQ(p.t->services.urls.opened[0], QUrl(PoweredBy::kSite));

  // The core's default answer: not preset, nothing shown.
  EXPECT_TRUE(process_until([&] { return warning.state() != "waiting"; }));
  EXPECT_EQ(warning.state(), "none");
  EXPECT_TRUE(p.texts(p.view("warningView")).isEmpty());
  p.page.reset();
}

TEST(CommonWidgetViews, TheWarningShowsItsBoxItsErrorOrNothing) {
  struct Case {
    const char* remove;
    std::optional<bool> preset;  // none: the call fails
    const char* state;
  } cases[] = {{"", true, "warning"}, {"N", true, "warning"}, {"Y", true, "none"},
               {"", false, "none"}, {"", std::nullopt, "error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.remove) + (c.preset ? (*c.preset ? " preset" : " own") : " fails"));
    WidgetsPage p;
    p.core.answers["mainGetBuildinOption:remove-preset-password-warning"] =
        ui_abi::Value{std::string(c.remove)};
    p.core.answers["mainGetBuildinOption:hide-powered-by-me"] = ui_abi::Value{std::string("Y")};
    if (c.preset) {
      p.core.answers["isPresetPassword"] = ui_abi::Value{*c.preset};
    } else {
      p.core.failures["isPresetPassword"] = "no identity";
    }
    ASSERT_TRUE(p.start());
    PresetPasswordWarning warning(*p.t->w);
    PoweredBy powered(*p.t->w);
    EXPECT_FALSE(powered.shown);
    FixedWidthButton button("Install", {});
    AnimatedRotationWidget rotation({}, {});
    ErrorBanner banner({}, std::make_shared<ObservableText>(), std::make_shared<ObservableBool>(),
                       [](const QString& s) { return s; });
    ASSERT_TRUE(p.mount(button, rotation, banner, powered, warning));
    QQuickItem* view = p.view("warningView");
    EXPECT_TRUE(process_until([&] { return warning.state() != "waiting"; }));
    EXPECT_EQ(warning.state(), c.state);
    EXPECT_FALSE(p.view("poweredView")->isVisible());
    const QStringList shown = p.texts(view);
    if (QString(c.state) == "warning") {
      EXPECT_EQ(shown, (QStringList{p.t->w->translate("Security Alert"),
                                    p.t->w->translate("preset_password_warning")}));
    } else if (QString(c.state) == "error") {
      ASSERT_EQ(shown.size(), 1);
      EXPECT_TRUE(shown[0].startsWith("Error: ")) << shown[0].toStdString();
      EXPECT_TRUE(shown[0].contains("no identity"));
    } else {
      EXPECT_TRUE(shown.isEmpty());
    }
    p.page.reset();
  }
}

}  // namespace
}  // namespace ui_core
