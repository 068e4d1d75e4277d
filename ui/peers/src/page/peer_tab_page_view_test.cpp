// The classic peer tab page drawn over the stand-in core and the API server double (three
// recent peers, the account's own book with a tag and a shared team book), in the product
// and the classic look, light and dark: the five tabs, the address-book tab's header with
// its refresh and tags buttons, the visible-tabs menu of a right press, and the
// multi-selection bar on the address-book tab (build/ui-screenshots/address-book/ when
// QUILLON_UI_SCREENSHOTS is set).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>

#include "api_server/api_server.hpp"
#include "standin_window.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/peer_tab_page.hpp"
#include "ui_peers/window_peers.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/show_menu.hpp"
#include "view_testing.hpp"

namespace ui_peers {
namespace {

using ui_core::testing::process_until;

quillon_testing::ApiReply book_reply(int status, std::string body) { return {status, std::move(body), {}}; }

quillon_testing::ApiReply team_books(const quillon_testing::ApiRequest& r) {
  if (r.target == "/api/ab/personal") return book_reply(200, R"({"guid":"G1"})");
  if (r.target == "/api/ab/settings") return book_reply(200, R"({"max_peer_one_ab":0})");
  if (r.target.rfind("/api/ab/shared/profiles", 0) == 0)
    return book_reply(200, R"({"total":1,"data":[{"guid":"G2","name":"Team","rule":2}]})");
  if (r.target.rfind("/api/ab/peers?", 0) == 0)
    return book_reply(200, R"({"total":2,"data":[{"id":"700000001","alias":"lab","tags":["work"]},{"id":"700000002"}]})");
  if (r.target == "/api/ab/tags/G1") return book_reply(200, R"([{"name":"work","color":4278190335}])");
  if (r.target.rfind("/api/ab/tags/", 0) == 0) return book_reply(200, "[]");
  return book_reply(200, R"({"total":0,"data":[]})");
}

struct PageView {
  ui_models::testing::StandinWindow s{true};
  std::unique_ptr<quillon_testing::ApiServer> api;
  std::unique_ptr<PeerTabPage> page;
  std::unique_ptr<QQuickItem> view;

  template <class T>
  T await(QFuture<T> f) {
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(5)));
    if constexpr (!std::is_void_v<T>) return f.result();
  }
  ::testing::AssertionResult open(bool product, bool dark) {
    api = std::make_unique<quillon_testing::ApiServer>(team_books);
    bridge::CorvellaImpl* impl = s.t->w->ffi().impl();
    std::vector<QFuture<void>> done{impl->mainSetLocalOption("vqk-classic-ui", product ? "N" : "Y"),
                                    impl->mainSetLocalOption("theme", dark ? "dark" : "light"),
                                    impl->mainSetOption("api-server", QString::fromStdString(api->url())),
                                    impl->mainSetLocalOption("access_token", "tok")};
    for (const char* id : {"111111111", "222222222", "333333333"})
      done.push_back(impl->mainSetPeerAlias(id, QString("desk %1").arg(id[0])));
    for (auto& f : done) await(f);
    // A window of its own, made after the look and theme are stored.
    s.t = std::make_unique<ui_core::testing::TestWindow>();
    if (!s.t->show()) return ::testing::AssertionFailure() << "no window";
    s.t->view->resize(760, 420);
    ui_core::WindowContext& w = *s.t->w;
    w.globalFFI()->model<ui_models::UserModel>(w).userName.set("me");
    WindowPeers* peers = WindowPeers::of(w);
    if (!peers) return ::testing::AssertionFailure() << "no peer models";
    await(peers->abModel().pullAb(ForcePullAb::listAndCurrent));
    page = std::make_unique<PeerTabPage>(*peers, w);
    QQmlComponent c(&w.engine());
    c.setData("import QtQuick\nimport Quillon.Peers\nPeerTabPageView { anchors.fill: parent }\n",
              QUrl("qrc:/test/peer_tabs.qml"));
    view.reset(qobject_cast<QQuickItem*>(
        c.createWithInitialProperties({{"page", QVariant::fromValue<QObject*>(page.get())}})));
    if (!view) return ::testing::AssertionFailure() << c.errorString().toStdString();
    view->setParentItem(s.t->view->property("page").value<QQuickItem*>());
    return ::testing::AssertionSuccess();
  }
  ~PageView() {
    view.reset();
    page.reset();
  }
  QQuickItem* item(const QString& name) const {
    for (QQuickItem* i : ui_core::testing::all_items(view.get()))
      if (i->objectName() == name && i->isVisible()) return i;
    return nullptr;
  }
  void shot(const QString& name) { ui_core::testing::save_settled_screenshot(s.t->view.get(), "address-book/" + name); }
};

TEST(PeerTabPageShots, FiveTabsTheVisibleTabsMenuAndTheAddressBookSelectionBar) {
  for (const bool product : {true, false})
    for (const bool dark : {false, true}) {
      const QString look = QString("%1-%2").arg(product ? "vqk" : "classic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      PageView v;
      ASSERT_TRUE(v.open(product, dark));
      for (int i = 0; i < kPeerTabCount; ++i) ASSERT_NE(v.item(QString("peerTab:%1").arg(i)), nullptr) << i;
      ASSERT_TRUE(process_until([&] { return v.item("peerCard:111111111") != nullptr; }));
      v.shot("tabs-recent-" + look);

      // The address-book tab: its refresh and tags buttons, the slot for its page.
      v.page->selectTab(static_cast<int>(PeerTabIndex::ab));
      ASSERT_TRUE(process_until([&] { return v.item("abRefresh") && v.item("toggleTags") && v.item("addressBookSlot"); }));
      EXPECT_EQ(v.item("peerTabView"), nullptr);
      EXPECT_EQ(v.item("groupRefresh"), nullptr);
      v.shot("tabs-address-book-" + look);

      // The menu of a right press over the bar.
      QQuickItem* bar = v.item("peerTabBar");
      ASSERT_NE(bar, nullptr);
      v.page->openVisibleTabsMenu(bar, bar->mapToScene({bar->width() - 40, bar->height() / 2}));
      ui_remote::MenuRoute* route = nullptr;
      ASSERT_TRUE(process_until([&] { return (route = ui_remote::openMenuOf(*bar)) != nullptr; }));
      QTest::qWait(300);
      v.shot("visible-tabs-menu-" + look);
      route->close();

      // The selection bar on the address-book tab: delete, add to the team book, edit tags.
      PeerTabModel& tabs = WindowPeers::of(*v.s.t->w)->peerTabModel();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      tabs.setCurrentTabCachedPeers(WindowPeers::of(*v.s.t->w)->abModel().current().peers);
      ASSERT_TRUE(process_until([&] { return tabs.currentTabCachedPeers().size() == 2; }));
      v.page->setMultiSelection(true);
      tabs.select(tabs.currentTabCachedPeers()[0]);
      ASSERT_TRUE(process_until([&] {
        return v.item("deleteSelection") && v.item("addSelectionToAb") && v.item("editSelectionTags") && v.item("selectAll");
      }));
      EXPECT_EQ(v.item("addSelectionToFav"), nullptr);
      v.shot("selection-bar-address-book-" + look);
      v.page->setMultiSelection(false);
    }
}

}  // namespace
}  // namespace ui_peers
