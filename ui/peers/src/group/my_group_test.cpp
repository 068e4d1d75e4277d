// The accessible-devices page's rules as tables: the peer filter by search and choice, the
// left list's rows and labels, the taps and the search edit; then the page's screens and
// banner over the stand-in core and the API server double.
#include "ui_peers/my_group.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "api_server/api_server.hpp"
#include "standin_window.hpp"
#include "ui_core/common_widgets.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/window_peers.hpp"

namespace ui_peers {
namespace {

using ui_core::testing::process_until;

ui_models::UserPayload named_user(const char* name, const char* display = "") {
  ui_models::UserPayload u;
  u.name = QString::fromUtf8(name);
  u.displayName = QString::fromUtf8(display);
  return u;
}

Peer group_peer(const char* id, const char* login, const char* group) {
  Peer p;
  p.id = id;
  p.loginName = login;
  p.device_group_name = group;
  return p;
}

// A model with groups "Office" and "lab", users ann ("Ann Lee"), bob (no display name) and
// a peer per owner and group, plus peers of an unknown group and of nobody.
struct Groups {
  GroupModel model{AbHost{}};
  Groups() {
    model.deviceGroups = {{"Office"}, {"lab"}};
    model.users = {named_user("ann", "Ann Lee"), named_user("bob")};
    model.peerList = {group_peer("1", "ann", "Office"), group_peer("2", "bob", "lab"), group_peer("3", "bob", "Officeless"),
                      group_peer("4", "", ""), group_peer("5", "carl", "Office")};
  }
  QString shown(const char* search, const char* chosen = "", bool group = false) {
    model.searchAccessibleItemNameText.set(search);
    model.selectedAccessibleItemName.set(chosen);
    model.isSelectedDeviceGroup.set(group);
    QString out;
    for (const Peer& p : model.peerList)
      if (MyGroupPeerView::filter(model, p)) out += p.id;
    return out;
  }
};

TEST(MyGroupFilter, SearchAndChoiceNarrowThePeers) {
  const struct {
    const char* search;
    const char* chosen;
    bool group;
    const char* shown;
  } cases[] = {
      {"", "", false, "12345"},             // nothing asked: all pass
      {"zzz", "", false, ""},               // no match hides all, also peers without owner or group
      {"ann", "", false, "1"},              // by the owner's name
      {"LEE", "", false, "1"},              // by the owner's display name, any case
      {"bo", "", false, "23"},              // bob owns 2 and 3
      {"office", "", false, "15"},          // by a listed group; "Officeless" is no group of the list
      {"officeless", "", false, ""},        // the peer's group holds the text but is not listed
      {"", "Office", true, "15"},           // the chosen group
      {"", "bob", false, "23"},             // the chosen user
      {"", "Office", false, ""},            // a user named "Office": nobody
      {"", "office", true, ""},             // names compare exactly
      {"o", "lab", true, "2"},              // search and choice together
      {"", "carl", false, "5"},             // an owner who is not listed still matches a choice
  };
  Groups g;
  for (const auto& c : cases)
    EXPECT_EQ(g.shown(c.search, c.chosen, c.group), c.shown) << "search " << c.search << " chosen " << c.chosen;
  GroupModel empty{AbHost{}};
  EXPECT_TRUE(myGroupItems(empty, "me").empty());
  EXPECT_TRUE(MyGroupPeerView::filter(empty, group_peer("9", "x", "y")));
}

QString rows(const std::vector<MyGroupItem>& items) {
  QStringList out;
  for (const MyGroupItem& i : items)
    out << (i.group ? "G:" : "U:") + i.label + (i.group ? "" : "/" + i.initial) + (i.me ? "*" : "") +
               (i.highlighted ? "!" : "");
  return out.join(' ');
}

TEST(MyGroupList, GroupsThenUsersLabelledAndMarked) {
  GroupModel m{AbHost{}};
  m.deviceGroups = {{"Office"}, {"lab"}};
  m.users = {named_user("me", "Mia"), named_user("ann", "Sam"), named_user("sam", "Sam"), named_user("x", "  "), named_user("y"),
             named_user("z", "  "), named_user("", ""), named_user("é1", ""), named_user("amy", "👩‍💻 Amy")};
  const struct {
    const char* search;
    const char* chosen;
    bool group;
    const char* rows;
  } cases[] = {
      // Two shown users share "Sam": each gets " (@name)"; a blank display name falls back to
      // the name; a user with neither shows "?" in the circle.
      {"", "", false,
       "G:Office G:lab U:Mia/M* U:Sam (@ann)/S U:Sam (@sam)/S U:x/X U:y/Y U:z/Z U:/? U:é1/É U:👩‍💻 Amy/👩‍💻"},
      // Only one "Sam" is shown: no suffix.
      {"ann", "", false, "U:Sam/S"},
      {"LAB", "", false, "G:lab"},
      {"", "lab", true, "G:Office G:lab! U:Mia/M* U:Sam (@ann)/S U:Sam (@sam)/S U:x/X U:y/Y U:z/Z U:/? U:é1/É U:👩‍💻 Amy/👩‍💻"},
      {"m", "me", false, "U:Mia/M*! U:Sam (@ann)/S U:Sam (@sam)/S U:👩‍💻 Amy/👩‍💻"},
      // A group chosen under the user's name does not mark the user.
      {"mi", "me", true, "U:Mia/M*"},
  };
  for (const auto& c : cases) {
    m.searchAccessibleItemNameText.set(c.search);
    m.selectedAccessibleItemName.set(c.chosen);
    m.isSelectedDeviceGroup.set(c.group);
    EXPECT_EQ(rows(myGroupItems(m, "me")), QString::fromUtf8(c.rows)) << "search " << c.search;
  }
  // Two blank display names falling back to one name: labelled by the name, no suffix.
  GroupModel twins{AbHost{}};
  twins.users = {named_user("kim", " "), named_user("kim", "")};
  EXPECT_EQ(rows(myGroupItems(twins, "")), "U:kim/K U:kim/K");
}

TEST(MyGroupTaps, ReTapClearsAndTypingDropsTheChoice) {
  GroupModel m{AbHost{}};
  const struct {
    const char* tap;  // "g:NAME", "u:NAME" or "s:TEXT"
    const char* chosen;
    bool group;
  } steps[] = {
      {"g:Office", "Office", true},  {"g:Office", "", true},    {"u:ann", "ann", false},
      {"u:ann", "", false},          {"g:lab", "lab", true},    {"u:lab", "", false},  // a user named like the group
      {"u:bob", "bob", false},       {"s:b", "", false},        {"g:Office", "Office", true},
      {"s:Office", "", true},
  };
  for (const auto& s : steps) {
    const QString step = QString::fromUtf8(s.tap), arg = step.mid(2);
    if (step.startsWith("g:")) tapMyGroupDeviceGroup(m, arg);
    if (step.startsWith("u:")) tapMyGroupUser(m, arg);
    if (step.startsWith("s:")) {
      setMyGroupSearch(m, arg);
      EXPECT_EQ(m.searchAccessibleItemNameText.value(), arg);
    }
    EXPECT_EQ(m.selectedAccessibleItemName.value(), s.chosen) << s.tap;
    EXPECT_EQ(m.isSelectedDeviceGroup.value(), s.group) << s.tap;
  }
  // A reset keeps the search and the kind, and drops the choice.
  tapMyGroupDeviceGroup(m, "lab");
  (void)m.reset();
  EXPECT_EQ(m.selectedAccessibleItemName.value(), "");
  EXPECT_TRUE(m.isSelectedDeviceGroup.value());
  EXPECT_EQ(m.searchAccessibleItemNameText.value(), "Office");
}

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;

ApiReply page_reply(int status, std::string body) { return ApiReply{status, std::move(body), {}}; }

// The page in the main window of the stand-in core, over an API server whose users reply
// can fail and be held.
struct PageWindow {
  ui_models::testing::StandinWindow s{true};
  std::unique_ptr<quillon_testing::ApiServer> api;
  std::atomic<bool> fail_users{false}, hold{false}, held{false};
  PageWindow() {
    api = std::make_unique<quillon_testing::ApiServer>([this](const ApiRequest& r) {
      if (r.target.rfind("/api/device-group/accessible?", 0) == 0)
        return page_reply(200, R"({"total":1,"data":[{"name":"Office"}]})");
      if (r.target.rfind("/api/users?", 0) == 0) {
        held = true;
        // Bounded: the test lets it go well within this.
        for (int i = 0; hold && i < 500; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fail_users) return page_reply(500, R"({"error":"database is gone"})");
        return page_reply(200, R"({"total":2,"data":[{"name":"ann"},{"name":"me","display_name":"Mia"}]})");
      }
      if (r.target.rfind("/api/peers?", 0) == 0)
        return page_reply(200, R"({"total":1,"data":[{"id":"1","user_name":"ann","device_group_name":"Office"}]})");
      return page_reply(404, "");
    });
    wait(s.t->w->ffi().impl()->mainSetOption("api-server", QString::fromStdString(api->url())));
    wait(s.t->w->ffi().impl()->mainSetLocalOption("access_token", "tok"));
  }
  template <class T>
  void wait(QFuture<T> f) {
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(5)));
  }
  ui_core::WindowContext& w() { return *s.t->w; }
  ui_models::UserModel& users() { return w().globalFFI()->model<ui_models::UserModel>(w()); }
  GroupModel& groups() { return WindowPeers::of(w())->groupModel(); }
};

TEST(MyGroupPageScreens, SignInErrorProgressThenListsWhichAPullKeepsAndAFailureBanners) {
  PageWindow p;
  MyGroupPage page(*WindowPeers::of(p.w()), p.w());
  auto* banner = qobject_cast<ui_core::ErrorBanner*>(page.banner());
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(page.screen(), "login");
  p.users().userName.set("me");
  p.users().networkError.set("offline");
  EXPECT_EQ(page.screen(), "networkError");
  p.users().networkError.set("");

  // The first pull: progress while nothing is at hand.
  p.hold = true;
  QFuture<void> first = p.groups().pull();
  ASSERT_TRUE(process_until([&] { return p.held.load(); }, std::chrono::seconds(5)));
  EXPECT_EQ(page.screen(), "loading");
  p.hold = false;
  p.wait(first);
  EXPECT_EQ(page.screen(), "groups");
  EXPECT_EQ(page.items().size(), 3);
  EXPECT_EQ(page.items()[1].toMap().value("label").toString(), "Mia");
  EXPECT_TRUE(page.items()[1].toMap().value("me").toBool()) << "the signed-in user first, with the badge";
  EXPECT_EQ(page.view().count(), 1);

  // A second pull, held: the lists stay, no progress; then it fails and the banner shows.
  p.held = false;
  p.hold = true;
  p.fail_users = true;
  QFuture<void> second = p.groups().pull();
  ASSERT_TRUE(process_until([&] { return p.held.load(); }, std::chrono::seconds(5)));
  EXPECT_EQ(page.screen(), "groups");
  EXPECT_FALSE(banner->shown()) << "no banner while loading";
  p.hold = false;
  p.wait(second);
  EXPECT_EQ(page.items().size(), 3);
  EXPECT_EQ(page.view().count(), 1);
  EXPECT_TRUE(banner->shown());
  EXPECT_TRUE(banner->text().contains("database is gone")) << banner->text().toStdString();
  banner->close();
  EXPECT_FALSE(banner->shown());
  EXPECT_EQ(p.groups().loadError.value(), "");

  // The peers follow the choice and the search; a page made again shows the same search.
  page.tapUser("me");
  EXPECT_EQ(page.view().count(), 0);
  page.tapUser("me");
  EXPECT_EQ(page.view().count(), 1);
  page.setSearchText("zz");
  EXPECT_EQ(page.view().count(), 0);
  MyGroupPage again(*WindowPeers::of(p.w()), p.w());
  EXPECT_EQ(again.searchText(), "zz");
  EXPECT_EQ(again.view().count(), 0);
  page.setSearchText("");
}

}  // namespace
}  // namespace ui_peers
