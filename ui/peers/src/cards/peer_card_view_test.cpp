// The card views in both looks, light and dark: grid cards, tiles and list rows with no,
// one and three tags, on and off line, a session badge, a note and a key mark; every
// text plain, an alias with markup shown as written.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>

#include "card_menu_shot.hpp"
#include "recording_core.hpp"
#include "ui_core_testing.hpp"
#include "ui_peers/peer_card.hpp"
#include "ui_peers/peers_module.hpp"
#include "view_testing.hpp"

// fontconfig keeps the configuration it parsed for the first text until the process ends,
// which LeakSanitizer reports as a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_peers {
namespace {

struct SharedBook : NoBooks {
  QString currentName() const override { return QStringLiteral("team"); }
};

Peer shown_peer(int i) {
  Peer p;
  p.id = QString::number(123456780 + i);
  p.platform = i % 3 == 0 ? "Windows" : i % 3 == 1 ? "Linux" : "Mac OS";
  p.username = "ann";
  p.hostname = QString("box-%1").arg(i);
  p.alias = i == 2 ? "<b>desk</b>" : QString();
  p.online = i % 2 == 1;
  p.note = i == 2 ? "by the window" : QString();
  p.password = i == 2 ? "pw" : QString();
  for (int t = 0; t < (i == 0 ? 0 : i == 1 ? 1 : 3); ++t) p.tags << QString("tag%1").arg(t);
  return p;
}

// A window in the product or the classic look, light or dark, and its page.
struct LookWindow {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  QQuickItem* page = nullptr;
  LookWindow(bool product, bool dark) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    t = std::make_unique<ui_core::testing::TestWindow>();
    if (t->show()) page = t->view->property("page").value<QQuickItem*>();
  }
};

TEST(PeerCardViews, GridTileAndListInBothLooksLightAndDark) {
  register_peers_module();
  for (const bool product : {true, false})
    for (const bool dark : {false, true}) {
      LookWindow lw(product, dark);
      ASSERT_NE(lw.page, nullptr);
      ui_core::testing::TestWindow& t = *lw.t;
      QQuickItem* page = lw.page;
      SharedBook books;
      PeerCardModel::Hooks hooks;
      hooks.currentTab = [] { return static_cast<int>(PeerTabIndex::ab); };
      hooks.sessionSecs = [](const QString& id) { return id.endsWith('1') ? std::int64_t{3725} : -1; };
      std::vector<std::unique_ptr<PeerCardModel>> cards;
      std::vector<std::unique_ptr<QQuickItem>> views;
      QQmlComponent c(&t.w->engine());
      c.setData("import Quillon.Peers\nPeerCardView {}\n", QUrl("qrc:/test/card.qml"));
      auto place = [&](int i, int look, double x, double y, double width) {
        cards.push_back(std::make_unique<PeerCardModel>(*t.w, books, hooks, shown_peer(i), PeerTabIndex::group));
        QObject* o = c.createWithInitialProperties(
            {{"card", QVariant::fromValue(cards.back().get())}, {"look", look}, {"selected", i == 1 && look == 0}});
        ASSERT_NE(o, nullptr) << c.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(o);
        item->setParentItem(page);
        item->setPosition({x, y});
        item->setWidth(width);
        views.emplace_back(item);
      };
      for (int i = 0; i < 3; ++i) place(i, 0, 10 + 236 * i, 10, 220);
      for (int i = 0; i < 3; ++i) place(i, 1, 10, 190 + 54 * i, 300);
      for (int i = 0; i < 3; ++i) place(i, 2, 330, 190 + 54 * i, 380);
      ASSERT_TRUE(ui_core::testing::process_until([&] { return views.back()->width() > 0; }));
      int names = 0, badges = 0, keys = 0;
      QList<int> tag_counts;
      for (QQuickItem* i : ui_core::testing::all_items(page)) {
        if (i->metaObject()->indexOfProperty("textFormat") >= 0) {
          EXPECT_EQ(i->property("textFormat").toInt(), Qt::PlainText);
        }
        if (!i->isVisible()) continue;
        names += i->objectName() == "name" && i->property("text") == "<b>desk</b>";
        badges += i->objectName() == "sessionBadge" && i->property("text") == "01:02:05";
        keys += i->objectName() == "keyMark";
        if (i->objectName() == "tags") tag_counts << i->property("colors").value<QList<QColor>>().size();
      }
      EXPECT_EQ(names, 3);
      EXPECT_EQ(badges, 3);
      EXPECT_EQ(keys, 3);
      EXPECT_EQ(tag_counts, (QList<int>{1, 3, 1, 3, 1, 3}));
      ui_core::testing::save_screenshot(
          t.view.get(), QString("peers/cards-%1-%2").arg(product ? "product" : "classic", dark ? "dark" : "light"));
      views.clear();
    }
}

TEST(PeerCardViews, TwentyFiveOfThirtyTagsShowAsMarksMagnified) {
  register_peers_module();
  for (const bool product : {true, false}) {
    LookWindow lw(product, false);
    ASSERT_NE(lw.page, nullptr);
    ui_core::testing::TestWindow& t = *lw.t;
    QQuickItem* page = lw.page;
    NoBooks books;
    Peer p = shown_peer(1);
    p.tags.clear();
    for (int i = 0; i < 30; ++i) p.tags << QString("t%1").arg(i);
    PeerCardModel card(*t.w, books, {}, p, PeerTabIndex::ab);
    QQmlComponent c(&t.w->engine());
    c.setData("import Quillon.Peers\nPeerCardView {}\n",
              QUrl("qrc:/test/card.qml"));
    std::vector<std::unique_ptr<QQuickItem>> views;
    for (const int look : {0, 1, 2}) {
      views.emplace_back(qobject_cast<QQuickItem*>(
          c.createWithInitialProperties({{"card", QVariant::fromValue(&card)}, {"look", look}})));
      ASSERT_TRUE(views.back()) << c.errorString().toStdString();
      views.back()->setParentItem(page);
      views.back()->setPosition({10, look == 0 ? 10.0 : look == 1 ? 370.0 : 490.0});
      views.back()->setSize({220, look == 0 ? 140.0 : look == 1 ? 42.0 : 45.0});
      views.back()->setTransformOrigin(QQuickItem::TopLeft);
      views.back()->setScale(2.5);
    }
    int marks = 0;
    for (QQuickItem* i : ui_core::testing::all_items(page))
      if (i->objectName() == "tags") marks = std::max(marks, static_cast<int>(i->property("colors").value<QList<QColor>>().size()));
    EXPECT_EQ(marks, 25);
    EXPECT_TRUE(card.tagTooltip().endsWith("t29"));
    t.view->resize(580, 610);
    ui_core::testing::process_until([&] { return t.view->height() == 610; });
    ui_core::testing::save_screenshot(t.view.get(), QString("peers/tags-25-magnified-%1").arg(product ? "product" : "classic"));
    views.clear();
  }
}

TEST(PeerCardViews, TheMenuOfAWindowsAndADiscoveredCardOpensAtThePoint) {
  register_peers_module();
  for (const bool product : {true, false})
    for (const PeerTabIndex tab : {PeerTabIndex::recent, PeerTabIndex::lan}) {
      LookWindow lw(product, false);
      ASSERT_NE(lw.page, nullptr);
      ui_core::testing::TestWindow& t = *lw.t;
      QQuickItem* page = lw.page;
      NoBooks books;
      PeerCardModel card(*t.w, books, {}, shown_peer(0), tab);
      testing::shoot_card_menu(t, page, card, QString("peers/menu-%1-%2").arg(
                                                  tab == PeerTabIndex::lan ? "discovered" : "windows-recent",
                                                  product ? "product" : "classic"));
    }
}

}  // namespace
}  // namespace ui_peers
