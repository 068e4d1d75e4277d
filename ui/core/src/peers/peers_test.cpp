// The remote-ID field's search: the query it makes of the typed text, and which peers
// the one pass over the lower-cased fields finds.
#include <gtest/gtest.h>

#include "ui_core/peers.hpp"

namespace ui_core {
namespace {

TEST(PeerSearchQuery, AGroupedNumberLosesItsSpacesOtherTextKeepsThem) {
  struct Case {
    const char* typed;
    const char* want;
  } cases[] = {
      {"123 456 789", "123456789"},
      {" 123 456 789 ", "123456789"},
      {"Office PC", "office pc"},
      {" Office ", " office "},
      {"12a 34", "12a 34"},  // not a number: typed as is
      {"ÄBC", "äbc"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(peerSearchQuery(QString::fromUtf8(c.typed)), QString::fromUtf8(c.want)) << c.typed;
}

TEST(PeerSearchIndex, FindsByAnyOfFourFieldsInListOrderAndIgnoresTheNote) {
  std::vector<Peer> peers(5);
  peers[0].id = "123456789";
  peers[1].id = "555000111";
  peers[1].alias = "Office PC";
  peers[2].id = "777";
  peers[2].username = "OFFICE";
  peers[3].id = "888";
  peers[3].hostname = "build-office";
  peers[4].id = "999";
  peers[4].note = "office";  // the note is not searched here
  PeerSearchIndex index;
  index.reset(peers);
  EXPECT_EQ(index.match("office"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(index.match("office pc"), (std::vector<int>{1}));
  EXPECT_EQ(index.match("456"), (std::vector<int>{0}));
  EXPECT_EQ(index.match(peerSearchQuery("123 456 789")), (std::vector<int>{0}));
  EXPECT_TRUE(index.match("nothing").empty());
  // A new list replaces the old one.
  index.reset({peers[4]});
  EXPECT_TRUE(index.match("office").empty());
  EXPECT_EQ(index.match("99"), (std::vector<int>{0}));
}

}  // namespace
}  // namespace ui_core
