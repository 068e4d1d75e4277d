// The connection page's view offscreen: typing into the field, the candidates under it,
// the relay toggle, Connect and the kind menu reach the page's model.
#include <gtest/gtest.h>
#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "recording_core.hpp"
#include "ui_home/connection_page.hpp"
#include "window_fixture.hpp"
#include "view_testing.hpp"

namespace ui_home {
namespace {

using ui_core::testing::click_item;
using ui_core::testing::process_until;
using ui_core::testing::save_screenshot;
using ui_core::testing::shown_item;

constexpr const char* kViewQml = R"(
import QtQuick
import Quillon.Home
ConnectionPageView { anchors.fill: parent }
)";

struct ListLoader : ui_core::AllPeersLoader {
  std::vector<ui_core::Peer> list;
  const std::vector<ui_core::Peer>& peers() const override { return list; }
  bool isLoading() const override { return false; }
  bool isLoaded() const override { return true; }
  void init(std::function<void()>) override {}
  void getAllPeers() override {}
  void queryOnlines(const std::vector<ui_core::Peer>&) override {}
  void clear() override {}
};

struct View {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<ConnectionPage> page;
  std::vector<ui_core::ConnectArgs> connects;
  QQuickItem* item = nullptr;
  bool open(bool dark = false) {
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string("Y")};
    t = std::make_unique<ui_core::testing::TestWindow>();
    if (!t->show()) return false;
    auto loader = std::make_unique<ListLoader>();
    ui_core::Peer a, b;
    a.id = "123456789";
    a.alias = "Office PC";
    a.username = "anna";
    a.hostname = "office-mac";
    a.online = true;
    b.id = "123000111";
    b.hostname = "<b>lab</b>";
    loader->list = {a, b};
    page = std::make_unique<ConnectionPage>(
        *t->w,
        [this](const ui_core::ConnectArgs& r) {
          connects.push_back(r);
          return QtFuture::makeReadyFuture();
        },
        std::move(loader));
    QQmlComponent comp(&t->w->engine());
    comp.setData(kViewQml, QUrl("qrc:/test/connection.qml"));
    item = qobject_cast<QQuickItem*>(comp.beginCreate(t->w->engine().rootContext()));
    if (!item) {
      for (const auto& e : comp.errors()) ADD_FAILURE() << e.toString().toStdString();
      return false;
    }
    item->setProperty("page", QVariant::fromValue(static_cast<QObject*>(page.get())));
    item->setParentItem(t->view->property("page").value<QQuickItem*>());
    comp.completeCreate();
    return true;
  }
  ~View() {
    delete item;
    page.reset();
    t.reset();
  }
};

TEST(ConnectionPageView, TypedIdConnectsAndTheToggleAndMenuChooseHow) {
  for (bool dark : {false, true}) {
    View v;
    ASSERT_TRUE(v.open(dark));
    QQuickItem* field = nullptr;
    ASSERT_TRUE(process_until([&] { return (field = shown_item(v.item, "remoteIdField")) != nullptr; }));
    click_item(v.t->view.get(), field);
    ASSERT_TRUE(process_until([&] { return field->hasActiveFocus(); }));
    for (char c : {'1', '2', '3'}) QTest::keyClick(v.t->view.get(), c);
    ASSERT_TRUE(process_until([&] { return shown_item(v.t->view.get(), "candidate:123000111") != nullptr; }));
    EXPECT_TRUE(shown_item(v.t->view.get(), "candidate:123456789"));
    save_screenshot(v.t->view.get(), dark ? "connection-candidates-dark" : "connection-candidates-light");
    // A tap on a candidate fills the field with its grouped ID.
    click_item(v.t->view.get(), shown_item(v.t->view.get(), "candidate:123456789"));
    ASSERT_TRUE(process_until([&] { return field->property("text").toString() == "123 456 789"; }));
    click_item(v.t->view.get(), shown_item(v.item, "connectButton"));
    ASSERT_EQ(v.connects.size(), 1u);
    EXPECT_EQ(v.connects[0].id, "123456789");
    EXPECT_FALSE(v.connects[0].forceRelay);
    // The relay segment, then the menu's "View camera".
    click_item(v.t->view.get(), shown_item(v.item, "relay:true"));
    EXPECT_TRUE(v.page->forceRelay());
    click_item(v.t->view.get(), shown_item(v.item, "kindMenuButton"));
    QQuickItem* camera = nullptr;
    ASSERT_TRUE(process_until([&] { return (camera = shown_item(v.t->view.get(), "kind:2")) != nullptr; }));
    EXPECT_TRUE(v.page->menuOpen());
    save_screenshot(v.t->view.get(), dark ? "connection-relay-menu-dark" : "connection-relay-menu-light");
    click_item(v.t->view.get(), camera);
    ASSERT_TRUE(process_until([&] { return v.connects.size() == 2; }));
    EXPECT_TRUE(v.connects[1].isViewCamera);
    EXPECT_TRUE(v.connects[1].forceRelay);
    EXPECT_FALSE(v.page->menuOpen());
  }
}

}  // namespace
}  // namespace ui_home
