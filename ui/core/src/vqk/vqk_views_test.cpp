// The product controls' views offscreen: outside text shown as written and never fetched,
// the settings rows and groups, the tiles and the disclosure; with QUILLON_UI_SCREENSHOTS
// set, shots of every control and panel under "shell/".
#include <gtest/gtest.h>
#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "api_server/api_server.hpp"
#include "recording_core.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/vqk.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

using testing::process_until;

// The page is both the parent of each test's items and the backdrop of the dialog host. The alias
// makes it readable from C++, where open() looks it up as a property of the window.
constexpr const char* kVqkRootQml = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
Window {
  width: 900; height: 660; visible: true
  color: UiCore.theme.vqk.pageBg
  property alias page: page
  Item { id: page; objectName: "page"; anchors.fill: parent }
  DialogHost { objectName: "host"; backdrop: page }
}
)";

// Loads one QML document into a real window and offers lookups, mouse input and frame waits on it.
// The core is declared first, so it outlives the window and the items that may ask it.
struct VqkRig {
  testing::RecordingCore core;
  std::unique_ptr<testing::TestWindow> t;
  std::unique_ptr<QObject> root;
  // The look and the theme are answered before the window is created, since they may be read while
  // it starts. An empty classic option means the product look, Y the classic one. A false return
  // has already reported its QML error, if there was one, so callers only need to assert.
  bool open(const char* qml, bool dark, const QVariantMap& props = {}, bool product = true) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    t = std::make_unique<testing::TestWindow>();
    if (!t->show(kVqkRootQml)) return false;
    QQmlComponent c(&t->w->engine());
    c.setData(qml, QUrl("qrc:/test/vqk.qml"));
    // A syntax error or an unknown type shows here, before creation; the check of root below
    // catches what fails while the objects are being made.
    if (!c.isReady()) {
      ADD_FAILURE() << c.errorString().toStdString();
      return false;
    }
    // Initial properties are set before creation completes, so bindings such as text: bad do not
    // first settle on the empty default.
    root.reset(c.createWithInitialProperties(props));
    if (!root) {
      ADD_FAILURE() << c.errorString().toStdString();
      return false;
    }
    // The component's root has no visual parent of its own. Under the page it is drawn, gets mouse
    // events and can fill its parent through anchors.
    qobject_cast<QQuickItem*>(root.get())->setParentItem(t->view->property("page").value<QQuickItem*>());
    return true;
  }
  // The items must go while the window's engine, which created them, still exists.
  ~VqkRig() {
    root.reset();
    t.reset();
  }
  // Gives the first match in the window's visual tree, or null. A name used more than once needs
  // within() instead.
  QQuickItem* find(const QString& name) {
    for (QQuickItem* i : testing::all_items(t->view->contentItem()))
      if (i->objectName() == name) return i;
    return nullptr;
  }
  // Parts such as rowLine or tileBody carry the same name in each row or tile, so the search is
  // limited to the items of one outer element. Null means that either the outer element or the
  // part was not found.
  QQuickItem* within(const QString& outer, const QString& name) {
    QQuickItem* o = find(outer);
    if (!o) return nullptr;
    for (QQuickItem* i : testing::all_items(o))
      if (i->objectName() == name) return i;
    return nullptr;
  }
  // The middle in the item's own coordinates, mapped to the scene: an item of 128 by 64 placed at
  // (20, 10) gives (84, 42). The item must be laid out first, or its size is still zero and this
  // is its corner.
  QPoint centre(QQuickItem* i) { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint(); }
  // The event goes to the window, not to the item, so normal hit testing decides who gets it:
  // whatever lies on top at the item's centre.
  void click(QQuickItem* i) { QTest::mouseClick(t->view.get(), Qt::LeftButton, {}, centre(i)); }
  // Waits for n drawn frames one after the other. Each round asks for an update, because an
  // unchanged scene draws no frame by itself, and drops its connection before the captured flag
  // goes out of scope.
  void frames(int n) {
    for (int f = 0; f < n; ++f) {
      bool swapped = false;
      auto conn = QObject::connect(t->view.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
      t->view->update();
      process_until([&] { return swapped; });
      QObject::disconnect(conn);
    }
  }
  // Does nothing unless the directory is set, so normal runs pay no cost. shoot("files", true)
  // writes shell/controls-files-dark.png below that directory.
  void shoot(const QString& name, bool dark) {
    const QByteArray dir = qgetenv("QUILLON_UI_SCREENSHOTS");
    if (dir.isEmpty()) return;
    const QString at = QString::fromLocal8Bit(dir) + "/shell";
    QDir().mkpath(at);
    // Changes made just before the call need to be drawn, or the picture would show the state
    // before them.
    frames(2);
    t->view->grabWindow().save(at + "/controls-" + name + (dark ? "-dark.png" : "-light.png"));
  }
};

// Each control that takes text from outside gets the same string through the property bad. The
// image at the far edge uses probe, a fetch that is meant to happen and gives the test a point in
// time to measure from.
constexpr const char* kOutsideTextQml = R"(
import QtQuick
import Quillon.Core
Item {
  anchors.fill: parent
  property string bad; property string probe
  Column {
    x: 20; y: 20; spacing: 8
    VqkHover { objectName: "chip"; toolTip: bad; hasAction: true
      VqkPillButton { text: bad; hasAction: true } }
    VqkPushButton { text: bad }
    VqkRuleTag { text: bad; met: true }
    VqkCCTile { width: 200; label: bad; value: bad; on: true }
    VqkCCDisclosure { width: 300; title: bad; value: bad }
    VqkCCSection { title: bad; Item { width: 1; height: 1 } }
  }
  VqkGroup { y: 300; width: 500; caption: bad
    VqkRow { leading: VqkLabel { text: bad } } }
  VqkMenu { objectName: "menu"; x: 560; y: 20; visible: false
    VqkMenuItem { text: bad; checkedState: true } }
  Image { objectName: "probe"; x: 880; source: probe }
}
)";

// The string is markup with an image on a local server, so a label that read it as rich text would
// betray itself twice: by a request and by its text format.
TEST(VqkViews, OutsideTextShowsAsWrittenAndFetchesNothing) {
  // Atomic, so that the count holds whichever thread the server runs the handler on.
  std::atomic<int> asked_x{0};
  // Everything is answered with 404. The test needs requests to arrive, not images to load.
  quillon_testing::ApiServer http([&](const quillon_testing::ApiRequest& r) {
    if (r.target == "/x") ++asked_x;
    return quillon_testing::ApiReply{404, "", {}};
  });
  const QString base = QString::fromStdString(http.url()) + "/";
  // The %1 becomes the server's base address, which ends in a slash, so fetching the image would
  // ask for the target /x that the handler counts.
  const QString bad = QStringLiteral("<img src=\"%1x\"> <b>ann</b>").arg(base);
  VqkRig r;
  ASSERT_TRUE(r.open(kOutsideTextQml, false, {{"bad", bad}, {"probe", base + "probe.png"}}));
  // The chip's tool tip opens after its hover delay.
  QQuickItem* chip = r.find("chip");
  ASSERT_TRUE(chip);
  // A hover is enough for the tool tip; no click is sent, since the chip's action plays no part
  // here.
  QTest::mouseMove(r.t->view.get(), r.centre(chip));
  QQuickItem* tip = nullptr;
  // The lookup is repeated on each pass, because the tip's items may not be in the window's tree
  // until it opens. The pointer is kept for the checks below.
  ASSERT_TRUE(process_until([&] { return (tip = r.find("toolTipFace")) && tip->isVisible(); },
                            std::chrono::seconds(5)));
  // Its text, as written; then the menu opens, and the tip gives way to it.
  int tip_texts = 0;
  // Starts one level above the face, so the text is found whether it lies inside the face or
  // beside it.
  for (QQuickItem* i : testing::all_items(tip->parentItem()))
    if (i->inherits("QQuickText") && i->property("text").toString() == bad) {
      EXPECT_EQ(i->property("textFormat").toInt(), Qt::PlainText);
      ++tip_texts;
    }
  // Exactly one: zero would mean that the tip altered the string or showed nothing.
  EXPECT_EQ(tip_texts, 1);
  // Searched among the QObject children instead of with find(), which sees only items in the
  // window's visual tree.
  QObject* menu = r.root->findChild<QObject*>(QStringLiteral("menu"));
  ASSERT_TRUE(menu);
  menu->setProperty("visible", true);
  ASSERT_TRUE(process_until([&] { return menu->property("opened").toBool(); }));
  // Either the face or the item around it may be the one that is hidden; both count as gone.
  EXPECT_TRUE(process_until([&] { return !tip->isVisible() || !tip->parentItem()->isVisible(); })) << "the tip gave way";
  // The image loads on the same engine as a rich text's <img> would; once its request is
  // in and two more frames are drawn, a fetch of a label's image would have come too.
  ASSERT_TRUE(process_until(
      [&] {
        // Reads the server's own list of requests, since the handler counts nothing but /x.
        for (const auto& q : http.requests())
          if (q.target == "/probe.png") return true;
        return false;
      },
      std::chrono::seconds(5)));
  r.frames(2);
  EXPECT_EQ(asked_x.load(), 0);
  // The probe must be the sole request, which also rules out a fetch of any target other than /x.
  EXPECT_EQ(http.requests().size(), 1u);
  // Hidden texts are left out, so the closed tool tip does not add to the number. The menu stays
  // open to the end because its item is one of those expected.
  int shown = 0;
  for (QQuickItem* i : testing::all_items(r.t->view->contentItem()))
    if (i->inherits("QQuickText") && i->isVisible() && i->property("text").toString() == bad) {
      EXPECT_EQ(i->property("textFormat").toInt(), Qt::PlainText);
      ++shown;
    }
  // Chip, push button, rule, tile label and value, disclosure title and value, section,
  // caption, row, menu item.
  EXPECT_GE(shown, 11);
}

// One group holds each kind of child it has to deal with: rows, explicit wraps, plain items, a
// marked row and check rows. Two of the elements have nothing visible in them. The counters on the
// root record which taps got through.
constexpr const char* kSettingsQml = R"(
import QtQuick
import Quillon.Core
Item {
  anchors.fill: parent
  property int picks: 0
  property int rowTaps: 0
  VqkGroup { objectName: "group"; width: 600; caption: "Wi-Fi"
    VqkRow { objectName: "first"; hasAction: true; onTapped: rowTaps++
      leading: VqkLabel { text: "Low latency" }
      trailing: VqkSwitch { value: true } }
    VqkRowWrap { objectName: "hiddenWrap"; Item { visible: false; implicitHeight: 30 } }
    VqkRowWrap { objectName: "nestWrap"
      VqkRow { objectName: "nested"; leading: VqkLabel { text: "Nested" } } }
    Rectangle { objectName: "bare"; implicitWidth: 100; implicitHeight: 20; color: "red" }
    Item { objectName: "bareHidden"; visible: false; implicitHeight: 30 }
    VqkRowMarker { objectName: "marker"; VqkRow { objectName: "marked"; leading: VqkLabel { text: "Marked" } } }
    VqkCheckRow { objectName: "offCheck"; label: "No action"; selected: true; onTapped: picks++ }
    VqkCheckRow { objectName: "onCheck"; label: "Pick me"; hasAction: true; onTapped: picks++ }
  }
}
)";

// Covers how a group treats its children: what gets a height, what gets a line, what is wrapped
// and in which order, and then which rows react to taps.
TEST(VqkViews, GroupsHideEmptyElementsAndNestedRowsDropTheirPadding) {
  VqkRig r;
  ASSERT_TRUE(r.open(kSettingsQml, false));
  QQuickItem* hidden = r.find("hiddenWrap");
  QQuickItem* nested = r.find("nested");
  QQuickItem* first = r.find("first");
  ASSERT_TRUE(hidden && nested && first);
  // Sizes mean nothing before the first layout, and a zero height expected further down would pass
  // for the wrong reason.
  ASSERT_TRUE(process_until([&] { return first->height() > 0; }));
  // The wrap's child is invisible, so its implicit height of 30 must not count, and no line may be
  // left behind where the wrap collapsed.
  EXPECT_EQ(hidden->height(), 0);
  EXPECT_FALSE(r.within("hiddenWrap", "rowLine")->isVisible());
  // The wrap around it already brings the padding. Nested, the row is 32 high and not 44, with no
  // horizontal padding and no line of its own; otherwise both would appear twice.
  EXPECT_EQ(nested->height(), 32);
  EXPECT_EQ(nested->property("metrics").toMap().value("padH").toDouble(), 0);
  EXPECT_FALSE(r.within("nested", "rowLine")->isVisible());
  EXPECT_EQ(first->height(), 44);
  // Elements that are not rows are wrapped, in their place; a marked row is not.
  QQuickItem* bare = r.find("bare");
  ASSERT_TRUE(bare);
  // Two levels up: the item's parent is a holder inside the wrap, and the holder's parent is the
  // wrap itself.
  QQuickItem* bare_wrap = bare->parentItem()->parentItem();
  EXPECT_TRUE(bare_wrap->property("vqkInRowWrap").toBool());
  EXPECT_EQ(bare_wrap->height(), 44);
  // It shows inside its wrap, centred, wherever the group's column had placed it.
  EXPECT_EQ(bare->mapToItem(bare_wrap, QPointF(0, 0)), QPointF(16, 12));
  // The wrap made for a hidden item collapses just like one written out in the document.
  EXPECT_EQ(r.find("bareHidden")->parentItem()->parentItem()->height(), 0);
  EXPECT_EQ(r.find("marked")->height(), 44);
  EXPECT_TRUE(r.within("marked", "rowLine")->isVisible());
  QList<QString> order;
  // An unnamed child that has children is taken for a wrap the group made, and is named after the
  // first item in its holder, as in wrap:bare. If the holder is empty, value() falls back to the
  // child itself and the name stays empty, so the comparison fails instead of crashing.
  for (QQuickItem* c : r.find("first")->parentItem()->childItems())
    order << (c->objectName().isEmpty() && !c->childItems().isEmpty()
                  ? "wrap:" + c->childItems()[0]->childItems().value(0, c)->objectName()
                  : c->objectName());
  EXPECT_EQ(order, (QList<QString>{"first", "hiddenWrap", "nestWrap", "wrap:bare", "wrap:bareHidden", "marker",
                                   "offCheck", "onCheck"}));
  // The first row's line lies under the card's edge, outside its clip.
  QQuickItem* card = r.find("groupCard");
  QQuickItem* line = r.within("first", "rowLine");
  // Compares the line's bottom edge with the card's top edge in scene coordinates. The small
  // tolerance lets the two meet exactly.
  EXPECT_LT(line->mapToScene(QPointF(0, line->height())).y(), card->mapToScene(QPointF(0, 0)).y() + 1e-6);
  // Without an action a check row is 45 % and ignores taps even when selected.
  QQuickItem* off = r.find("offCheck");
  EXPECT_NEAR(off->opacity(), 0.45, 1e-6);
  // The tap on the first row is sent last and is the one waited for; by then the two check rows
  // have had theirs. One pick in total means that onCheck reported and offCheck did not.
  r.click(off);
  r.click(r.find("onCheck"));
  r.click(first);
  ASSERT_TRUE(process_until([&] { return r.root->property("rowTaps").toInt() == 1; }));
  EXPECT_EQ(r.root->property("picks").toInt(), 1);
}

// Two tiles differ only in having an action, so what one does and the other does not comes from
// that alone. The third fills up the row of three columns.
constexpr const char* kTilesQml = R"(
import QtQuick
import Quillon.Core
Item {
  anchors.fill: parent
  property int taps: 0
  VqkCCGrid { objectName: "grid"; width: 400; columns: 3
    VqkCCTile { objectName: "live"; height: 64; label: "Live"; hasAction: true; onTapped: taps++ }
    VqkCCTile { objectName: "still"; height: 64; label: "Still" }
    VqkCCTile { height: 64; label: "Third" } }
  VqkCCDisclosure { objectName: "disc"; y: 100; width: 300; title: "Resolution"; value: "1920 × 1080"
    Rectangle { objectName: "discChild"; width: 300; height: 40 } }
}
)";

// Follows one tile through press, release and ripple, then sends the same input to a tile without
// an action, and last opens the disclosure.
TEST(VqkViews, TilesPressAndRippleOnlyWithAnActionAndTheDisclosureOpens) {
  VqkRig r;
  ASSERT_TRUE(r.open(kTilesQml, false));
  QQuickItem* live = r.find("live");
  QQuickItem* still = r.find("still");
  ASSERT_TRUE(live && still);
  ASSERT_TRUE(process_until([&] { return live->width() > 0; }));
  // Three columns have two gaps between them, which take 16 of the 400.
  EXPECT_EQ(live->width(), 128);  // (400 - 16) / 3
  // The button is held down and not clicked, so the press animation can reach its end at 1; a
  // quick release could turn it back earlier.
  QTest::mousePress(r.t->view.get(), Qt::LeftButton, {}, r.centre(live));
  ASSERT_TRUE(process_until([&] { return live->property("press").toDouble() >= 1; }, std::chrono::seconds(5)));
  // At full press the body has shrunk to 94 % of its size.
  EXPECT_NEAR(r.within("live", "tileBody")->scale(), 0.94, 1e-6);
  QTest::mouseRelease(r.t->view.get(), Qt::LeftButton, {}, r.centre(live));
  ASSERT_TRUE(process_until([&] { return r.root->property("taps").toInt() == 1; }));
  // Both conditions are needed: the value alone could read 0 while the release is still marked as
  // running, and the scale is then compared with exactly 1.
  ASSERT_TRUE(process_until([&] { return live->property("press").toDouble() == 0 && !live->property("releasing").toBool(); },
                            std::chrono::seconds(5)));
  EXPECT_EQ(r.within("live", "tileBody")->scale(), 1);
  // The ripple started at the press and runs to its end.
  ASSERT_TRUE(process_until([&] { return live->property("ripple").toDouble() >= 1; }, std::chrono::seconds(5)));
  // Without an action: neither press nor ripple, hover still reaches the fill.
  const QColor rest = r.within("still", "tileFace")->property("color").value<QColor>();
  QTest::mouseMove(r.t->view.get(), r.centre(still));
  ASSERT_TRUE(process_until([&] { return r.within("still", "tileFace")->property("color").value<QColor>() != rest; },
                            std::chrono::seconds(5)));
  QTest::mouseClick(r.t->view.get(), Qt::LeftButton, {}, r.centre(still));
  // Nothing is expected to happen, so there is no state to wait for. Two drawn frames give an
  // animation that did start the time to show in the values.
  r.frames(2);
  EXPECT_EQ(still->property("press").toDouble(), 0);
  EXPECT_EQ(r.within("still", "tileBody")->scale(), 1);
  // A ripple that is over rests at 1. One that had just begun would read less, so 1 here means
  // that none was started.
  EXPECT_EQ(still->property("ripple").toDouble(), 1);
  EXPECT_EQ(r.root->property("taps").toInt(), 1);
  // The disclosure opens to its child, 8 under the header.
  QQuickItem* disc = r.find("disc");
  // Closed, it is as high as its header; the child's 40 do not count yet.
  EXPECT_EQ(disc->height(), 44);
  r.click(r.find("disclosureHeader"));
  // Waits for the end of the opening: 44 for the header, 8 for the gap and 40 for the child make
  // 92.
  ASSERT_TRUE(process_until([&] { return disc->height() == 44 + 8 + 40; }, std::chrono::seconds(5)));
  EXPECT_EQ(r.find("disclosureChevron")->rotation(), 90);
}

// Each mark adds an entry to one shared log, so the test can check the order as well as the
// content. The list is replaced through concat, since a push into the existing array would not
// signal a change.
constexpr const char* kMarksQml = R"(
import QtQuick
import Quillon.Core
Column {
  property var log: []
  VqkCheckbox { objectName: "box"; value: false; onChangedTo: (v) => log = log.concat(["box:" + v]) }
  VqkRadio { objectName: "radio"; own: "b"; groupValue: "a"; onPicked: (v) => log = log.concat(["radio:" + v]) }
  VqkCheckbox { objectName: "still"; value: true; interactive: false; onChangedTo: log = log.concat(["still"]) }
}
)";

// Runs the same clicks in both looks and expects the same log, so the look may change the drawing
// but not the reports.
TEST(VqkViews, MarksReportTheirChoiceInEitherLookAndTheClassicOneIsTheStyles) {
  for (bool product : {true, false}) {
    VqkRig r;
    ASSERT_TRUE(r.open(kMarksQml, false, {}, product));
    QQuickItem* box = r.find("box");
    ASSERT_TRUE(process_until([&] { return box->width() > 0; }));
    // The classic parts must exist in the classic look and must not be created at all in the
    // product look, not merely be hidden.
    EXPECT_EQ(r.find("classicCheck") != nullptr, !product);
    EXPECT_EQ(r.find("classicRadio") != nullptr, !product);
    r.click(box);
    r.click(r.find("radio"));
    // The mark that is not interactive is clicked last. Its entry would be the third in the log
    // and break the comparison below.
    r.click(r.find("still"));
    ASSERT_TRUE(process_until([&] { return r.root->property("log").toStringList().size() >= 2; }));
    // The wait above ends at two entries; one more frame leaves room for an unwanted third to
    // arrive.
    r.frames(1);
    // The radio reports its own value b, not the group's current a, and the box reports the
    // opposite of the false it was given.
    EXPECT_EQ(r.root->property("log").toStringList(), (QStringList{"box:true", "radio:b"})) << product;
    // The owner decides: the box still shows the value it was given.
    if (!product) {
      EXPECT_FALSE(r.find("classicCheck")->property("checked").toBool());
    }
  }
}

// The shots: every control and panel, light and dark.
constexpr const char* kSettingsShotQml = R"(
import QtQuick
import Quillon.Core
Flickable {
  anchors.fill: parent
  Column {
    width: 900
    VqkUnlockRow { width: 900; label: "Some settings are locked" }
    VqkGroup { width: 900; caption: "Network"
      VqkRow { leading: VqkLabel { text: "Low-latency Wi-Fi" } trailing: VqkSwitch { value: true } }
      VqkRow { leading: VqkLabel { text: "Switch without a handler" } trailing: VqkSwitch { value: false; interactive: false } }
      VqkRow { leading: VqkLabel { text: "Check box" } trailing: Row { VqkCheckbox { value: true } VqkCheckbox { value: false } VqkCheckbox { value: true; interactive: false } } }
      VqkRow { leading: VqkLabel { text: "Radio" } trailing: Row { VqkRadio { own: 1; groupValue: 1 } VqkRadio { own: 2; groupValue: 1 } } }
      VqkRow { leading: VqkLabel { text: "Drop-down trigger" } trailing: VqkPopupFrame { width: 180
        PlainText { anchors.verticalCenter: parent.verticalCenter; text: "Automatic"; color: VqkStyle.label } } }
      Row { spacing: 6; VqkRuleTag { text: "8 characters"; met: true } VqkRuleTag { text: "A digit"; met: false } }
      VqkButtonRow { label: "Check for updates"; tip: "Asks the server now" }
      VqkButtonRow { label: "No action"; hasPress: false }
    }
    VqkGroup { width: 900; caption: "Codec"
      VqkCheckRow { label: "Automatic"; hasAction: true; selected: true }
      VqkCheckRow { label: "VP9"; hasAction: true }
      VqkCheckRow { label: "Without an action"; selected: true } }
  }
}
)";

// Shows the controls in ordinary and in edge states: buttons without an action, a progress
// fraction of 1.7 that lies beyond the full bar, and the same style of buttons once in the app's
// theme and once under VqkTheme.desktop.
constexpr const char* kCommonShotQml = R"(
import QtQuick
import QtQuick.Controls
import Quillon.Core
Column {
  x: 24; y: 24; spacing: 16
  Row { spacing: 12
    VqkPrimaryButton { text: "Connect"; hasAction: true }
    VqkPillButton { text: "Send"; leadingIcon: "folder"; trailingIcon: "chevron-right"; hasAction: true }
    VqkPillButton { text: "Disabled"; leadingIcon: "folder" }
    VqkToolButton { icon: "plus"; hasAction: true; toolTip: "Add" }
    VqkToolButton { icon: "folder"; hasAction: true; iconColor: "#FF2E7CF6" }
    VqkToolButton { icon: "plus" } }
  Row { spacing: 12
    VqkThinProgress { width: 200; fraction: 0.35; anchors.verticalCenter: parent.verticalCenter }
    VqkThinProgress { width: 120; fraction: 1.7; anchors.verticalCenter: parent.verticalCenter }
    VqkTileIcon { icon: "monitor"; color: "#FF5B8DEF"; size: 22 }
    VqkTileIcon { icon: "wifi"; color: "#FF34C759"; size: 32 }
    VqkSettingsIcon { icon: "bolt"; color: "#FFFF9500"; size: 24 }
    VqkSettingsIcon { icon: "lock"; color: "#FF2E7CF6"; size: 32 }
    VqkGridIcon { } }
  VqkCard { width: 420; padding: 16
    PlainText { text: "A card"; font.pixelSize: 15; font.weight: Font.DemiBold; color: UiCore.theme.vqk.text }
    PlainText { text: "Content on the content colour, a hairline border."; color: UiCore.theme.vqk.subText } }
  Row { spacing: 12
    Button { text: "Raised"; highlighted: true }
    Button { text: "Outlined" }
    Button { text: "Text"; flat: true }
    Button { text: "Disabled"; highlighted: true; enabled: false }
    CheckBox { text: "Check"; checked: true }
    RadioButton { text: "Radio"; checked: true }
    Switch { text: "Switch"; checked: true } }
  Row { spacing: 12; VqkTheme.desktop: true
    Button { text: "Shell raised"; highlighted: true }
    Button { text: "Shell outlined" }
    Button { text: "Shell link"; flat: true }
    CheckBox { text: "Check"; checked: true }
    Switch { text: "Switch"; checked: true }
    TextField { width: 160; placeholderText: "Shell field" } }
}
)";

// The coloured areas give the glass something to blur. They are a sibling of the panels and not
// their parent, so that a panel does not become part of its own backdrop. One disclosure starts
// open, which puts both of its states in the shot.
constexpr const char* kPanelsShotQml = R"(
import QtQuick
import Quillon.Core
Item {
  anchors.fill: parent
  Item { id: wallpaper; anchors.fill: parent
    Rectangle { x: 0; y: 0; width: 450; height: 660; color: "#FF5B8DEF" }
    Rectangle { x: 450; y: 0; width: 450; height: 660; color: "#FFFF9500" }
    Rectangle { x: 200; y: 200; width: 500; height: 200; radius: 100; color: "#FF34C759" } }
  VqkLiquidGlass { x: 24; y: 24; width: 420; radius: 24; padding: 14; blurSigma: 30; backdrop: wallpaper
    Column { width: 392; spacing: 10
      VqkCCSection { title: "DISPLAY"
        VqkCCGrid { width: 392; columns: 2
          VqkCCTile { height: 52; rowLayout: true; icon: "monitor"; label: "4K HiDPI virtual display"; on: true; accent: "#FF34C759"; hasAction: true }
          VqkCCTile { height: 52; rowLayout: true; icon: "speaker"; label: "Sound"; accent: "#FF34C759"; hasAction: true }
          VqkCCTile { height: 52; rowLayout: true; icon: "mic"; label: "Microphone with a long name to cut"; accent: "#FF34C759" }
          VqkCCTile { height: 52; rowLayout: true; icon: "lock"; label: "Privacy"; on: true; accent: "#FF34C759" } } }
      VqkCCSection { title: "QUALITY"
        VqkCCGrid { width: 392; columns: 3
          VqkCCTile { height: 64; icon: "bolt"; label: "Speed"; value: "30 fps"; accent: "#FF007AFF"; on: true }
          VqkCCTile { height: 64; icon: "monitor"; label: "Balanced"; value: "Default"; accent: "#FF007AFF" }
          VqkCCTile { height: 64; icon: "wifi"; label: "Best"; accent: "#FF007AFF" } } }
      VqkCCDisclosure { width: 392; title: "Resolution"; value: "1920 × 1080" }
      VqkCCDisclosure { width: 392; title: "Open one"; value: "3"; initiallyOpen: true
        VqkCCTile { width: 392; height: 44; label: "2560 × 1440"; accent: "#FF007AFF"; rowLayout: true } } } }
  VqkLiquidGlass { x: 470; y: 24; width: 280; radius: 22; padding: 12; blurSigma: 30; backdrop: wallpaper
    VqkCCSection { title: "PEER"
      PlainText { width: 256; text: "123 456 789 is connected"; font.pixelSize: 13; color: Vqk.dark ? "white" : "#FF1D1D1F" } } }
}
)";

// Each model entry holds the name, then whether it is a file, selected, highlighted and a drive.
// The last value is given for C: alone; comparing it with true turns the undefined of the others
// into false. Row 1 is the highlighted one, row 2 the selected one and row 7 the drive, which the
// test relies on by number.
constexpr const char* kFileLookQml = R"(
import QtQuick
import Quillon.Core
Rectangle {
  width: 640; height: 420
  color: Vqk.ftPage
  property string bad
  VqkPaneCard {
    x: 16; y: 16; width: 420; height: 380
    Column {
      width: parent.width
      VqkPaneHeader { width: parent.width; title: bad
        Rectangle { width: 22; height: 22; radius: 6; color: VqkStyle.accent } }
      VqkHairline { width: parent.width }
      Item { width: parent.width; height: 40
        VqkFieldFrame { x: 12; width: parent.width - 24; anchors.verticalCenter: parent.verticalCenter
          Row { anchors.verticalCenter: parent.verticalCenter; spacing: 2
            VqkCrumbButton { text: "home" }
            VqkCrumbButton { objectName: "lastCrumb"; text: bad; bold: true } } } }
      VqkHairline { width: parent.width; indent: 12 }
      Repeater {
        model: [["docs", false, false, false], ["Photo.JPG", true, false, true], ["archive.tar.gz", true, true, false],
                ["song.mp3", true, false, false], ["clip.mkv", true, false, false], ["notes.md", true, false, false],
                [".profile", true, false, false], ["C:", false, false, false, true]]
        Rectangle {
          width: parent.width; height: 30
          color: index % 2 === 1 ? Vqk.ftStripe : "transparent"
          VqkFileRowFrame {
            objectName: "row" + index
            anchors.fill: parent; anchors.leftMargin: 6; anchors.rightMargin: 6
            selected: modelData[2]; highlighted: modelData[3]
            Row { anchors.verticalCenter: parent.verticalCenter; x: 6; spacing: 6
              VqkEntryIcon { objectName: "icon" + index; isFile: modelData[1]; isDrive: modelData[4] === true
                name: modelData[0]; selected: modelData[2] }
              PlainText { text: modelData[0]; wrapMode: Text.NoWrap
                color: modelData[2] ? "white" : VqkStyle.label } }
          }
        }
      }
    }
  }
  Column { x: 456; y: 16; spacing: 10
    VqkJobBadge { icon: "ft-doc" }
    VqkJobBadge { icon: "ft-archive"; tint: Vqk.ftDeleteBadge }
  }
}
)";

// Checks the row states by colour in both themes, first at rest and then with the mouse moving
// from an unselected row to the selected one.
TEST(VqkViews, FileLookFillsSelectedAndHoveredRowsAndOutlinesTheHighlightedOne) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    VqkRig r;
    ASSERT_TRUE(r.open(kFileLookQml, dark, {{"bad", "<b>x</b><img src=\"http://127.0.0.1:1/x\">"}}));
    r.frames(2);
    // Looks the colour up anew on each call, so it can be used in a wait while the fill changes.
    auto fill = [&](int row) { return r.within(QString("row%1").arg(row), "rowFill")->property("color").value<QColor>(); };
    auto outlined = [&](int row) { return r.within(QString("row%1").arg(row), "rowOutline")->isVisible(); };
    EXPECT_EQ(fill(2).rgba(), kVqkBlue);
    // Row 0 is neither selected nor highlighted, so nothing of its fill may show.
    EXPECT_EQ(fill(0).alpha(), 0);
    EXPECT_TRUE(outlined(1));
    // Selection alone brings no outline; the outline belongs to the highlight, the fill to the
    // selection.
    EXPECT_FALSE(outlined(2));
    // The selected archive's glyph is white, the unselected folder blue, the drive a computer.
    const QVariantMap archive = r.find("icon2")->property("look").toMap(), folder = r.find("icon0")->property("look").toMap(),
                      drive = r.find("icon7")->property("look").toMap();
    // The kind is taken from the name, archive.tar.gz, while the colour follows the selection:
    // white to stand out on the blue fill.
    EXPECT_EQ(archive["asset"].toString(), "ft-archive");
    EXPECT_EQ(archive["color"].value<QColor>().rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(folder["color"].value<QColor>().rgba(), VqkFt::kFolder);
    EXPECT_EQ(drive["asset"].toString(), "monitor");
    // The mouse over an unselected row fills it with the hover colour; a selected row stays blue.
    QTest::mouseMove(r.t->view.get(), r.centre(r.find("row3")));
    ASSERT_TRUE(process_until([&] { return fill(3).rgba() == VqkFt::hover(dark); }));
    QTest::mouseMove(r.t->view.get(), r.centre(r.find("row2")));
    // Row 3 must lose its fill when the mouse leaves. Waiting for that first also proves that the
    // move to row 2 has arrived before its colour is checked.
    ASSERT_TRUE(process_until([&] { return fill(3).alpha() == 0; }));
    EXPECT_EQ(fill(2).rgba(), kVqkBlue);
    // Outside text stays as written.
    const QQuickItem* crumb = r.find("lastCrumb");
    bool shown = false;
    // Both must hold for the same item: the string unchanged and the format plain. The right text
    // in a rich format would still be read as markup.
    for (QQuickItem* i : testing::all_items(const_cast<QQuickItem*>(crumb)))
      if (i->property("text").toString() == r.root->property("bad").toString() &&
          i->property("textFormat").toInt() == Qt::PlainText)
        shown = true;
    EXPECT_TRUE(shown);
    r.shoot("files", dark);
  }
}

// Without a screenshot directory no picture is written, but each document must still load and draw
// in both themes, so an error in one of the controls' QML fails here.
TEST(VqkViews, ShotsOfEveryControlAndPanel) {
  for (bool dark : {false, true}) {
    for (auto [name, qml] : {std::pair{"settings", kSettingsShotQml}, {"common", kCommonShotQml},
                             {"panels", kPanelsShotQml}}) {
      // A new rig for each picture, so no hover, animation or theme is carried over from the one
      // before.
      VqkRig r;
      ASSERT_TRUE(r.open(qml, dark)) << name;
      r.frames(2);
      r.shoot(name, dark);
    }
  }
}

}  // namespace
}  // namespace ui_core
