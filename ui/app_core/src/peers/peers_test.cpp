// The peer operations through the real bridge: stored peers from sessions and files,
// favourites, per-peer values kept in memory and written behind, LAN and online answers,
// and the sealed address-book and group caches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_core/peer_store.hpp"
#include "core_testing.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "loopback/probe_testing.hpp"
#include "peers/peers.hpp"

namespace app_core::peers {
namespace {

namespace loopback = core_standin::loopback;

using app_core::testing::python_toml;
using app_core::testing::Window;
using loopback::testing::LoopbackCore;
using loopback::testing::Probe;
using nlohmann::json;
namespace cfg = jvq_common::config;

// A window with its global stream, which the list answers come on.
struct PeerWindow : app_core::testing::ListeningWindow {
  // The list an event carries, decoded as the UI decodes it.
  json list(const std::string& name) {
    auto e = next(name);
    EXPECT_TRUE(e) << "no " << name;
    return e ? json::parse(e->value("peers", "[]")) : json();
  }
};

std::vector<std::string> ids_of(const json& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.value("id", ""));
  return out;
}

std::filesystem::path peer_file(const std::string& id) {
  return *jvq_common::peer_config_file_name(id);
}

TEST(Peers, SessionsAndFilesMakeTheRecentPeers) {
  LoopbackCore lc(R"({"peers": [{"id": "two", "hostname": "two-host"}, {"id": "three"}]})");
  // A peer file left by an earlier run.
  jvq_common::PeerConfig old;
  old.info.hostname = "old-host";
  old.options["alias"] = "Old one";
  jvq_common::store_peer_config(old, "old:1");  // a name that needs the Base64 form
  PeerWindow w;
  EXPECT_EQ(w.await(w.impl.mainGetLastRemoteId()), "");
  {
    Probe p("two");
    p.open();
    ASSERT_TRUE(p.next("peer_info"));
    p.await(p.impl.sessionClose(p.id));
  }
  w.await(w.impl.mainLoadRecentPeers());
  json recent = w.list("load_recent_peers");
  EXPECT_EQ(ids_of(recent), (std::vector<std::string>{"two", "old:1"}));
  EXPECT_EQ(recent[0]["hostname"], "two-host");
  EXPECT_EQ(recent[1]["alias"], "Old one");
  EXPECT_EQ(recent[1]["forceAlwaysRelay"], "false");
  EXPECT_TRUE(w.await(w.impl.mainPeerExists("two")));
  EXPECT_FALSE(w.await(w.impl.mainPeerExists("three")));
  EXPECT_EQ(w.await(w.impl.mainGetLastRemoteId()), "two");
  EXPECT_EQ(json::parse(w.await(w.impl.mainGetNewStoredPeers()).toStdString()), json{"two"});
  EXPECT_EQ(json::parse(w.await(w.impl.mainGetNewStoredPeers()).toStdString()), json::array());
  EXPECT_EQ(
      ids_of(json::parse(w.await(w.impl.mainLoadRecentPeersForAb("[\"old:1\"]")).toStdString())),
      (std::vector<std::string>{"old:1"}));
  EXPECT_EQ(json::parse(w.await(w.impl.mainLoadRecentPeersForAb("[]")).toStdString()).size(), 2u);
  EXPECT_FALSE(w.error_of(w.impl.mainLoadRecentPeersForAb("{\"not\":\"a list\"}")).empty());

  w.await(w.impl.mainRemovePeer("old:1"));
  EXPECT_FALSE(std::filesystem::exists(peer_file("old:1")));
  w.await(w.impl.mainLoadRecentPeers());
  EXPECT_EQ(ids_of(w.list("load_recent_peers")), (std::vector<std::string>{"two"}));
  EXPECT_FALSE(w.error_of(w.impl.mainRemovePeer("bad/id")).empty());
}

TEST(Peers, PerPeerValuesAreKeptInMemoryAndWrittenBehind) {
  LoopbackCore lc(R"({"peers": [{"id": "two"}]})");
  Window w;
  w.await(w.impl.mainSetPeerOption("two", "force-always-relay", "Y"));
  w.await(w.impl.mainSetPeerAlias("two", "Desk"));
  w.impl.mainSetPeerUiOptionSync("two", "wm_RemoteDesktop", "{\"width\":640}");
  // Read at once from memory, before any write reached the file.
  EXPECT_EQ(w.impl.mainGetPeerOptionSync("two", "alias"), "Desk");
  EXPECT_EQ(w.await(w.impl.mainGetPeerOption("two", "force-always-relay")), "Y");
  EXPECT_EQ(w.impl.mainGetPeerUiOptionSync("two", "wm_RemoteDesktop"), "{\"width\":640}");
  EXPECT_EQ(w.impl.mainGetPeerUiOptionSync("two", "wm_FileTransfer"), "");
  w.await(w.impl.mainSetPeerOption("two", "view_only", "Y"));
  w.await(w.impl.mainSetPeerOption("two", "view_only", ""));  // removed

  // The loopback session sees the same record.
  {
    auto s = lc.core->peer_store().settings("two");
    std::lock_guard lk(s->mu);
    s->config.options["os-password"] = "hunter2";
    s->config.password = {'p', 'w'};
  }
  lc.core->peer_store().store("two");
  EXPECT_EQ(w.impl.mainGetPeerOptionSync("two", "os-password"), "");  // never handed out
  EXPECT_TRUE(w.await(w.impl.mainPeerHasPassword("two")));
  EXPECT_FALSE(w.await(w.impl.mainPeerHasPassword("nobody")));

  lc.core->peer_store().flush();
  json file = python_toml(peer_file("two"));
  EXPECT_EQ(file["options"]["alias"], "Desk");
  EXPECT_EQ(file["options"]["force-always-relay"], "Y");
  EXPECT_FALSE(file["options"].contains("view_only"));
  EXPECT_NE(file["options"]["os-password"], "hunter2");  // sealed on disk
  EXPECT_EQ(file["ui_ui"]["wm_RemoteDesktop"], "{\"width\":640}");
  auto text = jvq_common::fs::read_file(peer_file("two"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("hunter2"), std::string::npos);

  // IDs that name no file read empty and refuse writes.
  EXPECT_EQ(w.impl.mainGetPeerOptionSync("a/b", "alias"), "");
  EXPECT_EQ(w.impl.mainGetPeerUiOptionSync("", "k"), "");
  EXPECT_EQ(w.impl.mainGetPeerSync("a/b"), "");
  EXPECT_EQ(json::parse(w.impl.mainGetPeerSync("two").toStdString())["port_forwards"],
            json::array());
  EXPECT_FALSE(w.error_of(w.impl.mainSetPeerOption("a/b", "alias", "x")).empty());
  EXPECT_THROW(w.impl.mainSetPeerUiOptionSync("..", "k", "v"), bridge::BridgeError);
  EXPECT_FALSE(std::filesystem::exists(cfg::settings_dir() / "peers" / "a"));
}

TEST(Peers, FavouritesDiscoveryAndOnlineStates) {
  LoopbackCore lc(R"({"peers": [{"id": "two"}, {"id": "lan1", "lan": true, "hostname": "lan-host"},
                                 {"id": "down", "online": false}]})");
  PeerWindow w;
  EXPECT_EQ(w.await(w.impl.mainGetFav()).size(), 0u);
  w.await(w.impl.mainStoreFav({"two", "zzz"}));
  auto favs = w.await(w.impl.mainGetFav());
  ASSERT_EQ(favs.size(), 2u);
  EXPECT_EQ(favs.at(0), "two");
  EXPECT_EQ(favs.at(1), "zzz");
  EXPECT_EQ(python_toml(cfg::config_file_path("_local"))["fav"], (json{"two", "zzz"}));
  w.await(w.impl.mainLoadFavPeers());
  EXPECT_EQ(ids_of(w.list("load_fav_peers")), (std::vector<std::string>{"two", "zzz"}));

  w.await(w.impl.mainLoadLanPeers());
  EXPECT_TRUE(w.list("load_lan_peers").empty());
  w.await(w.impl.mainDiscover());
  json lan = w.list("load_lan_peers");
  ASSERT_EQ(ids_of(lan), (std::vector<std::string>{"lan1"}));
  EXPECT_EQ(lan[0]["hostname"], "lan-host");
  w.await(w.impl.mainRemoveDiscovered("lan1"));
  w.await(w.impl.mainLoadLanPeers());
  EXPECT_TRUE(w.list("load_lan_peers").empty());

  w.await(w.impl.queryOnlines({"two", "down", "unknown"}));
  json on = w.next("callback_query_onlines").value_or(json());
  EXPECT_EQ(on["onlines"], "two");
  EXPECT_EQ(on["offlines"], "down,unknown");
}

TEST(Peers, CachesAreSealedPrivateAndBounded) {
  LoopbackCore lc("{}");
  Window w;
  EXPECT_EQ(w.await(w.impl.mainLoadAb()), "");
  const std::string doc = R"({"access_token":"tok-secret-123","ab_entries":[]})";
  w.await(w.impl.mainSaveAb(QString::fromStdString(doc)));
  w.await(w.impl.mainSaveGroup(R"({"access_token":"tok-secret-123","device_groups":[]})"));
  EXPECT_EQ(w.await(w.impl.mainLoadAb()).toStdString(), doc);
  for (const char* name : {"ab_cache", "group_cache"}) {
    const auto path = cfg::settings_dir() / name;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto bytes = jvq_common::fs::read_file(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->find("tok-secret-123"), std::string::npos) << name;
  }
  // Too large: refused, and the kept document stays.
  EXPECT_EQ(w.error_of(w.impl.mainSaveAb(QString(4 * 1024 * 1024 + 1, 'x'))),
            "the address book cache is larger than 4 MiB");
  EXPECT_EQ(w.await(w.impl.mainLoadAb()).toStdString(), doc);
  w.await(w.impl.mainClearAb());
  EXPECT_EQ(w.await(w.impl.mainLoadAb()), "");
  EXPECT_NE(w.await(w.impl.mainLoadGroup()), "");
  w.await(w.impl.mainClearGroup());
  EXPECT_EQ(w.await(w.impl.mainLoadGroup()), "");
  w.await(w.impl.mainClearGroup());  // nothing to remove is no fault
}

TEST(Peers, ACachesCallsLandInCallOrder) {
  LoopbackCore lc("{}");
  Window w;
  // Asked for one after the other without waiting: each lands after the one before it.
  for (int round = 0; round < 20; ++round) {
    const QString doc = QStringLiteral("{\"n\":%1}").arg(round);
    QFuture<void> cleared = w.impl.mainClearAb();
    QFuture<void> saved = w.impl.mainSaveAb(doc);
    QFuture<QString> loaded = w.impl.mainLoadAb();
    QFuture<void> cleared_again = w.impl.mainClearAb();
    QFuture<QString> empty = w.impl.mainLoadAb();
    w.await(cleared);
    w.await(saved);
    EXPECT_EQ(w.await(loaded), doc);
    w.await(cleared_again);
    EXPECT_EQ(w.await(empty), "");
  }
}

TEST(Peers, AvatarAddresses) {
  LoopbackCore lc("{}");
  Window w;
  ASSERT_TRUE(cfg::set_text(cfg::keys::kApiServer, "https://api.example.test/"));
  EXPECT_EQ(w.impl.mainResolveAvatarUrl("data:image/png;base64,AAAA"),
            "data:image/png;base64,AAAA");
  EXPECT_EQ(w.impl.mainResolveAvatarUrl("https://cdn.example.test/a.png"),
            "https://cdn.example.test/a.png");
  EXPECT_EQ(w.impl.mainResolveAvatarUrl("/avatar/7.png"), "https://api.example.test/avatar/7.png");
  for (const char* other : {"", "data:image/png", "ftp://x/a.png", "//evil.test/a.png", "a.png"})
    EXPECT_EQ(w.impl.mainResolveAvatarUrl(other), "") << other;
}

}  // namespace
}  // namespace app_core::peers
