// The device page's and top bar's rules as tables, against the recording core on a fake
// clock: the hero's values, the banner, the action bar and the more menu by sign-in
// state, the monogram, and the elapsed time of control.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_models/server_model.hpp"
#include "ui_shell/device_page.hpp"
#include "ui_shell/shell.hpp"
#include "ui_shell/topbar.hpp"
#include "window_fixture.hpp"

namespace ui_shell {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// An id loses its blanks before it is grouped: "12 34" becomes 1234, so a lone 1 leads and 234
// follows, and ten digits start with a group of one. Two blanks strip to nothing and show the
// dash, as the empty text does. With is_id false the value keeps its own blanks ("a b"), but an
// empty one still turns into the dash.
TEST(DeviceRules, TheHeroShowsIdsInGroupsOfThreeFromTheRight) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"123 456 789", true, "123 456 789"},   {"123456789", true, "123 456 789"},
      {"1234567890", true, "1 234 567 890"},  {"12 34", true, "1 234"},
      {"ab cdefg", true, "a bcd efg"},         {"  ", true, "\u2014"},
      {"", true, "\u2014"},                     {"-", false, "-"},
      {"", false, "\u2014"},                    {"a b", false, "a b"},
  };
  for (const auto& [value, is_id, shown] : cases)
    EXPECT_EQ(vqk_hero_shown(QString::fromUtf8(value), is_id), QString::fromUtf8(shown)) << value;
}

// A character here can span several code units: the emoji is a surrogate pair, and e with U+0301
// is a letter plus a combining mark. Taking the first QChar alone would cut both apart. An empty
// name has no character to take and gives "?".
TEST(DeviceRules, TheMonogramIsTheFirstCharacterUpperCased) {
  const std::pair<const char*, const char*> cases[] = {
      {"alice", "A"}, {"Bob", "B"}, {"", "?"}, {"\u00e9mile", "\u00c9"}, {"e\u0301mile", "E\u0301"},
      {"\U0001F600x", "\U0001F600"}, {"<img src=x>", "<"}, {"\u5f20\u4e09", "\u5f20"},
  };
  for (const auto& [name, letter] : cases)
    EXPECT_EQ(vqk_monogram(QString::fromUtf8(name)), QString::fromUtf8(letter)) << name;
}

// Hands the shell its own user text, so a test signs in and out with user->set() and leaves the
// window's user model alone. The clock is declared before the window that uses it and so is
// destroyed after it.
struct DeviceTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::shared_ptr<ui_core::ObservableText> user = std::make_shared<ui_core::ObservableText>();
  std::unique_ptr<ShellModel> shell;

  DeviceTest() {
    core.answers["mainGetConnectStatus"] = Value{std::string(R"({"status_num":1})")};
    core.answers["mainGetMyId"] = Value{std::string("123456789")};
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    EXPECT_TRUE(t->show());
    shell = std::make_unique<ShellModel>(*t->w, nullptr, user);
  }
  ~DeviceTest() override {
    // The shell keeps a reference to the window's context, so it has to go before the window.
    shell.reset();
    t.reset();
  }
  // An entry whose field is missing or empty gives an empty text, which is how the gap between
  // menu groups appears as "" in the expected lists.
  static QStringList keys(const QVariantList& entries, const char* field) {
    QStringList out;
    for (const QVariant& e : entries) out << e.toMap().value(field).toString();
    return out;
  }
  QString toast() {
    const auto shown = t->w->toasts().entries();
    return shown.isEmpty() ? QString() : shown.last()->property("text").toString();
  }
};

// The cases run in order on one shell, so each starts from the state the one before left. Control
// wins over the sign-in state: a count above 0 gives the "controlled" hero with or without a user,
// and only at 0 does the user decide between "signIn" and "idle".
TEST_F(DeviceTest, TheBannerAndHeroFollowTheCountAndTheSignIn) {
  VqkDevicePage& d = shell->device();
  struct Case {
    const char* user;
    const char* status;
    const char* hero;
    const char* banner;
  };
  const Case cases[] = {
      {"", R"({"status_num":1,"video_conn_count":0})", "signIn", ""},
      {"", R"({"status_num":1,"video_conn_count":1})", "controlled", "This computer is being controlled"},
      {"", R"({"status_num":1,"video_conn_count":0})", "signIn", ""},
      {"alice", R"({"status_num":1,"video_conn_count":3})", "controlled", "Controlled by 3 devices"},
      {"alice", R"({"status_num":1,"video_conn_count":0})", "idle", ""},
  };
  std::uint64_t seq = 0;
  for (const Case& c : cases) {
    user->set(c.user);
    // The number rises with each case because on_status() drops an answer numbered below the last
    // one it took.
    shell->on_status(++seq, c.status);
    EXPECT_EQ(d.hero(), c.hero) << c.status << " " << c.user;
    EXPECT_EQ(d.bannerVisible(), QString(c.banner) != "") << c.status;
    EXPECT_EQ(d.bannerText(), c.banner) << c.status;
  }
}

TEST_F(DeviceTest, NothingOfTheIdWhileSignedOutAndTheCellsFollowTheSignIn) {
  VqkDevicePage& d = shell->device();
  auto& server = t->w->globalFFI()->model<ui_models::ServerModel>(*t->w);
  // Fills the server model with the id first, so the empty idShown() below comes from being signed
  // out and not from an id that is still unknown.
  QFuture<void> f = server.fetchID();
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  ASSERT_EQ(server._serverId.text(), "123 456 789");
  EXPECT_EQ(d.idShown(), "");
  EXPECT_EQ(d.passwordShown(), "");
  EXPECT_EQ(keys(d.actions(), "key"), QStringList({"security", "network", "more"}));
  EXPECT_EQ(keys(shell->topbar().moreEntries(), "label"), QStringList({"Settings…"}));
  // These calls bypass the lists, which do not offer the entries while signed out. The handlers
  // have to refuse on their own: nothing reaches the clipboard and no new password is asked for.
  d.copyHeroId();
  d.runAction("copyId");
  shell->topbar().chooseMore(VqkTopbar::kCopyId);
  shell->topbar().chooseMore(VqkTopbar::kRefreshPassword);
  EXPECT_TRUE(t->services.clipboard.texts.empty());
  EXPECT_TRUE(core.calls_of("mainUpdateTemporaryPassword").empty());

  // Signing in is enough to show the id; nothing is fetched again.
  user->set("alice");
  EXPECT_EQ(d.idShown(), "123 456 789");
  EXPECT_EQ(keys(d.actions(), "key"), QStringList({"copyId", "newPassword", "security", "network", "more"}));
  EXPECT_EQ(keys(shell->topbar().moreEntries(), "label"),
            QStringList({"Copy ID", "Refresh password", "", "Settings…"}));
  d.runAction("copyId");
  EXPECT_EQ(t->services.clipboard.texts.back(), "123 456 789");
  EXPECT_EQ(toast(), "ID copied");
  d.copyHeroId();
  EXPECT_EQ(t->services.clipboard.texts.back(), "123456789");
  shell->topbar().chooseMore(VqkTopbar::kCopyId);
  EXPECT_EQ(t->services.clipboard.texts.back(), "123 456 789");
  d.runAction("newPassword");
  shell->topbar().chooseMore(VqkTopbar::kRefreshPassword);
  // One call from the action bar and one from the top bar's menu.
  EXPECT_EQ(core.calls_of("mainUpdateTemporaryPassword").size(), 2u);
  const std::pair<const char*, const char*> tabs[] = {{"security", "safety"}, {"network", "network"}, {"more", "general"}};
  for (const auto& [key, tab] : tabs) {
    d.runAction(key);
    EXPECT_EQ(shell->nav(), VqkNav::settings) << key;
    EXPECT_EQ(shell->settingsTab(), tab) << key;
  }
}

TEST_F(DeviceTest, TheElapsedTimeCountsFromThePollThatSawControlBegin) {
  VqkDevicePage& d = shell->device();
  shell->on_status(1, R"({"status_num":1,"video_conn_count":1})");
  EXPECT_EQ(d.elapsedText(), "Connected 00:00:00");
  // 61 000 ms are one minute and one second.
  clock.advance(61'000);
  EXPECT_EQ(d.elapsedText(), "Connected 00:01:01");
  // 1 -> 2 keeps the start.
  shell->on_status(2, R"({"status_num":1,"video_conn_count":2})");
  // The start is a time of day: the line counts on the wall clock.
  clock.jump_wall(3'599'000);
  // 61 s so far, 3599 s from the jump and this last second make 3661 s, which is 01:01:01. A start
  // moved by the change from 1 to 2 would show less.
  clock.advance(1000);
  EXPECT_EQ(d.elapsedText(), "Connected 01:01:01");
  shell->on_status(3, R"({"status_num":1,"video_conn_count":0})");
  EXPECT_EQ(d.elapsedText(), "");
  // The count went back to 0 in between, so this answer sets a new start instead of resuming the
  // old one.
  shell->on_status(4, R"({"status_num":1,"video_conn_count":1})");
  EXPECT_EQ(d.elapsedText(), "Connected 00:00:00");
}

TEST_F(DeviceTest, AccountsDisabledHideTheAccountPlace) {
  // Set after the fixture's shell was built: that one still reports accounts as enabled, so its
  // top bar does not ask the core again.
  core.answers["isDisableAccount"] = Value{true};
  ShellModel other(*t->w, nullptr, user);
  EXPECT_FALSE(other.topbar().accountsEnabled());
  EXPECT_TRUE(shell->topbar().accountsEnabled());
}

}  // namespace
}  // namespace ui_shell
