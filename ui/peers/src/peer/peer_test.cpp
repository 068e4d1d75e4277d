// The peer record's JSON forms: what each key reads as, which wrong types fail the record
// (and that the error names the key and type, never the value), and the written forms.
#include "ui_peers/peer.hpp"

#include <gtest/gtest.h>

namespace ui_peers {
namespace {

TEST(PeerJson, ReadsEachKeyAsItsTypeAllows) {
  auto p = fromJson(R"({"id":"123"})");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->id, "123");
  EXPECT_TRUE(p->hash.isEmpty() && p->username.isEmpty() && p->alias.isEmpty() && p->note.isEmpty());
  EXPECT_TRUE(p->tags.isEmpty());
  EXPECT_FALSE(p->forceAlwaysRelay);
  EXPECT_FALSE(p->online);
  EXPECT_FALSE(p->same_server.has_value());

  struct Case {
    const char* json;
    bool relay;
    const char* note;
    std::optional<bool> same_server;
  } cases[] = {
      {R"({"id":"1","forceAlwaysRelay":true})", false, "", std::nullopt},   // a boolean is not the text
      {R"({"id":"1","forceAlwaysRelay":"true"})", true, "", std::nullopt},
      {R"({"id":"1","forceAlwaysRelay":"TRUE"})", false, "", std::nullopt},
      {R"({"id":"1","note":7})", false, "", std::nullopt},                  // a non-text note is empty
      {R"({"id":"1","note":"n"})", false, "n", std::nullopt},
      {R"({"id":"1","same_server":null})", false, "", std::nullopt},
      {R"({"id":"1","same_server":false})", false, "", false},
      {R"({"id":"1","username":null,"tags":null,"extra":{"a":[1]}})", false, "", std::nullopt},
  };
  for (const Case& c : cases) {
    auto q = fromJson(c.json);
    ASSERT_TRUE(q) << c.json << ": " << q.error().message;
    EXPECT_EQ(q->forceAlwaysRelay, c.relay) << c.json;
    EXPECT_EQ(q->note, QString::fromUtf8(c.note)) << c.json;
    EXPECT_EQ(q->same_server, c.same_server) << c.json;
  }
}

TEST(PeerJson, AWrongTypeFailsNamingKeyAndTypeButNotTheValue) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"id":"1","username":4242})", "type error: \"username\" must be a text, not a number"},
      {R"({"id":"1","tags":"secret-tag"})", "type error: \"tags\" must be a list, not a text"},
      {R"({"id":"1","tags":["a",9137]})", "type error: \"tags\" must be a list of texts, not a number"},
      {R"({"id":"1","same_server":"yes"})", "type error: \"same_server\" must be a boolean, not a text"},
      {R"({"id":true})", "type error: \"id\" must be a text, not a boolean"},
      {R"(["1"])", "a peer must be an object, not a list"},
  };
  for (const Case& c : cases) {
    auto q = fromJson(c.json);
    ASSERT_FALSE(q) << c.json;
    EXPECT_EQ(q.error().message, c.error);
    for (const char* value : {"4242", "secret-tag", "9137", "yes"})
      EXPECT_EQ(q.error().message.find(value), std::string::npos) << c.json;
  }
}

TEST(PeerJson, WrittenFormsKeepTheirKeyOrderAndReadBack) {
  Peer p;
  p.id = "123";
  p.hash = "h";
  p.alias = "Büro \"A\"";
  p.tags = QStringList{"x", "y"};
  p.online = true;
  EXPECT_EQ(toJson(p),
            R"({"id":"123","hash":"h","password":"","username":"","hostname":"","platform":"","alias":"Büro \"A\"",)"
            R"("tags":["x","y"],"forceAlwaysRelay":"false","rdpPort":"","rdpUsername":"","loginName":"",)"
            R"("device_group_name":"","note":"","same_server":null})");
  p.forceAlwaysRelay = true;
  p.same_server = true;
  auto back = fromJson(toJson(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->alias, p.alias);
  EXPECT_EQ(back->tags, p.tags);
  EXPECT_TRUE(back->forceAlwaysRelay);
  EXPECT_EQ(back->same_server, std::optional<bool>(true));
  EXPECT_FALSE(back->online);  // never written
  EXPECT_EQ(toCustomJson(p, false), R"({"id":"123","username":"","hostname":"","platform":"","alias":"Büro \"A\"","tags":["x","y"]})");
  EXPECT_NE(toCustomJson(p, true).find(R"(,"hash":"h"})"), std::string::npos);
  EXPECT_EQ(toGroupCacheJson(p),
            R"({"id":"123","username":"","hostname":"","platform":"","loginName":"","device_group_name":""})");
}

TEST(PeerJson, ACopyIsOnlineLikeItsSourceAndHasTagsOfItsOwn) {
  Peer p;
  p.id = "1";
  p.online = true;
  p.tags = QStringList{"a"};
  Peer c = p;
  c.tags << "b";
  EXPECT_TRUE(c.online);
  EXPECT_EQ(p.tags, QStringList{"a"});
}

TEST(PeerJson, AListIsReadWholeOrNotAtAll) {
  EXPECT_TRUE(decodePeerList("")->empty());
  auto two = decodePeerList(R"([{"id":"1"},{"id":"2","alias":"B"}])");
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].getId(), "B");
  for (const char* bad : {"nope", "{}", R"([{"id":"1"},3])", R"([{"id":"1"},{"id":2}])", R"([{"id":"1"}] x)", "[{"})
    EXPECT_FALSE(decodePeerList(bad)) << bad;
}

TEST(PeerJson, APageIsReadInOnePassOnlyWhenItIsTheUsualPage) {
  struct Case {
    const char* text;
    bool read;
    bool has_total = false;
    std::optional<std::int64_t> total = std::nullopt;
    int peers = -1;  // -1: no "data" list
  } cases[] = {
      {R"({"total":2,"data":[{"id":"1"},{"id":"2"}]})", true, true, 2, 2},
      {R"( {"data":[],"more":{"a":[1,-0,2.5e-324]},"total":0} )", true, true, 0, 0},
      {R"({"data":[{"id":"1"}]})", true, false, std::nullopt, 1},
      // A total that is no whole number from 0 to 2^53 is left to the checked reading.
      {R"({"total":"3","data":5})", true, true, std::nullopt, -1},
      {R"({"total":1.0})", true, true, std::nullopt, -1},
      {R"({"total":-1})", true, true, std::nullopt, -1},
      {R"({"total":9007199254740993})", true, true, std::nullopt, -1},
      // Texts the usual reading does not explain.
      {R"({"total":1,"data":[],"error":"no"})", false},
      {R"({"total":1,"total":2,"data":[]})", false},
      {R"({"total":1,"data":5,"data":[]})", false},
      {R"({"total":1,"data":[{"id":2}]})", false},
      {R"({"total":1,"data":[]} x)", false},
      {R"({"total":1,"data":[],"x":1e-400})", false},
      {R"({"x":"\ud800","total":1,"data":[]})", false},
      {"{\"total\":1,\"x\":\"\xff\",\"data\":[]}", false},
      {"\xef\xbb\xbf{\"total\":1,\"data\":[]}", false},
      {R"([{"id":"1"}])", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto page = readPeerPage(c.text);
    ASSERT_EQ(page.has_value(), c.read);
    if (!page) continue;
    EXPECT_EQ(page->hasTotal, c.has_total);
    EXPECT_EQ(page->total, c.total);
    EXPECT_EQ(page->data ? static_cast<int>(page->data->size()) : -1, c.peers);
  }
  auto page = readPeerPage(R"({"total":1,"data":[{"id":"7","alias":"A\"x","tags":["t"],"note":3}]})");
  ASSERT_TRUE(page && page->data && page->data->size() == 1);
  EXPECT_EQ((*page->data)[0].alias, "A\"x");
  EXPECT_EQ((*page->data)[0].tags, QStringList{"t"});
  EXPECT_EQ((*page->data)[0].note, "");
}

}  // namespace
}  // namespace ui_peers
