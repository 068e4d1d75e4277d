// A session tab's label over the peer's records: the connection icon and its tooltip with
// the fingerprint, the link badge, the unread count, which presses open the tab's menu,
// and on a display the row as drawn and pressed (with QUILLON_UI_SCREENSHOTS set, the
// icons and badge colours in tabs/).
#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "recording_core.hpp"
#include "remote_items.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core_testing.hpp"
#include "ui_core/state_global.hpp"
#include "ui_core/tabs.hpp"
#include "ui_remote/link_stats_badge.hpp"
#include "ui_remote/relative_mouse_mode_hint.hpp"
#include "ui_remote/tab_label_model.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

QString chars(int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += QChar(u'A' + i % 26);
  return s;
}

TEST(FingerprintLines, LinesOfFortyNoneDropped) {
  EXPECT_EQ(fingerprintLines(""), QStringList());
  EXPECT_EQ(fingerprintLines(chars(40)), QStringList{chars(40)});
  EXPECT_EQ(fingerprintLines(chars(41)), (QStringList{chars(40), chars(41).mid(40)}));
  EXPECT_EQ(fingerprintLines(chars(81)), (QStringList{chars(40), chars(80).mid(40), chars(81).mid(80)}));
  EXPECT_EQ(fingerprintLines(chars(81)).join(""), chars(81));
}

TEST(ConnectionToolTip, ConnectionTextThenFingerprint) {
  const ui_core::Translator tr = [](const QString& k) { return k == "Fingerprint" ? QStringLiteral("指纹") : k; };
  struct Case {
    const char *secure, *direct, *stream;
    QString fingerprint, want;
  };
  const Case cases[] = {
      {"secure", "_relay", "Relay", "ab:cd", "Relayed and encrypted connection (TCP)\n指纹:\nab:cd"},
      {"secure", "", "UDP", "", "Direct and encrypted connection (UDP)\n指纹:\nN/A"},
      {"insecure", "", "", "x", "Direct and unencrypted connection\n指纹:\nx"},
      {"insecure", "_relay", "TCP", chars(40), "Relayed and unencrypted connection (TCP)\n指纹:\n" + chars(40)},
      {"secure", "", "", chars(41), "Direct and encrypted connection\n指纹:\n" + chars(40) + "\n" + chars(41).mid(40)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(connectionToolTip(c.secure, c.direct, c.stream, c.fingerprint, tr), c.want) << c.want.toStdString();
}

TEST(OpensTabMenu, TheMouseSecondaryButtonAloneOnceThePeerIsKnown) {
  const Qt::MouseButtons right = Qt::RightButton;
  for (PointerKind kind : {PointerKind::mouse, PointerKind::touch, PointerKind::pen})
    for (Qt::MouseButtons b : {Qt::MouseButtons(Qt::LeftButton), right, Qt::RightButton | Qt::LeftButton,
                               Qt::MouseButtons(Qt::MiddleButton), Qt::MouseButtons()})
      for (bool arrived : {false, true})
        EXPECT_EQ(opensTabMenu(kind, b, arrived), kind == PointerKind::mouse && b == right && arrived)
            << static_cast<int>(kind) << " " << b.toInt() << " " << arrived;
}

struct LabelWindow {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  bool arrived = false;
  std::vector<QPointF> opened;
  explicit LabelWindow(bool product = false, bool dark = false) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = Value{std::string(dark ? "dark" : "light")};
    core.answers["mainGetCommonSync:vqk-connected-peers"] = Value{std::string(R"({"p": 75, "q": 4000})")};
    core.answers["translate:rel-mouse-exit-{Cmd+G}-tip"] = Value{std::string("Press Cmd+G to exit relative mouse mode.")};
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
  }
  ui_core::StateRegistry& reg() { return t->w->registry(); }
  std::unique_ptr<TabLabelModel> label(const QString& key = "p", bool badge = true) {
    ui_core::initSharedStates(reg(), key);
    TabLabelModel::Options o;
    o.linkBadge = badge;
    o.peerInfoArrived = [this] { return arrived; };
    o.openMenu = [this](QPointF at) { opened.push_back(at); };
    return std::make_unique<TabLabelModel>(*t->w, key, std::move(o));
  }
  std::shared_ptr<ui_core::ConnectionType> type(const QString& key = "p") {
    return *ui_core::ConnectionTypeState::find(reg(), key);
  }
  void connect(const QString& key, bool secure, bool direct, const QString& stream) {
    type(key)->setSecure(secure);
    type(key)->setDirect(direct);
    type(key)->setStreamType(stream);
  }
};

TEST(TabLabelModel, NothingButIconAndLabelUntilTheConnectionIsReported) {
  LabelWindow w;
  auto label = w.label();
  w.arrived = true;
  (*ui_core::UnreadChatCountState.find(w.reg(), "p"))->set(3);
  EXPECT_FALSE(label->valid());
  EXPECT_TRUE(label->connectionIcon().isEmpty());
  EXPECT_TRUE(label->toolTip().isEmpty());
  EXPECT_EQ(label->linkBadge(), nullptr);
  EXPECT_EQ(label->unreadCount(), 0);
  EXPECT_FALSE(label->press(PointerKind::mouse, Qt::RightButton, {4, 5}));
  // Two of three reported is still not reported.
  w.type()->setSecure(true);
  w.type()->setDirect(false);
  EXPECT_FALSE(label->valid());
  EXPECT_EQ(label->linkBadge(), nullptr);
  EXPECT_TRUE(w.opened.empty());
}

TEST(TabLabelModel, FollowsTheRecordsOnceReported) {
  LabelWindow w;
  auto label = w.label();
  int told = 0;
  QObject::connect(label.get(), &TabLabelModel::changed, [&] { ++told; });
  w.connect("p", true, false, "Relay");
  ASSERT_TRUE(label->valid());
  EXPECT_EQ(label->connectionIcon(), QUrl("qrc:/assets/secure_relay.svg"));
  EXPECT_EQ(label->toolTip(), "Relayed and encrypted connection (TCP)\nFingerprint:\nN/A");
  ASSERT_NE(label->linkBadge(), nullptr);
  EXPECT_EQ(label->linkBadge()->text(), "Relay");

  // Each record's change rebuilds the row.
  int before = told;
  (*ui_core::FingerprintState.find(w.reg(), "p"))->set(chars(41));
  EXPECT_GT(told, before);
  EXPECT_EQ(label->toolTip(), "Relayed and encrypted connection (TCP)\nFingerprint:\n" + chars(40) + "\n" +
                                  chars(41).mid(40));
  before = told;
  (*ui_core::UnreadChatCountState.find(w.reg(), "p"))->set(2);
  EXPECT_GT(told, before);
  EXPECT_EQ(label->unreadCount(), 2);
  before = told;
  w.type()->setSecure(false);
  w.type()->setDirect(true);
  w.type()->setStreamType("UDP");
  EXPECT_GT(told, before);
  EXPECT_EQ(label->connectionIcon(), QUrl("qrc:/assets/insecure.svg"));
  EXPECT_EQ(label->linkBadge()->text(), "UDP");
  ui_core::LinkStatsState::find(w.reg(), "p")->delay.set("12");
  EXPECT_EQ(label->linkBadge()->text(), "UDP 12ms");
  w.clock.advance(0);
  EXPECT_EQ(label->linkBadge()->connectedTime(), "00:01:15");
  // Each of the four pictures is there to be drawn.
  for (const char* icon : {"secure", "insecure", "secure_relay", "insecure_relay"})
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/assets/%1.svg").arg(icon))) << icon;
}

TEST(TabLabelModel, AViewCameraLabelHasNoLinkBadge) {
  LabelWindow w;
  auto label = w.label("p", false);
  w.connect("p", true, true, "UDP");
  EXPECT_TRUE(label->valid());
  EXPECT_EQ(label->linkBadge(), nullptr);
  EXPECT_FALSE(label->toolTip().isEmpty());
}

TEST(TabLabelModel, TheMenuOpensOnASecondaryMousePressOnceThePeerIsKnown) {
  LabelWindow w;
  auto label = w.label();
  w.connect("p", true, true, "UDP");
  EXPECT_FALSE(label->press(PointerKind::mouse, Qt::RightButton, {1, 2}));  // before peer info
  w.arrived = true;
  EXPECT_FALSE(label->press(PointerKind::mouse, Qt::LeftButton, {1, 2}));
  EXPECT_FALSE(label->press(PointerKind::touch, Qt::RightButton, {1, 2}));
  EXPECT_FALSE(label->press(PointerKind::pen, Qt::RightButton, {1, 2}));
  EXPECT_TRUE(label->press(PointerKind::mouse, Qt::RightButton, {30, 12}));
  ASSERT_EQ(w.opened.size(), 1u);
  EXPECT_EQ(w.opened[0], QPointF(30, 12));
  // From the view, by device type.
  EXPECT_FALSE(label->pointerPress(int(QInputDevice::DeviceType::TouchScreen), Qt::RightButton, {1, 1}));
  EXPECT_FALSE(label->pointerPress(int(QInputDevice::DeviceType::Stylus), Qt::RightButton, {1, 1}));
  EXPECT_TRUE(label->pointerPress(int(QInputDevice::DeviceType::Mouse), Qt::RightButton, {2, 2}));
  EXPECT_EQ(w.opened.size(), 2u);
}

constexpr const char* kLabelsRoot = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
import Quillon.Remote
Window {
  width: 720; height: 210; visible: true
  color: UiCore.theme.background
  property var models: []
  property var hint: null
  // The bar's badge while the selected session has the pointer locked.
  RelativeMouseModeHint { objectName: "hint"; model: hint; x: parent.width - width - 12; y: 10 }
  Column {
    x: 12; y: 10; spacing: 8
    Repeater {
      model: models
      TabLabel { model: modelData; label: "Peer " + modelData.key; objectName: "row" + index }
    }
    // The four pictures large, for a person.
    Row {
      spacing: 12
      Repeater {
        model: ["secure", "insecure", "secure_relay", "insecure_relay"]
        Image { source: "qrc:/assets/" + modelData + ".svg"; width: 48; height: 48; sourceSize: Qt.size(96, 96) }
      }
    }
  }
}
)";

struct TabLook {
  bool product, dark;
};

struct TabShots : ::testing::TestWithParam<TabLook> {};

bool colourNear(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// Whether some pixel of the grab inside `item` is near `colour`.
bool holds(const QImage& grab, QQuickItem* item, QColor colour, qreal dpr) {
  const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  for (int y = int(r.top() * dpr); y < int(r.bottom() * dpr); ++y)
    for (int x = int(r.left() * dpr); x < int(r.right() * dpr); ++x)
      if (colourNear(grab.pixelColor(x, y), colour)) return true;
  return false;
}

TEST_P(TabShots, ConnectionIconsAndLinkBadgeColours) {
  const TabLook l = GetParam();
  LabelWindow w(l.product, l.dark);
  register_remote_module();
  struct Row {
    const char* key;
    bool secure, direct;
    const char* stream;
    const char* delay;
    bool fec;
    RttColour colour;
  };
  const Row rows[] = {
      {"p", true, true, "UDP", "12", false, RttColour::green},
      {"q", false, true, "UDP", "45", false, RttColour::orange},
      {"r", true, false, "Relay", "140", false, RttColour::red},
      {"s", false, false, "TCP", "n/a", true, RttColour::grey},
  };
  std::vector<std::unique_ptr<TabLabelModel>> labels;
  QVariantList list;
  for (const Row& r : rows) {
    labels.push_back(w.label(r.key));
    w.connect(r.key, r.secure, r.direct, r.stream);
    ui_core::LinkStatsState::find(w.reg(), r.key)->delay.set(r.delay);
    ui_core::LinkStatsState::find(w.reg(), r.key)->fec.set(r.fec);
    list << QVariant::fromValue<QObject*>(labels.back().get());
  }
  (*ui_core::UnreadChatCountState.find(w.reg(), "q"))->set(4);
  w.clock.advance(0);
  ui_core::DesktopTabController tabs(ui_core::DesktopTabType::remoteScreen, w.clock);
  QObject remotePage;
  ui_core::TabInfo tab;
  tab.key = "p";
  tab.page = &remotePage;
  tabs.add(tab);
  w.t->w->state().setRelativeMouseMode("p", true);
  RelativeMouseModeHint hint(*w.t->w, tabs, [](const ui_core::TabInfo&) { return true; });
  ASSERT_TRUE(w.t->show(kLabelsRoot));
  w.t->view->setProperty("hint", QVariant::fromValue<QObject*>(&hint));
  w.t->view->setProperty("models", list);
  const qreal dpr = w.t->view->effectiveDevicePixelRatio();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    auto* row = ui_core::testing::shown_item(w.t->view.get(), QStringLiteral("row%1").arg(i));
    ASSERT_TRUE(row) << i;
    QQuickItem* text = nullptr;
    QQuickItem* icon = nullptr;
    ASSERT_TRUE(process_until([&] {
      text = row->findChild<QQuickItem*>("linkStatsText");
      icon = row->findChild<QQuickItem*>("connectionIcon");
      return text && icon && icon->property("status").toInt() == 1 && text->width() > 0;
    })) << i;
    EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), LinkStatsBadge::kFontSize);
    EXPECT_EQ(icon->width(), 18);
    const QImage grab = w.t->view->grabWindow();
    EXPECT_TRUE(holds(grab, text, rttColourValue(rows[i].colour), dpr)) << i;
    // Encrypted locks are green, the others orange.
    EXPECT_TRUE(holds(grab, icon, rows[i].secure ? QColor(0x34, 0xC7, 0x59) : QColor(0xFF, 0x95, 0x00), dpr)) << i;
    // Relayed ones carry the blue relay mark.
    EXPECT_EQ(holds(grab, icon, QColor(0x0A, 0x84, 0xFF), dpr), !rows[i].direct) << i;
  }
  auto* unread = ui_core::testing::shown_item(w.t->view.get(), "row1")->findChild<QQuickItem*>("tabUnread");
  ASSERT_TRUE(unread);
  EXPECT_TRUE(unread->isVisible());
  auto* hintItem = ui_core::testing::shown_item(w.t->view.get(), "hint");
  ASSERT_TRUE(hintItem);
  EXPECT_TRUE(hintItem->isVisible());
  ui_core::testing::save_screenshot(
      w.t->view.get(), QStringLiteral("tabs/labels-%1-%2").arg(l.product ? "product" : "classic", l.dark ? "dark" : "light"));
}

INSTANTIATE_TEST_SUITE_P(Looks, TabShots,
                         ::testing::Values(TabLook{false, false}, TabLook{false, true}, TabLook{true, false}, TabLook{true, true}),
                         [](const ::testing::TestParamInfo<TabLook>& i) {
                           return std::string(i.param.product ? "Product" : "Classic") + (i.param.dark ? "Dark" : "Light");
                         });

TEST(TabLabelOnDisplay, ARightClickOpensTheMenuALeftClickOrATouchDoesNot) {
  LabelWindow w;
  register_remote_module();
  auto label = w.label();
  w.connect("p", true, true, "UDP");
  w.arrived = true;
  ASSERT_TRUE(w.t->show(kLabelsRoot));
  w.t->view->setProperty("models", QVariantList{QVariant::fromValue<QObject*>(label.get())});
  QQuickItem* row = nullptr;
  ASSERT_TRUE(process_until([&] { return (row = ui_core::testing::shown_item(w.t->view.get(), "row0")) && row->width() > 0; }));
  const QPoint at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
  QTest::mouseClick(w.t->view.get(), Qt::LeftButton, {}, at);
  QTest::mouseClick(w.t->view.get(), Qt::MiddleButton, {}, at);
  std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
  QTest::touchEvent(w.t->view.get(), touch.get()).press(0, at);
  QTest::touchEvent(w.t->view.get(), touch.get()).release(0, at);
  process_until([] { return false; }, std::chrono::seconds(0));
  EXPECT_TRUE(w.opened.empty());
  QTest::mouseClick(w.t->view.get(), Qt::RightButton, {}, at);
  ASSERT_EQ(w.opened.size(), 1u);
  EXPECT_EQ(w.opened[0], QPointF(at));

  // The connection's tooltip, over the icon, is plain text: the fingerprint is the peer's.
  (*ui_core::FingerprintState.find(w.reg(), "p"))->set("<b>ab</b>:cd");
  auto* icon = row->findChild<QQuickItem*>("connectionIcon");
  ASSERT_TRUE(icon);
  QTest::mouseMove(w.t->view.get(), icon->mapToScene(QPointF(9, 9)).toPoint());
  QObject* tip = nullptr;
  ASSERT_TRUE(process_until([&] {
    tip = icon->findChild<QObject*>("connectionToolTip");
    return tip && tip->property("opened").toBool();
  }, std::chrono::seconds(5)));
  auto* text = qvariant_cast<QQuickItem*>(tip->property("contentItem"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(text->property("text").toString(), "Direct and encrypted connection (UDP)\nFingerprint:\n<b>ab</b>:cd");
  ASSERT_TRUE(process_until([&] { return text->isVisible() && text->width() > 100; }, std::chrono::seconds(5)));
  ui_core::testing::save_screenshot(w.t->view.get(), "tabs/connection-tooltip-classic-light");
}

}  // namespace
}  // namespace ui_remote
