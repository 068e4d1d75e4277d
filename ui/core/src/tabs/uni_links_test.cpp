// The link grammar and the reading of command-line arguments.
#include <gtest/gtest.h>

#include "ui_core/uni_links.hpp"

namespace ui_core {
namespace {

TEST(UniLinks, LinksBecomeTheirCommandLines) {
  struct Case {
    const char* link;
    std::optional<QStringList> want;
  } cases[] = {
      {"quillon://123456789", QStringList{"--connect", "123456789"}},
      {"quillon://123456789/", QStringList{"--connect", "123456789"}},
      {"quillon://123456789/r", QStringList{"--connect", "123456789/r"}},
      {"quillon://123456789/r@relay.example.com", QStringList{"--connect", "123456789/r@relay.example.com"}},
      {"quillon://123456789/other", std::nullopt},
      {"quillon://connection/new/123456789", QStringList{"--connect", "123456789"}},
      {"quillon://file-transfer/123456789?password=x&relay=0",
       QStringList{"--file-transfer", "123456789", "--password", "x", "--relay"}},
      {"quillon://terminal-admin/123456789", QStringList{"--terminal-admin", "123456789"}},
      {"quillon://play/", std::nullopt},  // a command without an ID
      {"quillon://123456789?Password=x&key=abc",
       QStringList{"--connect", "123456789?key=abc", "--password", "x"}},
      {"quillon://123456789?switch_uuid=u-1", QStringList{"--connect", "123456789", "--switch_uuid", "u-1"}},
      {"quillon://", QStringList{}},
      {"quillon:///", QStringList{}},
      {"quillon:////", QStringList{}},
      {"quillon://12", std::nullopt},
      {"quillon://config/x", std::nullopt},
      {"quillon://password/x", std::nullopt},
      {"quillon://123456789?password=a%20b%26c", QStringList{"--connect", "123456789", "--password", "a b&c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(urlLinkToCmdArgs(c.link), c.want) << c.link;
  }
}

TEST(UniLinks, TextsThatAreNoLinkOfTheAppAreRefused) {
  const QString long_link = "quillon://123456789?password=" + QString(64 * 1024, 'x');
  for (const QString& bad : {QString("https://123456789"), QString("quillonx://123456789"),
                             QString("quillon://123\n456789"), QString("quillon://123456789\t"),
                             QString("quillon://123%"), long_link, QString()})
    EXPECT_FALSE(urlLinkToCmdArgs(bad)) << bad.left(60).toStdString();
  EXPECT_EQ(urlLinkToCmdArgs("QUILLON://123456789"), (QStringList{"--connect", "123456789"}));
  // The ID stays as written, even where a URL parser sees an address.
  EXPECT_EQ(urlLinkToCmdArgs("quillon://0x1f2/"), (QStringList{"--connect", "0x1f2"}));
}

TEST(UniLinks, ArgumentsBecomeOneRequest) {
  struct Case {
    QStringList args;
    std::optional<UriLinkType> type;
    const char* id = "";
    const char* password = "";
    const char* uuid = "";
    bool relay = false, admin = false;
  } cases[] = {
      {{"--connect", "1"}, UriLinkType::remoteDesktop, "1"},
      {{"--play", "1", "--relay"}, UriLinkType::remoteDesktop, "1", "", "", true},
      {{"--rdp", "1", "--password", "pw"}, UriLinkType::rdp, "1", "pw"},
      {{"--port-forward", "1"}, UriLinkType::portForward, "1"},
      {{"--view-camera", "1", "--switch_uuid", "u"}, UriLinkType::viewCamera, "1", "", "u"},
      {{"--terminal-admin", "1"}, UriLinkType::terminal, "1", "", "", false, true},
      // A later command replaces an earlier one, admin rights included.
      {{"--terminal-admin", "1", "--terminal", "2"}, UriLinkType::terminal, "2"},
      {{"--file-transfer", "1", "--connect", "2"}, UriLinkType::remoteDesktop, "2"},
      {{"--unknown", "--connect", "3"}, UriLinkType::remoteDesktop, "3"},
      // A value-taking argument in last place is dropped.
      {{"--connect", "1", "--password"}, UriLinkType::remoteDesktop, "1"},
      {{"--connect"}, std::nullopt},
      {{"--password", "pw"}, std::nullopt},
      {{"--connect", ""}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = uriArgsRequest(c.args);
    ASSERT_EQ(r.has_value(), c.type.has_value()) << c.args.join(' ').toStdString();
    if (!r) continue;
    EXPECT_EQ(r->type, *c.type) << c.args.join(' ').toStdString();
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(r->password, c.password);
    EXPECT_EQ(r->switchUuid, c.uuid);
    EXPECT_EQ(r->forceRelay, c.relay);
    EXPECT_EQ(r->terminalAdmin, c.admin);
  }
}

}  // namespace
}  // namespace ui_core
