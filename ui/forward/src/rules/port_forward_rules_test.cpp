// The port-forward page's rules: what a port field keeps, the rule the add row asks for,
// the stored rules of a peer record, and the listening and stripe rules of both looks.
#include "ui_forward/port_forward_rules.hpp"

#include <gtest/gtest.h>

namespace ui_forward {
namespace {

TEST(PortForwardRules, APortFieldKeepsOnlyAPortFrom1To65535WithoutLeadingZeros) {
  struct Case {
    const char* text;
    const char* kept;
  } cases[] = {{"1", "1"},         {"80", "80"},   {"65535", "65535"}, {"65536", ""}, {"0", ""},
               {"080", ""},        {"00", ""},     {"8a", ""},         {"-1", ""},    {"+80", ""},
               {" 80", ""},        {"99999", ""},  {"100000", ""},     {"", ""},      {"١٢", ""},
               {"8080", "8080"},   {"6553", "6553"}};
  for (const Case& c : cases) {
    EXPECT_EQ(filter_port_text(QString::fromUtf8(c.text)), QString::fromUtf8(c.kept)) << c.text;
    EXPECT_EQ(port_of(QString::fromUtf8(c.text)).has_value(), *c.kept != '\0') << c.text;
  }
}

TEST(PortForwardRules, TheAddRowsRuleTrimsTheHostAndAnEmptyOneIsLocalhost) {
  struct Case {
    const char *local, *host, *remote;
    std::optional<PortForwardRule> rule;
  } cases[] = {
      {"8080", "", "80", PortForwardRule{8080, "localhost", 80}},
      {"8080", "  10.0.0.2\t", "22", PortForwardRule{8080, "10.0.0.2", 22}},
      {"8080", "   ", "80", std::nullopt},
      {"8080", "\t", "80", std::nullopt},
      {"", "host", "80", std::nullopt},
      {"8080", "host", "", std::nullopt},
      {"0", "host", "80", std::nullopt},
      {"8080", "host", "65536", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rule_to_add(c.local, c.host, c.remote), c.rule) << c.local << " " << c.host << " " << c.remote;
}

TEST(PortForwardRules, StoredRulesSkipElementsOfTheWrongKindAndAnUnreadableListIsNone) {
  const auto rules = stored_rules(
      R"({"info":{},"port_forwards":[[8080,"localhost",80],[1,2,3],"x",[0,"a",1],[9,"b",65536],)"
      R"([2.5,"c",4],[22,"srv",22,1],[22,"srv"],[3389,"10.0.0.9",3389]]})");
  ASSERT_TRUE(rules.has_value());
  EXPECT_EQ(*rules, (std::vector<PortForwardRule>{{8080, "localhost", 80}, {3389, "10.0.0.9", 3389}}));
  EXPECT_EQ(stored_rules(R"({"port_forwards":[]})"), std::vector<PortForwardRule>{});
  for (const char* unreadable : {"", "not json", "[]", R"({"info":{}})", R"({"port_forwards":{}})"})
    EXPECT_FALSE(stored_rules(unreadable).has_value()) << unreadable;
}

TEST(PortForwardRules, ListeningShowsInRdpOrWithRulesAndClassicRulesAtEvenPositionsAreStriped) {
  EXPECT_FALSE(listening_shown(false, 0));
  EXPECT_TRUE(listening_shown(false, 1));
  EXPECT_TRUE(listening_shown(true, 0));
  // Three rules: the titles, the add row and three rule rows; the first and third rules.
  ASSERT_EQ(classic_row_count(3), 5);
  std::vector<bool> striped;
  for (int row = 0; row < classic_row_count(3); ++row) striped.push_back(classic_row_striped(row));
  EXPECT_EQ(striped, (std::vector<bool>{false, false, true, false, true}));
  EXPECT_EQ(classic_stripe(true), 0xFF202020u);
  EXPECT_EQ(classic_stripe(false), 0xFFF4F5F6u);
}

}  // namespace
}  // namespace ui_forward
