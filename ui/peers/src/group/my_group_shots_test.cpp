// The accessible-devices page drawn in both looks, light and dark, over the stand-in core
// and the API server double: the lists with the "Me" badge and two users told apart by
// " (@name)", a chosen group, and the banner of a failed pull. Each checks what it shows;
// with QUILLON_UI_SCREENSHOTS=dir each is saved as address-book/my-group-<what>-<look>-<theme>.png.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>

#include <atomic>

#include "api_server/api_server.hpp"
#include "standin_window.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/my_group.hpp"
#include "ui_peers/window_peers.hpp"
#include "view_testing.hpp"

namespace ui_peers {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using ui_core::testing::process_until;

constexpr const char* kShotWindow = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
Window {
  width: 900; height: 520; visible: true
  color: UiCore.theme.background
  property alias page: page
  Item { id: page; objectName: "page"; anchors.fill: parent; anchors.margins: 12 }
  DialogHost { objectName: "host"; backdrop: page }
}
)";

ApiReply shot_reply(std::string body) { return ApiReply{200, std::move(body), {}}; }

TEST(MyGroupShots, ListsChosenGroupAndBannerInBothLooksLightAndDark) {
  for (const bool product : {true, false}) {
    ui_models::testing::StandinWindow s(true);
    std::atomic<bool> fail{false};
    quillon_testing::ApiServer api([&fail](const ApiRequest& r) {
      if (r.target.rfind("/api/device-group/accessible?", 0) == 0)
        return shot_reply(R"({"total":2,"data":[{"name":"Lab"},{"name":"Office"}]})");
      if (r.target.rfind("/api/users?", 0) == 0) {
        if (fail) return ApiReply{500, R"({"error":"the server is restarting"})", {}};
        return shot_reply(R"({"total":4,"data":[{"name":"sam","display_name":"Sam"},{"name":"me","display_name":"Mia"},)"
                  R"({"name":"sammy","display_name":"Sam"},{"name":"bob"}]})");
      }
      if (r.target.rfind("/api/peers?", 0) == 0)
        return shot_reply(R"({"total":3,"data":[)"
                  R"({"id":"100200300","user_name":"me","device_group_name":"Office","info":{"device_name":"mia-mac","os":"macos","username":"mia"}},)"
                  R"({"id":"100200301","user_name":"sam","device_group_name":"Lab","info":{"device_name":"lab-pc","os":"windows","username":"sam"}},)"
                  R"({"id":"100200302","user_name":"bob","info":{"device_name":"bob-box","os":"linux","username":"bob"}}]})");
      return ApiReply{404, "", {}};
    });
    bridge::CorvellaImpl& impl = *s.t->w->ffi().impl();
    for (QFuture<void> f : {impl.mainSetLocalOption("vqk-classic-ui", product ? "" : "Y"),
                            impl.mainSetOption("api-server", QString::fromStdString(api.url())),
                            impl.mainSetLocalOption("access_token", "tok")})
      ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
    // The look is read once per window: a window made after the option.
    s.t = std::make_unique<ui_core::testing::TestWindow>();
    ui_core::WindowContext& w = *s.t->w;
    ASSERT_EQ(w.product(), product);
    ASSERT_TRUE(s.t->show(kShotWindow));
    WindowPeers& peers = *WindowPeers::of(w);
    MyGroupPage page(peers, w);
    QQmlComponent c(&w.engine());
    c.setData("import Quillon.Peers\nMyGroupView { anchors.fill: parent }\n", QUrl("qrc:/test/my_group.qml"));
    std::unique_ptr<QQuickItem> view(
        qobject_cast<QQuickItem*>(c.createWithInitialProperties({{"page", QVariant::fromValue(&page)}})));
    ASSERT_TRUE(view) << c.errorString().toStdString();
    view->setParentItem(s.t->view->property("page").value<QQuickItem*>());
    auto shown = [&](const QString& name) { return ui_core::testing::shown_item(s.t->view.get(), name); };
    // Signed out: the sign-in button alone; then the network error with its Retry.
    EXPECT_TRUE(process_until([&] { return shown("myGroupLogin") != nullptr; }));
    EXPECT_EQ(shown("myGroupPanes"), nullptr);
    ui_models::UserModel& user = w.globalFFI()->model<ui_models::UserModel>(w);
    user.userName.set("me");
    user.networkError.set("connection refused");
    EXPECT_TRUE(process_until([&] { return shown("retry") != nullptr && shown("myGroupLogin") == nullptr; }));
    user.networkError.set("");
    QFuture<void> pulled = peers.groupModel().pull();
    ASSERT_TRUE(process_until([&] { return pulled.isFinished(); }, std::chrono::seconds(5)));
    auto shoot = [&](const char* what) {
      for (const bool dark : {false, true}) {
        w.theme().setDark(dark);
        ui_core::testing::save_settled_screenshot(
            s.t->view.get(), QStringLiteral("address-book/my-group-%1-%2-%3")
                                 .arg(what, product ? "product" : "classic", dark ? "dark" : "light"));
      }
      w.theme().setDark(false);
    };

    ASSERT_TRUE(process_until([&] { return shown("peerCard:100200302") != nullptr; }));
    EXPECT_NE(shown("myGroupUser:me"), nullptr);
    EXPECT_NE(shown("myGroupMe"), nullptr);
    QStringList labels;
    for (const QVariant& v : page.items()) labels << v.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"Lab", "Office", "Mia", "Sam (@sam)", "Sam (@sammy)", "bob"}));
    shoot("lists");

    ui_core::testing::click_item(s.t->view.get(), shown("myGroupDeviceGroup:Office"));
    ASSERT_TRUE(process_until([&] { return shown("peerCard:100200302") == nullptr; }));
    EXPECT_NE(shown("peerCard:100200300"), nullptr);
    EXPECT_EQ(peers.groupModel().selectedAccessibleItemName.value(), "Office");
    shoot("chosen-group");

    fail = true;
    QFuture<void> failed = peers.groupModel().pull();
    ASSERT_TRUE(process_until([&] { return failed.isFinished(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(process_until([&] { return shown("myGroupBanner") != nullptr; }));
    EXPECT_NE(shown("peerCard:100200300"), nullptr) << "the lists stay under the banner";
    shoot("banner");
    view.reset();
  }
}

}  // namespace
}  // namespace ui_peers
