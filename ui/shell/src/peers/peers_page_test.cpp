// The peers pages' rules: the platform visuals, the tabs and the body by sign-in state,
// the selection and the card look.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_shell/peers_page.hpp"
#include "window_fixture.hpp"

namespace ui_shell {
namespace {

TEST(PeerVisual, ThePlatformTableFirstMatchWins) {
  const struct {
    const char* platform;
    const char* label;
    const char* asset;
    const char* light;
    const char* dark;
  } cases[] = {
      {"Windows", "Windows", "assets/win.svg", "#E8F1FB", "#17283D"},
      {"MacOS", "Mac", "assets/mac.svg", "#ECEEF2", "#2A2D34"},
      {"macOS 14", "Mac", "assets/mac.svg", "#ECEEF2", "#2A2D34"},
      {"OSX", "Mac", "assets/mac.svg", "#ECEEF2", "#2A2D34"},
      {"Linux", "Linux", "assets/linux.svg", "#ECEFEF", "#252F30"},
      {"Android", "Android", "assets/android.svg", "#ECF1ED", "#26332A"},
      {"iPadOS", "iOS", "", "#ECEEF2", "#2A2D34"},
      {"iOS", "iOS", "", "#ECEEF2", "#2A2D34"},
      // "windows" comes before "ios"; "mac" before "linux".
      {"windows-ios", "Windows", "assets/win.svg", "#E8F1FB", "#17283D"},
      {"linux on mac", "Mac", "assets/mac.svg", "#ECEEF2", "#2A2D34"},
      {"osx 10", "Desktop", "", "#EEF0F3", "#292D34"},
      {"", "Desktop", "", "#EEF0F3", "#292D34"},
      {"FreeBSD", "Desktop", "", "#EEF0F3", "#292D34"},
  };
  for (const auto& c : cases) {
    const VqkPeerVisual got = VqkPeerVisual::forPlatform(QString::fromUtf8(c.platform));
    EXPECT_EQ(got, (VqkPeerVisual{c.label, c.asset, c.light, c.dark})) << c.platform;
  }
}

struct PeersPageTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t;
  std::shared_ptr<ui_core::ObservableText> user = std::make_shared<ui_core::ObservableText>();
  static QStringList keys(const VqkPeersPage& p, bool selected_only = false) {
    QStringList out;
    for (const QVariant& v : p.tabs()) {
      const QVariantMap m = v.toMap();
      if (!selected_only || m.value("selected").toBool()) out << m.value("key").toString();
    }
    return out;
  }
};

TEST_F(PeersPageTest, SignedOutRecentIsChosenAndSigningInAddsMyDevicesWithoutChoosingIt) {
  VqkPeersPage p(*t.w, false, user);
  EXPECT_EQ(keys(p), (QStringList{"recent", "lan"}));
  EXPECT_EQ(keys(p, true), QStringList{"recent"});
  EXPECT_EQ(p.body(), "recent");
  user->set("alice");
  EXPECT_EQ(keys(p), (QStringList{"account", "recent", "lan"}));
  EXPECT_EQ(keys(p, true), QStringList{"recent"});
  EXPECT_EQ(p.groupPulls(), 0);
  p.selectTab("account");
  EXPECT_EQ(p.body(), "account");
  EXPECT_EQ(p.groupPulls(), 1);
  p.selectTab("lan");
  EXPECT_EQ(keys(p, true), QStringList{"lan"});
  EXPECT_EQ(p.body(), "lan");
  p.selectTab("lan");
  EXPECT_EQ(p.discoveries(), 2) << "choosing the chosen tab does it again";
  // Signing out while My devices was chosen falls back to the other views.
  p.selectTab("account");
  user->set("");
  EXPECT_EQ(p.body(), "recent");
  EXPECT_EQ(keys(p, true), QStringList{"recent"});
  p.selectTab("account");
  EXPECT_EQ(p.groupPulls(), 2) << "no pull while signed out";
}

TEST_F(PeersPageTest, SignedInAtOpeningMyDevicesIsChosenAndPulledAtOnce) {
  user->set("alice");
  VqkPeersPage p(*t.w, false, user);
  EXPECT_EQ(keys(p, true), QStringList{"account"});
  EXPECT_EQ(p.body(), "account");
  EXPECT_EQ(p.groupPulls(), 1);
  p.selectTab("account");
  EXPECT_EQ(p.groupPulls(), 2);
}

TEST_F(PeersPageTest, FavoritesHasNoTabsNeverPullsAndKeepsOneSelection) {
  user->set("alice");
  VqkPeersPage p(*t.w, true, user);
  EXPECT_TRUE(p.tabs().isEmpty());
  EXPECT_EQ(p.body(), "favorites");
  p.selectTab("account");
  p.selectTab("lan");
  EXPECT_EQ(p.body(), "favorites");
  EXPECT_EQ(p.groupPulls(), 0);
  EXPECT_EQ(p.discoveries(), 0);
  int changes = 0;
  QObject::connect(&p, &VqkPeersPage::changed, [&] { ++changes; });
  p.selectPeer("111");
  p.selectPeer("111");
  p.selectPeer("222");
  EXPECT_EQ(p.selectedId(), "222");
  EXPECT_EQ(changes, 2) << "the same ID again changes nothing";
}

TEST_F(PeersPageTest, TheCardLookIsSharedAndTileShowsAsCards) {
  VqkPeersPage a(*t.w, false, user), b(*t.w, true, user);
  VqkPeersPage::setLook(PeerUiType::tile);
  EXPECT_FALSE(a.listLook());
  a.setListLook(true);
  EXPECT_TRUE(b.listLook());
  b.setListLook(false);
  EXPECT_EQ(VqkPeersPage::look(), PeerUiType::grid);
}

}  // namespace
}  // namespace ui_shell
