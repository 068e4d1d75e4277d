// The shell offscreen over the stand-in core (a HOME of its own, the product look): the
// home page shows it, the stand-in's connect status drives the banner, the device page
// follows the sign-in, its copies reach the clipboard, and the assist page connects.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include <algorithm>

#include "api_server/api_server.hpp"
#include "core_standin/standin.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/settings_reset.hpp"
#include "ui_core/previews.hpp"
#include "testing/testing.hpp"
#include "ui_home/home_page.hpp"
#include "ui_home/two_factor.hpp"
#include "ui_shell/account.hpp"
#include "ui_shell/assist_page.hpp"
#include "ui_shell/device_page.hpp"
#include "ui_shell/peers_page.hpp"
#include "ui_shell/shell.hpp"
#include "ui_shell/topbar.hpp"
#include "ui_shell/wifi.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/window_peers.hpp"
#include "request_counter.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

// fontconfig keeps the configuration it parsed for the first text until the process ends;
// one definition serves every view test of this binary.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_shell {
namespace {

using ui_core::testing::process_until;

// The `home` property is handed over at creation, so the page's bindings find it on their first
// evaluation.
constexpr const char* kHomeQml = R"(
import QtQuick
import Quillon.Home
DesktopHomePage { anchors.fill: parent }
)";

struct ShellView : ::testing::Test {
  quillon_testing::TempDir sockets, home_dir;
  // Follows the temporary directories, as it takes its path from one of them; what is stored under
  // HOME does not mix with the real one.
  quillon_testing::ScopedEnv home_env{"HOME", home_dir.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  ui_core::testing::TestWindow* t = nullptr;
  std::unique_ptr<ui_core::testing::TestWindow> window;
  std::unique_ptr<ui_home::DesktopHomePageState> home;
  ShellModel* shell = nullptr;
  std::shared_ptr<ui_core::ObservableText> user = std::make_shared<ui_core::ObservableText>();
  std::vector<ui_core::ConnectArgs> connects;
  std::unique_ptr<QObject> view;
  // The account server: the bell's message poll and the account dialogs ask it.
  std::unique_ptr<quillon_testing::ApiServer> api;

  void SetUp() override {
    ui_core::testing::gui_app();
    ASSERT_TRUE(jvq_common::config::set_ipc_socket_root(sockets.path().string()));
    quillon_testing::reset_process_state_for_tests();
    // The id the tests expect to see as "123 456 789".
    ASSERT_TRUE(jvq_common::config::set_id("123456789"));
    auto s = core_standin::parse_scenario("{}");
    ASSERT_TRUE(s) << s.error().message;
    core = std::make_unique<core_standin::StandinCore>(*s);
    core->install();
    window = std::make_unique<ui_core::testing::TestWindow>();
    t = window.get();
    ASSERT_TRUE(t->show());
    // Only the profile has content, as changing the password needs its e-mail address. Other
    // requests get an empty object, which is a valid answer with nothing in it.
    api = std::make_unique<quillon_testing::ApiServer>([](const quillon_testing::ApiRequest& r) {
      if (r.target == "/api/vqk/profile") return quillon_testing::ApiReply{200, R"({"email":"a@example.com"})", {}};
      return quillon_testing::ApiReply{200, "{}", {}};
    });
    QFuture<void> set = t->w->ffi().impl()->mainSetOption("api-server", QString::fromStdString(api->url("127.0.0.1")));
    // Waited for before the home page and the shell exist, so their requests already go to the
    // local server.
    ASSERT_TRUE(process_until([&] { return set.isFinished(); }));
    home = std::make_unique<ui_home::DesktopHomePageState>(*t->w);
    // The home page brings a shell of its own in the product look; without one the tests below
    // would be looking at the classic page.
    ASSERT_TRUE(home->shell());
    // Replaces that shell with one that records the connections instead of making them and signs
    // in through the test's own user text.
    auto model = std::make_unique<ShellModel>(
        *t->w,
        [this](const ui_core::ConnectArgs& a) {
          connects.push_back(a);
          return QtFuture::makeReadyFuture();
        },
        user);
    // Taken before the move, after which `model` is null.
    shell = model.get();
    home->setShellModel(std::move(model));
    QQmlComponent c(&t->w->engine());
    c.setData(kHomeQml, QUrl(QStringLiteral("qrc:/test/home.qml")));
    // A component with errors gives a null view; its errors are then reported one by one before
    // the assertion ends the setup.
    view.reset(c.isReady() ? c.createWithInitialProperties({{"home", QVariant::fromValue<QObject*>(home.get())}})
                           : nullptr);
    auto* item = qobject_cast<QQuickItem*>(view.get());
    if (!item)
      for (const auto& e : c.errors()) ADD_FAILURE() << e.toString().toStdString();
    ASSERT_TRUE(item);
    t->view->resize(1240, 800);
    // This sets the visual parent only. The object still belongs to `view`, which is why
    // TearDown() has to delete it before the window.
    item->setParentItem(t->view->contentItem()->childItems().at(0));
  }
  // Takes things down against the order of use: the view reads the home page's state, that state
  // uses the window, and the window uses the core. Stores still running in the background are
  // waited for before the core goes.
  void TearDown() override {
    view.reset();
    home.reset();
    window.reset();
    quillon_testing::wait_for_background_stores();
    core.reset();
    (void)jvq_common::config::set_ipc_socket_root("/tmp");
  }

  // The visible item of that name, if any.
  QQuickItem* item(const QString& name) {
    for (QQuickItem* i : ui_core::testing::all_items(t->view->contentItem()))
      if (i->objectName() == name && i->isVisible()) return i;
    return nullptr;
  }
  // A missing item and an item without text both give the empty text; where the difference matters
  // the tests ask item() as well.
  QString text(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QString();
  }
  // Waits until the item has a width, because a click on an item not yet laid out would land on
  // its corner. True means the click was sent to the item's centre, not that anything reacted to
  // it, so the tests check the effect afterwards.
  bool click(const QString& name) {
    QQuickItem* i = nullptr;
    if (!process_until([&] { return (i = item(name)) != nullptr && i->width() > 0; })) return false;
    const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
    QTest::mouseClick(t->view.get(), Qt::LeftButton, {}, centre.toPoint());
    return true;
  }
  // Clicks the visible item showing `label` (a menu's entry).
  bool click_text(const QString& label) {
    QQuickItem* found = nullptr;
    process_until([&] {
      for (QQuickItem* i : ui_core::testing::all_items(t->view->contentItem()))
        if (i->isVisible() && i->inherits("QQuickMenuItem") && i->property("text").toString() == label) found = i;
      return found != nullptr && found->width() > 0;
    });
    if (!found) return false;
    const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
    QTest::mouseClick(t->view.get(), Qt::LeftButton, {}, centre.toPoint());
    return true;
  }
  // The tags are waited for, since a dialog that is still closing could be taken for the next one
  // opened.
  void close_dialogs() {
    t->w->dialogs().dismissAll();
    process_until([&] { return t->w->dialogs().tags().isEmpty(); });
  }
  // A failed assertion in here leaves this helper only; the test is marked as failed but goes on.
  void control(const std::string& line) {
    auto reply = core_standin::run_control_command(*core, line);
    ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  }
  std::vector<QString> clipboard() { return t->services.clipboard.texts; }
  // A future that ends without a result gives "(none)", which keeps a failed read apart from an
  // option that is empty.
  QString peer_option(const QString& id, const QString& key) {
    QFuture<QString> f = t->w->ffi().impl()->mainGetPeerOption(id, key);
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
    return f.resultCount() ? f.result() : QStringLiteral("(none)");
  }
};

TEST_F(ShellView, TheProductLookShowsTheShellAndACountOfTwoShowsTheBannerWithinASecondAndAHalf) {
  ASSERT_TRUE(process_until([&] { return item("vqkShell") != nullptr; }));
  EXPECT_EQ(item("leftPane"), nullptr) << "the classic pane is not shown";
  ASSERT_TRUE(process_until([&] { return text("onlineLabel") == "Online"; }));
  EXPECT_EQ(item("controlledBanner"), nullptr);
  // The status is itself JSON carried as a text inside the command's JSON, hence the escaped
  // quotes.
  control(R"({"cmd":"connect_status","status":"{\"status_num\":1,\"video_conn_count\":2}"})");
  const auto asked = std::chrono::steady_clock::now();
  // The wait is longer than the limit checked next, so a slow banner fails with its measured time
  // and not with a plain timeout. One poll period of a second and the drawing have to fit into
  // 1500 ms.
  ASSERT_TRUE(process_until([&] { return item("controlledBanner") != nullptr; }, std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
  EXPECT_EQ(text("bannerText"), "Controlled by 2 devices");
  EXPECT_NE(item("controlledHero"), nullptr);
  EXPECT_NE(item("controlledBadge"), nullptr);
  // Unreadable answers change nothing; the end of control takes the banner away.
  control(R"({"cmd":"connect_status","status":"{\"status_num\":0,\"video_conn_count\":1.5}"})");
  // One poll may already be under way with the earlier answer, so two more are awaited before
  // looking.
  const int polls = shell->pollsAnswered();
  ASSERT_TRUE(process_until([&] { return shell->pollsAnswered() >= polls + 2; }));
  EXPECT_NE(item("controlledBanner"), nullptr);
  // The refused answer also said offline. It is dropped as a whole, so the label does not follow
  // it.
  EXPECT_EQ(text("onlineLabel"), "Online");
  control(R"({"cmd":"connect_status","status":"{\"status_num\":0,\"video_conn_count\":0}"})");
  ASSERT_TRUE(process_until([&] { return item("controlledBanner") == nullptr; }));
  // The same offline state with a readable count is taken.
  EXPECT_EQ(text("onlineLabel"), "Offline");
  EXPECT_NE(item("signInHero"), nullptr) << "signed out";
}

TEST_F(ShellView, SignedOutHidesTheIdSignedInShowsAndCopiesIt) {
  ASSERT_TRUE(process_until([&] { return item("signInHero") != nullptr; }));
  EXPECT_EQ(item("idleHero"), nullptr);
  // The id's action is missing while the security one beside it is shown, so the bar is there and
  // only the id's part is withheld.
  EXPECT_EQ(item("action:copyId"), nullptr);
  EXPECT_NE(item("action:security"), nullptr);
  EXPECT_NE(item("signInButton"), nullptr);
  user->set("alice");
  ASSERT_TRUE(process_until([&] { return text("heroIdValue") == "123 456 789"; }));
  EXPECT_EQ(item("signInHero"), nullptr);
  EXPECT_NE(item("accountChip"), nullptr);
  EXPECT_EQ(shell->topbar().monogram(), "A");
  // The bar's Copy ID copies the field as grouped; the hero copies the digits.
  ASSERT_TRUE(click("action:copyId"));
  ASSERT_TRUE(process_until([&] { return !clipboard().empty(); }));
  EXPECT_EQ(clipboard().back(), "123 456 789");
  ASSERT_TRUE(click("heroId"));
  // The size is awaited and not just the last text, so the first copy cannot pass for the second.
  ASSERT_TRUE(process_until([&] { return clipboard().size() == 2; }));
  EXPECT_EQ(clipboard().back(), "123456789");
  ASSERT_TRUE(click("action:security"));
  EXPECT_TRUE(process_until([&] { return item("settingsPage") != nullptr; }));
  EXPECT_EQ(shell->settingsTab(), "safety");
  // Signs out while the settings page is open; the device page opened after that has to start in
  // the signed-out form.
  user->set("");
  ASSERT_TRUE(click("navDevice"));
  ASSERT_TRUE(process_until([&] { return item("signInHero") != nullptr; }));
  EXPECT_EQ(item("action:copyId"), nullptr);
}

// The view-only option is stored per peer and outlasts a connection, so the desktop connection has
// to clear it as surely as the view-only one sets it.
TEST_F(ShellView, TheAssistPageConnectsTheDigitsAndSetsViewOnlyForDesktopsOnly) {
  ASSERT_TRUE(process_until([&] { return text("onlineLabel") == "Online"; }));
  ASSERT_TRUE(click("navAssist"));
  QQuickItem* field = nullptr;
  ASSERT_TRUE(process_until([&] { return (field = item("assistField")) != nullptr; }));
  // Nothing typed: a toast and no connection.
  ASSERT_TRUE(click("assistConnect"));
  EXPECT_TRUE(connects.empty());
  ASSERT_NE(shell->assist(), nullptr);
  ASSERT_TRUE(click("assistField"));
  // Typed key by key with the blanks: the field keeps them as entered, and the connection below
  // gets the nine digits alone.
  for (char c : std::string("123 456 789")) QTest::keyClick(t->view.get(), c);
  ASSERT_TRUE(process_until([&] { return shell->assist()->text() == "123 456 789"; }));
  ASSERT_TRUE(click("assistConnect"));
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].id, "123456789");
  // A plain desktop connection sets none of the special modes.
  EXPECT_FALSE(connects[0].isFileTransfer || connects[0].isTerminal || connects[0].isTcpTunneling ||
               connects[0].isViewCamera || connects[0].forceRelay);
  // The option is written asynchronously, so it is read again until it holds the expected value.
  ASSERT_TRUE(process_until([&] { return peer_option("123456789", "view_only") == ""; }));
  ASSERT_TRUE(click("action:viewOnly"));
  ASSERT_EQ(connects.size(), 2u);
  ASSERT_TRUE(process_until([&] { return peer_option("123456789", "view_only") == "Y"; }));
  // Files leave it as it is; Enter in the field connects the desktop and clears it.
  ASSERT_TRUE(click("action:files"));
  ASSERT_EQ(connects.size(), 3u);
  EXPECT_TRUE(connects[2].isFileTransfer);
  // Still the "Y" from the view-only connection before: a file transfer neither sets nor clears
  // it.
  EXPECT_EQ(peer_option("123456789", "view_only"), "Y");
  ASSERT_TRUE(click("assistField"));
  // Enter takes the same way as the button: a fourth connection, and the option goes from "Y" back
  // to empty.
  QTest::keyClick(t->view.get(), Qt::Key_Return);
  ASSERT_EQ(connects.size(), 4u);
  EXPECT_TRUE(process_until([&] { return peer_option("123456789", "view_only") == ""; }));
}

TEST_F(ShellView, TheTopbarsLogInAndAccountMenuOpenTheAccountDialogs) {
  using ui_core::testing::open_dialog_content;
  ASSERT_TRUE(click("signInButton"));
  auto* card = open_dialog_content<VqkLoginCardModel>(t->w->dialogs());
  ASSERT_TRUE(card) << "Log in opens the sign-in card";
  // Cancelled through the card's own model, so this also checks that its cancel closes the dialog;
  // the later dialogs are dismissed from outside.
  card->cancel();
  ASSERT_TRUE(process_until([&] { return t->w->dialogs().tags().isEmpty(); }));
  // The device page's sign-in hero reaches the same dialog.
  ASSERT_TRUE(click("signInPill"));
  ASSERT_TRUE(open_dialog_content<VqkLoginCardModel>(t->w->dialogs()));
  close_dialogs();

  user->set("alice");
  ASSERT_TRUE(click("accountChip"));
  ASSERT_TRUE(click_text("Change password"));
  // The dialog needs the account's e-mail address, which the local server gives in its profile
  // answer.
  EXPECT_TRUE(open_dialog_content<VqkChangePasswordModel>(t->w->dialogs())) << "after the profile's e-mail";
  close_dialogs();
  ASSERT_TRUE(click("accountChip"));
  ASSERT_TRUE(click_text("Bind email"));
  auto* bind = open_dialog_content<VqkEmailDialogModel>(t->w->dialogs());
  ASSERT_TRUE(bind);
  EXPECT_FALSE(bind->has_passwords);
  close_dialogs();
  ASSERT_TRUE(click("accountChip"));
  ASSERT_TRUE(click_text("Log out"));
  auto* confirm = open_dialog_content<ui_home::CommonConfirmModel>(t->w->dialogs());
  ASSERT_TRUE(confirm);
  // The confirm dialog is a common one, so its type alone does not tell what it asks; the question
  // does.
  EXPECT_EQ(confirm->question, t->w->translate(QStringLiteral("logout_tip")));
}

TEST_F(ShellView, TheBarShowsTheBellAndTheSidebarTheVersionBadge) {
  ASSERT_TRUE(process_until([&] { return item("messageBell") != nullptr; }));
  EXPECT_NE(item("versionBadge"), nullptr);
  // Only checked for being there, so a new version does not break the test.
  EXPECT_FALSE(text("badgeText").isEmpty()) << "the version";
  EXPECT_EQ(item("updateDot"), nullptr) << "no update known";
  // The bell's press opens the message panel.
  ASSERT_TRUE(click("messageBell"));
  EXPECT_TRUE(process_until([&] { return !t->w->dialogs().tags().isEmpty(); }));
}

TEST_F(ShellView, TheNetworkTabShowsTheWifiCardAndTheAboutTabTheUpdateRow) {
  ASSERT_TRUE(process_until([&] { return item("vqkShell") != nullptr; }));
  shell->openSettings(QStringLiteral("network"));
  ASSERT_TRUE(process_until([&] { return item("wifiStatus") != nullptr; }));
  ASSERT_NE(shell->wifi(), nullptr);
  // Compared with the model's text and not with a fixed one, because the status depends on the
  // machine's network.
  EXPECT_EQ(text("wifiStatus"), shell->wifi()->status());
  EXPECT_EQ(item("rowText"), nullptr);
  shell->openSettings(QStringLiteral("about"));
  ASSERT_TRUE(process_until([&] { return item("rowText") != nullptr; }));
  // The pointer is moved out of the shell during the page change, so this is null at once. The
  // items of the old tab are deleted later, which is why the next line waits.
  EXPECT_EQ(shell->wifi(), nullptr) << "the card stops polling once its tab goes";
  EXPECT_TRUE(process_until([&] { return item("wifiStatus") == nullptr; }));
  EXPECT_EQ(text("rowButton"), "Check for updates");
  shell->navigate(static_cast<int>(VqkNav::device));
  ASSERT_TRUE(process_until([&] { return item("vqkDevicePage") != nullptr; }));
  // Leaving the settings altogether must not bring the card back either.
  EXPECT_EQ(shell->wifi(), nullptr);
}

TEST_F(ShellView, TheNetworkTabsAutomationLinkOpensTheAutomationPage) {
  ASSERT_TRUE(process_until([&] { return item("vqkShell") != nullptr; }));

  shell->openSettings(QStringLiteral("network"));
  ASSERT_TRUE(process_until([&] { return item("automationSettingsLink") != nullptr; }));
  EXPECT_EQ(item("automationSettings"), nullptr) << "the shell's settings page has the link, not the settings";
  // The link follows the network card and the Wi-Fi group: scrolled to, in the page the
  // tab's change made (the one before goes at the next deferred delete).
  QQuickItem* link = nullptr;
  ASSERT_TRUE(process_until([&] {
    // Old pages wait for a deferred delete and carry the same object names. Sending those events
    // by hand removes them, so the link found is the one of the present page.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    link = item("automationSettingsLink");
    return link && link->width() > 0;
  }));
  // Climbs from the link to the nearest item that scrolls, as a click at a position outside the
  // window would reach nothing.
  for (QQuickItem* p = link->parentItem(); p; p = p->parentItem())
    if (p->inherits("QQuickFlickable")) {
      // The position is taken within the scrolled content, so it stays the same wherever the page
      // is scrolled to.
      const qreal y = link->mapToItem(qvariant_cast<QQuickItem*>(p->property("contentItem")), QPointF(0, 0)).y();
      // Until the layout has grown past the link, scrolling to it would point beyond the content's
      // end.
      ASSERT_TRUE(process_until([&] { return p->property("contentHeight").toReal() > y; }));
      p->setProperty("contentY", y);
      break;
    }
  ui_core::testing::save_screenshot(t->view.get(), QStringLiteral("automation/settings-network-tab-light-en"));
  ASSERT_TRUE(click("openAutomation"));
  ASSERT_TRUE(process_until([&] { return item("automationSettings") != nullptr; }));
  EXPECT_EQ(shell->nav(), VqkNav::automation);
  // The link belongs to the settings page and leaves with it.
  EXPECT_EQ(item("automationSettingsLink"), nullptr);
}

TEST_F(ShellView, TheHomeNoticesShowAsNoticeCardsUnderTheDevicePageAndTheGuideInTheirPlace) {
  ASSERT_TRUE(process_until([&] { return item("vqkHomeNotices") != nullptr; }));
  // Both card kinds are looked for before any notice exists, so the card seen later comes from the
  // update address set here.
  EXPECT_EQ(item("noticeCard"), nullptr) << "no notice yet";
  EXPECT_EQ(item("helpCard"), nullptr) << "not the classic card";
  t->w->state().setUpdateUrl(QStringLiteral("https://github.com/quillon/quillon/releases/tag/1.9.0"));
  home->rebuildCards();
  ASSERT_EQ(home->cardKind(), "card");
  ASSERT_TRUE(process_until([&] { return item("noticeCard") != nullptr; }));
  // The texts are compared with the home page's own card, so the view is shown to repeat that
  // state and to keep no wording of its own.
  EXPECT_EQ(text("noticeTitle"), home->card().title);
  EXPECT_EQ(text("noticeText"), home->card().content);
  // Its cross is the home page's close: the update card goes for this run.
  ASSERT_TRUE(click("noticeClose"));
  ASSERT_TRUE(process_until([&] { return item("noticeCard") == nullptr; }));
  EXPECT_TRUE(home->updateCardClosed);
  // A missing permission: the guide stands in the notices' place.
  home->vqkPermissionsMissing = [] { return true; };
  home->rebuildCards();
  ASSERT_EQ(home->cardKind(), "guide");
  // (The stand-in grants all three, so the card is there but draws nothing.)
  EXPECT_TRUE(process_until([&] {
    // Searches without the visibility test of item(), since this card has nothing to draw. A
    // non-null `card` property shows that the guide got its model.
    for (QQuickItem* i : ui_core::testing::all_items(t->view->contentItem()))
      if (i->objectName() == QLatin1String("guideCard") && i->property("card").value<QObject*>()) return true;
    return false;
  }));
  EXPECT_TRUE(process_until([&] { return item("noticeCard") == nullptr; }));
}

TEST_F(ShellView, TheDeviceHeroShowsTheLatestStoredPreviewElseTheBuiltInPicture) {
  ASSERT_TRUE(process_until([&] { return item("heroPicture") != nullptr; }));
  QImage shot(320, 200, QImage::Format_RGB32);
  shot.fill(Qt::red);
  // Written at once and not by a background store, so the file is there when the page below looks
  // for it.
  ASSERT_TRUE(ui_core::DesktopPreviews::save_now(ui_core::DesktopPreviews::directory(), "555", shot));
  // A page built anew reads it.
  shell->navigate(static_cast<int>(VqkNav::favorites));
  shell->navigate(static_cast<int>(VqkNav::device));
  ASSERT_TRUE(process_until([&] {
    QQuickItem* p = item("heroPreview");
    // The preview item alone proves nothing; `showing` tells that it has a picture to draw, and
    // the built-in one goes then.
    return p && p->property("showing").toBool();
  }));
  EXPECT_TRUE(process_until([&] { return item("heroPicture") == nullptr; }));
}

TEST_F(ShellView, ThePeersPagesShowTheirTabsSwitchAndViewAndStartAfreshEachTime) {
  ASSERT_TRUE(process_until([&] { return text("onlineLabel") == "Online"; }));
  ASSERT_TRUE(click("navAllDevices"));
  ASSERT_TRUE(process_until([&] { return item("RecentPeersView") != nullptr; }));
  EXPECT_EQ(text("peersTitle"), "All devices");
  // The account's tab appears only with a user, and it does so on the open page: signing in below
  // adds it without a new opening.
  EXPECT_EQ(item("peerTab:account"), nullptr) << "signed out";
  ASSERT_TRUE(click("peerTab:lan"));
  ASSERT_TRUE(process_until([&] { return item("DiscoveredPeersView") != nullptr; }));
  ASSERT_TRUE(click("peer-view-list"));
  // The look is asked of the page's state, and `peers()` is checked first because it is null while
  // no peers page is open.
  EXPECT_TRUE(process_until([&] { return shell->peers() && shell->peers()->listLook(); }));
  user->set("alice");
  ASSERT_TRUE(process_until([&] { return item("peerTab:account") != nullptr; }));
  ASSERT_TRUE(click("navFavorites"));
  ASSERT_TRUE(process_until([&] { return item("FavoritePeersView") != nullptr; }));
  EXPECT_EQ(text("peersTitle"), "Favorites");
  EXPECT_EQ(item("peerTabs"), nullptr);
  EXPECT_TRUE(shell->peers()->listLook()) << "the look is shared";
  // Switched on Favorites and checked on All devices: the look survives the change of page, while
  // the chosen tab does not.
  ASSERT_TRUE(click("peer-view-grid"));
  // Back on All devices: a new state, on My devices now that a user is signed in.
  ASSERT_TRUE(click("navAllDevices"));
  // The discovered tab was open when this page was left; a kept state would have come back to it.
  ASSERT_TRUE(process_until([&] { return item("MyGroupPeerView") != nullptr; }));
  EXPECT_FALSE(shell->peers()->favorites());
  EXPECT_FALSE(shell->peers()->listLook());
}

// A user name is plain text wherever the bar shows it: the chip, its tooltip and the
// account menu's header show it as typed and fetch nothing it names.
TEST_F(ShellView, ThePeersPagesShowTheStoredPeersWithTheirDotsAndAPressSelectsACard) {
  // Giving a peer an alias stores it, which is enough for it to be listed among the recent ones.
  // The writes run at the same time and are awaited together.
  std::vector<QFuture<void>> stored;
  for (const char* id : {"123456789", "456789012"})
    stored.push_back(t->w->ffi().impl()->mainSetPeerAlias(id, QString("desk ") + id[0]));
  ASSERT_TRUE(process_until([&] { return std::ranges::all_of(stored, [](auto& f) { return f.isFinished(); }); }));
  // Searches inside one card, as the dots share an object name. Without a visible dot the colour
  // is invalid and equals none of those expected, so a missing dot fails the check.
  auto dot = [&](const char* id) {
    for (QQuickItem* i : ui_core::testing::all_items(item(QString("peerCard:") + id)))
      if (i->objectName() == "onlineDot" && i->isVisible()) return i->property("color").value<QColor>();
    return QColor();
  };
  auto shot = [&](const char* name) { ui_core::testing::save_settled_screenshot(t->view.get(), QString("peers/") + name); };
  ASSERT_TRUE(click("navAllDevices"));
  // The fixture's core plays no scenario peers: both are offline once it answered.
  auto queried = [&] {
    for (const auto& e : core->calls().entries())
      if (e.op == "query_onlines") return true;
    return false;
  };
  ASSERT_TRUE(process_until([&] { return item("peerCard:456789012") && item("peerCard:123456789") && queried(); }));
  EXPECT_EQ(dot("123456789"), QColor(0xFFF5853B));
  EXPECT_EQ(dot("456789012"), QColor(0xFFF5853B));
  // A press in the page's selection scope selects the card.
  ASSERT_TRUE(click("peerCard:456789012"));
  ASSERT_TRUE(process_until([&] { return shell->peers()->selectedId() == "456789012"; }));
  shot("shell-all-devices-grid-light");
  ASSERT_TRUE(click("peer-view-list"));
  // The card's height tells the looks apart, 45 for a row and 140 for a tile, and waiting for it
  // keeps the screenshot from catching the old one.
  ASSERT_TRUE(process_until([&] { return item("peerCard:123456789") && item("peerCard:123456789")->height() == 45; }));
  shot("shell-all-devices-list-light");
  t->w->theme().setDark(true);
  shot("shell-all-devices-list-dark");
  ASSERT_TRUE(click("peer-view-grid"));
  ASSERT_TRUE(process_until([&] { return item("peerCard:123456789") && item("peerCard:123456789")->height() == 140; }));
  shot("shell-all-devices-grid-dark");
  ASSERT_TRUE(click("peerTab:lan"));
  // The empty state's item is required too, so the picture is not taken while the list is still
  // being built.
  ASSERT_TRUE(process_until([&] { return item("DiscoveredPeersView") && item("peersEmpty"); }));
  shot("shell-discovered-empty-dark");
  ASSERT_TRUE(click("navFavorites"));
  ASSERT_TRUE(process_until([&] { return item("FavoritePeersView") && item("peersEmpty"); }));
  shot("shell-favorites-empty-dark");
  // The assist page's recent list: choosing a card puts its ID into the field.
  ASSERT_TRUE(click("navAssist"));
  // A card of the same name was on the page before; asking for the list as well makes sure that
  // the assist page's own is meant.
  ASSERT_TRUE(process_until([&] { return item("RecentPeersView") && item("peerCard:123456789"); }));
  ASSERT_TRUE(click("peerCard:123456789"));
  ASSERT_TRUE(process_until([&] { return shell->assist() && shell->assist()->selectedId() == "123456789"; }));
  shot("shell-assist-dark");
  t->w->theme().setDark(false);
  shot("shell-assist-light");
}

TEST_F(ShellView, MyDevicesListsTheAccountsAccessiblePeersByTheGroupFilter) {
  // The account's server: one group, two users, and a peer of each.
  api = std::make_unique<quillon_testing::ApiServer>([](const quillon_testing::ApiRequest& r) {
    auto ok = [](std::string body) { return quillon_testing::ApiReply{200, std::move(body), {}}; };
    // The targets carry their query, so they are matched up to the question mark and paging values
    // do not matter.
    if (r.target.rfind("/api/device-group/accessible?", 0) == 0) return ok(R"({"total":1,"data":[{"name":"lab"}]})");
    if (r.target.rfind("/api/users?", 0) == 0) return ok(R"({"total":2,"data":[{"name":"alice"},{"name":"bob"}]})");
    if (r.target.rfind("/api/peers?", 0) == 0)
      return ok(R"({"total":2,"data":[{"id":"700000001","user_name":"alice","info":{"device_name":"desk","os":"linux"}},)"
                R"({"id":"700000002","user_name":"bob","device_group_name":"lab","info":{"device_name":"rack","os":"windows"}}]})");
    return quillon_testing::ApiReply{200, "{}", {}};
  });
  // The server here does not look at the token, so any text will do for a signed-in session.
  for (QFuture<void> f : {t->w->ffi().impl()->mainSetOption("api-server", QString::fromStdString(api->url("127.0.0.1"))),
                          t->w->ffi().impl()->mainSetLocalOption("access_token", "tok")})
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  // The shell in this fixture follows `user`, so the window's user model has to be signed in
  // separately.
  t->w->globalFFI()->model<ui_models::UserModel>(*t->w).userName.set("alice");
  user->set("alice");
  ASSERT_TRUE(click("navAllDevices"));
  // Signed in at opening: My devices shows and pulls the groups quietly.
  ASSERT_TRUE(process_until([&] { return item("MyGroupPeerView") && item("peerCard:700000001") && item("peerCard:700000002"); },
                            std::chrono::seconds(10)));
  ui_core::testing::save_settled_screenshot(t->view.get(), QStringLiteral("address-book/shell-my-devices-light"));
  t->w->theme().setDark(true);
  ui_core::testing::save_settled_screenshot(t->view.get(), QStringLiteral("address-book/shell-my-devices-dark"));
  t->w->theme().setDark(false);
  // The device-group page's choice narrows the shell's list too.
  auto& groups = ui_peers::WindowPeers::of(*t->w)->groupModel();
  // The name counts as a device group only with this flag set. Of the two peers just 700000002
  // carries the group "lab", so 700000001 leaves the list.
  groups.isSelectedDeviceGroup.set(true);
  groups.selectedAccessibleItemName.set("lab");
  EXPECT_TRUE(process_until([&] { return !item("peerCard:700000001") && item("peerCard:700000002"); }));
  // An empty choice filters nothing, and the hidden peer comes back without a new opening of the
  // page.
  groups.selectedAccessibleItemName.set("");
  EXPECT_TRUE(process_until([&] { return item("peerCard:700000001") != nullptr; }));
}

TEST_F(ShellView, AUserNameNamingAnImageFetchesNothingInTheChipItsTooltipOrTheMenu) {
  // Counts what is asked of it, so an image fetched because of the name would be seen here as a
  // request for /x.
  ui_core::testing::RequestCounter http;
  ASSERT_NE(http.port(), 0);
  const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(http.port());
  const QString name = QStringLiteral("<img src=\"%1x\">").arg(base);
  user->set(name);
  // Counts the visible texts equal to the whole name, tags included. A text that took the name for
  // markup would still carry it in `text`, so the request counter has to settle that part.
  auto shown = [&] {
    int n = 0;
    for (QQuickItem* i : ui_core::testing::all_items(t->view->contentItem()))
      if (i->isVisible() && i->inherits("QQuickText") && i->property("text").toString() == name) ++n;
    return n;
  };
  ASSERT_TRUE(process_until([&] { return item("accountChip") != nullptr; }));
  // The first character is taken as it is, with no regard to markup.
  EXPECT_EQ(shell->topbar().monogram(), "<");
  ASSERT_TRUE(process_until([&] { return text("onlineLabel") == "Online"; }));
  // Resting on the chip shows its tooltip; the click that opens the menu closes it.
  QQuickItem* chip = item("accountChip");
  QTest::mouseMove(t->view.get(), chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint());
  // The chip's text is one and the tooltip's the second.
  ASSERT_TRUE(process_until([&] { return shown() >= 2; }, std::chrono::seconds(5))) << shown();
  ASSERT_TRUE(click("accountChip"));
  QObject* menu = view->findChild<QObject*>(QStringLiteral("accountMenu"));
  ASSERT_TRUE(menu);
  ASSERT_TRUE(process_until([&] { return menu->property("opened").toBool(); }, std::chrono::seconds(5)));
  // Two again, but now the chip and the menu's header: exactly two also means that the tooltip has
  // gone.
  EXPECT_TRUE(process_until([&] { return shown() == 2; }, std::chrono::seconds(5))) << "chip and menu: " << shown();
  // An image loads on the same engine as a rich text's <img> would; once its request is in
  // and two more frames are drawn, a fetch of the name's image would have come too.
  QQmlComponent c(&t->w->engine());
  c.setData(QStringLiteral("import QtQuick\nImage { source: \"%1probe.png\" }").arg(base).toUtf8(),
            QUrl(QStringLiteral("qrc:/test/probe.qml")));
  std::unique_ptr<QObject> probe(c.create());
  auto* image = qobject_cast<QQuickItem*>(probe.get());
  ASSERT_TRUE(image);
  image->setParentItem(t->view->contentItem());
  // Proves that this engine does load images from the counter's address; without it, no request
  // for /x could simply mean that nothing loads at all.
  ASSERT_TRUE(process_until([&] { return http.count("/probe.png") == 1; }));
  // Two frames drawn after the probe's request give a fetch started by the name time to arrive.
  for (int frame = 0; frame < 2; ++frame) {
    bool swapped = false;
    auto conn = QObject::connect(t->view.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
    // A window with nothing new to draw swaps no frame, so one is asked for.
    t->view->update();
    ASSERT_TRUE(process_until([&] { return swapped; }));
    // The connection writes to a variable of this turn of the loop, so it must not outlive it.
    QObject::disconnect(conn);
  }
  EXPECT_EQ(http.count("/x"), 0);
  // The probe is the single request; this also catches a fetch under another path than /x.
  EXPECT_EQ(http.total(), 1);
}

}  // namespace
}  // namespace ui_shell
