#include "ui_home/ip_whitelist.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

QString tr(const QString& t) { return QStringLiteral("[") + t + QStringLiteral("]"); }

TEST(IpWhitelist, EntryRules) {
  struct Case {
    const char* entry;
    bool valid;
  };
  const Case cases[] = {
      {"192.168.1.0/24", true},
      {"0.0.0.0", true},
      {"255.255.255.255/32", true},
      {"10.0.0.1/1", true},
      {"::1", true},
      {"::", true},
      {"fe80::1/64", true},
      {"2001:db8:0:0:0:0:0:1/128", true},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128", true},  // 43 characters
      {"", false},
      {"10.0.0.1/0", false},
      {"10.0.0.1/33", false},
      {"10.0.0.1/", false},
      {"10.0.0.1/024", false},
      {"10.0.0.1/1/2", false},
      {"10.0.0.1/+1", false},
      {"01.2.3.4", false},
      {"256.1.1.1", false},
      {"1.2.3", false},
      {"::1/0", false},
      {"::1/129", false},
      {"::1/1000", false},
      {"::ffff:1.2.3.4", false},  // the system accepts it; the patterns do not
      {"ffffffffffffffff::", false},  // the IPv6 pattern alone accepts it
      {"aaaaaaaaaaaa::aaaaaaaaaaaa!", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/1280", false},  // 44 characters
      {"0000:0000:0000:0000:0000:0000:0000:0000:0000/1", false},
      {"example.com", false},
      {"1.2.3.4 ", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui_home::is_valid_whitelist_entry(QString::fromUtf8(c.entry)), c.valid) << c.entry;

  // A NUL would end the text that the system's parser reads.
  EXPECT_FALSE(ui_home::is_valid_whitelist_entry(QStringLiteral("1.2.3.4") + QChar(0) + QStringLiteral("x")));
  EXPECT_FALSE(ui_home::is_valid_whitelist_entry(QString::fromUtf8("１.2.3.4")));
}

// The hostile entry never reaches the IPv6 pattern, whose backtracking on it takes tens
// of milliseconds before a match-limit error.
TEST(IpWhitelist, HostileEntryIsRefusedQuickly) {
  const QString hostile = QStringLiteral("aaaaaaaaaaaa::aaaaaaaaaaaa!");
  ASSERT_EQ(hostile.size(), 27);
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(ui_home::is_valid_whitelist_entry(hostile));
  EXPECT_LT(t.elapsed(), 100);
}

TEST(IpWhitelist, StoredValue) {
  struct Case {
    const char* text;
    const char* default_whitelist;
    bool ok;
    const char* result;  // the value stored, or the message
  };
  const Case cases[] = {
      {"1.2.3.4 5.6.7.8;9.9.9.9", "", true, "1.2.3.4,5.6.7.8,9.9.9.9"},
      {"  192.168.1.0/24\n\n::1 ,; fe80::/10\t", "", true, "192.168.1.0/24,::1,fe80::/10"},
      {"", "", true, ""},
      {"  \n ", ",", true, ","},
      {"", ",", true, ","},
      {"1.2.3.4,", "", false, "[Invalid IP] "},
      {";1.2.3.4", "", false, "[Invalid IP] "},
      {"1.2.3.4 256.1.1.1 junk", "", false, "[Invalid IP] 256.1.1.1"},
      {"::1 aaaaaaaaaaaa::aaaaaaaaaaaa!", "", false, "[Invalid IP] aaaaaaaaaaaa::aaaaaaaaaaaa!"},
      {"ffffffffffffffff::", "", false, "[Invalid IP] ffffffffffffffff::"},
      {"10.0.0.1/0", ",", false, "[Invalid IP] 10.0.0.1/0"},
  };
  for (const Case& c : cases) {
    const auto r = ui_home::ip_whitelist_value(QString::fromUtf8(c.text), QString::fromUtf8(c.default_whitelist), tr);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? *r : r.error(), QString::fromUtf8(c.result)) << c.text;
  }
  // A no-break space separates as the trim around it does.
  const auto nbsp = ui_home::ip_whitelist_value(QString::fromUtf8("1.2.3.4\u00a05.6.7.8"), {}, tr);
  ASSERT_TRUE(nbsp.has_value());
  EXPECT_EQ(*nbsp, QStringLiteral("1.2.3.4,5.6.7.8"));
}

TEST(IpWhitelist, FieldTextRoundTrip) {
  EXPECT_EQ(ui_home::ip_whitelist_field_text(QString(), QString()), QString());
  EXPECT_EQ(ui_home::ip_whitelist_field_text(QStringLiteral(","), QStringLiteral(",")), QString());
  // An ordinary client shows a stored "," as two empty lines.
  EXPECT_EQ(ui_home::ip_whitelist_field_text(QStringLiteral(","), QString()), QStringLiteral("\n"));
  const QString shown = ui_home::ip_whitelist_field_text(QStringLiteral("1.2.3.4,5.6.7.8,9.9.9.9"), QString());
  EXPECT_EQ(shown, QStringLiteral("1.2.3.4\n5.6.7.8\n9.9.9.9"));
  EXPECT_EQ(ui_home::ip_whitelist_value(shown, QString(), tr).value(), QStringLiteral("1.2.3.4,5.6.7.8,9.9.9.9"));
}

}  // namespace
