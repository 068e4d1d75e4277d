// The stand-ins of the address books and groups: no books or groups, the placeholder
// book's name, no change taken, and the tag colours of the colour rule.
#include "ui_peers/books.hpp"

#include <gtest/gtest.h>

#include "ui_core/rules.hpp"

namespace ui_peers {
namespace {

struct StoredColours : NoBooks {
  std::vector<std::pair<QString, QRgb>> tagColors() const override {
    return {{"work", 0xFF112233}, {"Untagged", 0xFF445566}};
  }
};

TEST(NoBooks, HoldsNothingTakesNoChangeAndColoursTagsByTheRule) {
  NoBooks books;
  EXPECT_EQ(books.currentName(), "dummpy");
  EXPECT_TRUE(books.allPeers().empty() && books.currentPeers()->empty());
  EXPECT_TRUE(books.writableBooks().isEmpty());
  EXPECT_FALSE(books.changeAlias("1", "a") || books.deletePeers({"1"}) || books.changePersonalHashPassword("1", "h"));
  EXPECT_EQ(books.getCurrentAbTagColor("Untagged"), 0xFF0071FFu);
  EXPECT_EQ(books.getCurrentAbTagColor("home"), ui_core::str2color2("home"));

  StoredColours stored;
  EXPECT_EQ(stored.getCurrentAbTagColor("work"), 0xFF112233u);
  EXPECT_EQ(stored.getCurrentAbTagColor("Untagged"), 0xFF0071FFu);  // whatever the book stores
  EXPECT_EQ(stored.getCurrentAbTagColor("home"), ui_core::str2color2("home", {0xFF112233, 0xFF445566}));
  NoGroups groups;
  EXPECT_TRUE(groups.peers()->empty());
}

}  // namespace
}  // namespace ui_peers
