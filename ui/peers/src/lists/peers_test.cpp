// A peer list over a window of the recording core: load events replace it and keep online
// states, online answers notify only when something changed, bad "peers" empties it with
// one log line, and a load event without "peers" changes nothing.
#include "ui_peers/peers.hpp"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "log_lines.hpp"
#include "recording_core.hpp"
#include "window_fixture.hpp"

namespace ui_peers {
namespace {

using ui_core::testing::process_until;

struct PeersTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t;
  Peers recent{t.w->ffi(), "recent peer", "load_recent_peers"};
  int notified = 0;

  PeersTest() { QObject::connect(&recent, &Peers::updated, [this] { ++notified; }); }

  void send(const QJsonObject& event) {
    QFuture<bool> done = t.w->ffi().tryHandle(event);
    ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  }
  void load(const QString& peers, const QJsonValue& ids = QJsonValue::Undefined) {
    QJsonObject e{{"name", "load_recent_peers"}, {"peers", peers}};
    if (!ids.isUndefined()) e.insert("ids", ids);
    send(e);
  }
  void answer(const QString& onlines, const QString& offlines) {
    send({{"name", "callback_query_onlines"}, {"onlines", onlines}, {"offlines", offlines}});
  }
  std::vector<bool> online() const {
    std::vector<bool> out;
    for (const Peer& p : recent.peers()) out.push_back(p.online);
    return out;
  }
};

TEST_F(PeersTest, OnlineStatesSurviveAReloadAndANewPeerStartsOffline) {
  load(R"([{"id":"1"},{"id":"2"}])", "1,9");
  EXPECT_EQ(recent.ids(), (QStringList{"1", "9"}));
  EXPECT_EQ(notified, 1);
  answer("1", "");
  EXPECT_EQ(online(), (std::vector<bool>{true, false}));
  EXPECT_EQ(recent.lastEvent(), UpdateEvent::online);
  EXPECT_EQ(notified, 2);
  load(R"([{"id":"3"},{"id":"1"}])");
  EXPECT_EQ(online(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(recent.ids().isEmpty());
  EXPECT_EQ(recent.lastEvent(), UpdateEvent::load);
  load("");
  EXPECT_TRUE(recent.peers().empty());
}

TEST_F(PeersTest, AnAnswerThatChangesNothingNotifiesNobody) {
  load(R"([{"id":"1"},{"id":"1"},{"id":"2"}])");
  answer("1", "2");  // both records of "1" go online; "2" already offline
  EXPECT_EQ(online(), (std::vector<bool>{true, true, false}));
  const int before = notified;
  answer("", "");
  answer("1", "");
  send({{"name", "callback_query_onlines"}});  // neither side: both empty
  EXPECT_EQ(notified, before);
  answer("", "1");
  EXPECT_EQ(online(), (std::vector<bool>{false, false, false}));
}

TEST_F(PeersTest, BadPeersEmptyTheListWithOneLogLineAndNoPeersChangesNothing) {
  load(R"([{"id":"1"}])");
  ASSERT_EQ(recent.peers().size(), 1u);
  send({{"name", "load_recent_peers"}, {"ids", "5"}});  // no "peers": rejected
  EXPECT_EQ(recent.peers().size(), 1u);
  EXPECT_TRUE(recent.ids().isEmpty());
  EXPECT_EQ(notified, 1);
  for (const char* bad : {"not json", R"({"id":"1"})", R"([{"id":"1","hash":"s3cr3t","tags":[7]}])",
                          R"([{"id":"1","hash":"s3cr3t","username":12345}])"}) {
    load(R"([{"id":"1"}])");
    const int before = notified;
    ui_peers::testing::LogLines log("ui_peers");
    load(QString::fromUtf8(bad));
    EXPECT_TRUE(recent.peers().empty()) << bad;
    EXPECT_EQ(notified, before + 1) << bad;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << bad;
    EXPECT_EQ(lines[0].rfind("peers(): ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("s3cr3t"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("12345"), std::string::npos) << lines[0];
  }
}

TEST_F(PeersTest, AListWithAnOwnerReadsTheOwnersListAndASecondOfTheNameGetsNoEvents) {
  std::vector<Peer> book(2);
  book[0].id = "a";
  book[1].id = "b";
  Peers ab(t.w->ffi(), "address book peer", "load_address_book_peers", [&] { return &book; });
  EXPECT_EQ(&ab.peers(), &book);
  send({{"name", "callback_query_onlines"}, {"onlines", "b"}, {"offlines", ""}});
  EXPECT_TRUE(book[1].online);  // the owner's record
  book.push_back(book[0]);
  book.back().id = "c";
  send({{"name", "load_address_book_peers"}});
  EXPECT_EQ(ab.peers().size(), 3u);
  EXPECT_TRUE(book[1].online);

  Peers second(t.w->ffi(), "recent peer", "load_recent_peers");
  EXPECT_FALSE(second.registered());
  load(R"([{"id":"1"}])");
  EXPECT_TRUE(second.peers().empty());
  EXPECT_EQ(recent.peers().size(), 1u);
}

}  // namespace
}  // namespace ui_peers
