// Stored, favourite and discovered peers, per-peer options and UI values, online states
// and the avatar address.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "app_core/peer_store.hpp"
#include "rendezvous_api/api.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/keys.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/json/value.hpp"
#include "log_target.hpp"
#include "peers/peers_internal.hpp"

namespace app_core::peers {

namespace {

using core_abi::Call;
using nlohmann::json;
using ui_abi::Op;
using ui_abi::Value;
namespace peer_keys = jvq_common::config::peer_keys;

// Sealed in the peer's file; the UI never reads them, and they are not handed out.
bool is_secret_option(std::string_view key) {
  return key == "rdp_password" || key == "os-username" || key == "os-password";
}

bool valid_id(const std::string& id) { return jvq_common::check_peer_id(id).has_value(); }

std::string option_of(const jvq_common::PeerConfig& c, const std::string& key) {
  auto it = c.options.find(key);
  return it == c.options.end() ? std::string() : it->second;
}

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The peer record the lists show. The remembered password stays in the core: the cards
// ask mainPeerHasPassword.
json peer_record(const std::string& id, const jvq_common::PeerConfig& c) {
  return json{{"id", id},
              {"hash", ""},
              {"password", ""},
              {"username", c.info.username},
              {"hostname", c.info.hostname},
              {"platform", c.info.platform},
              {"alias", option_of(c, std::string(peer_keys::kAlias.name))},
              {"tags", json::array()},
              {"forceAlwaysRelay", option_of(c, std::string(peer_keys::kForceAlwaysRelay.name)) == "Y" ? "true" : "false"},
              {"rdpPort", option_of(c, "rdp_port")},
              {"rdpUsername", option_of(c, "rdp_username")},
              {"loginName", ""},
              {"device_group_name", ""},
              {"note", option_of(c, "note")},
              {"same_server", nullptr}};
}

class PeerOps {
 public:
  explicit PeerOps(PeersContext& ctx) : ctx_(ctx), store_(ctx.core.peer_store()) {}

  json stored_record(const std::string& id) {
    auto s = store_.settings(id);
    std::lock_guard lk(s->mu);
    return peer_record(id, s->config);
  }

  // A peer found on the local network: what the scenario says of it.
  static json lan_record(const json& scripted) {
    auto text = [&](const char* k, const char* def) {
      auto it = scripted.find(k);
      return it != scripted.end() && it->is_string() ? it->get<std::string>() : std::string(def);
    };
    jvq_common::PeerConfig c;
    c.info = {text("username", "loopback"), text("hostname", "loopback"),
              text("platform", "Linux")};
    return peer_record(text("id", ""), c);
  }

  // Sends a list event to the window that asked.
  void send_list(const Call& call, const char* name, const json& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.value("id", ""));
    json event{
        {"name", name}, {"peers", dump(records)}, {"ids", fmt::format("{}", fmt::join(ids, ","))}};
    ctx_.core.push_to_window(call.window, dump(event));
  }

  json recent() {
    json out = json::array();
    for (const auto& id : store_.stored_ids()) out.push_back(stored_record(id));
    return out;
  }

  json favourites() {
    json out = json::array();
    const auto stored = store_.stored_ids();
    for (const auto& id : jvq_common::config::get_local_config().fav) {
      if (std::find(stored.begin(), stored.end(), id) != stored.end())
        out.push_back(stored_record(id));
      else
        out.push_back(peer_record(id, {}));
    }
    return out;
  }

  json discovered() {
    std::lock_guard lk(mu_);
    json out = json::array();
    for (const auto& id : discovered_)
      for (const auto& p : ctx_.core.known_peers())
        if (p.value("id", "") == id) out.push_back(lan_record(p));
    return out;
  }

  void discover() {
    std::lock_guard lk(mu_);
    discovered_.clear();
    for (const auto& p : ctx_.core.known_peers())
      if (p.value("lan", false)) discovered_.push_back(p.value("id", ""));
  }

  void remove_discovered(const std::string& id) {
    std::lock_guard lk(mu_);
    std::erase(discovered_, id);
  }

  // Scenario peers are online unless they say "online": false; other IDs are offline.
  json onlines(const std::vector<std::string>& ids) {
    std::vector<std::string> on, off;
    for (const auto& id : ids) {
      bool online = false;
      for (const auto& p : ctx_.core.known_peers())
        if (p.value("id", "") == id) online = p.value("online", true);
      (online ? on : off).push_back(id);
    }
    return json{{"name", "callback_query_onlines"},
                {"onlines", fmt::format("{}", fmt::join(on, ","))},
                {"offlines", fmt::format("{}", fmt::join(off, ","))}};
  }

  // Changes the peer's record in memory and writes it behind; false for an ID no file
  // can be named for.
  template <class F>
  bool change(const std::string& id, F f) {
    if (!valid_id(id)) return false;
    auto s = store_.settings(id);
    {
      std::lock_guard lk(s->mu);
      f(s->config);
    }
    store_.store(id);
    return true;
  }

  PeersContext& ctx_;
  PeerStore& store_;

 private:
  std::mutex mu_;  // guards discovered_
  std::vector<std::string> discovered_;
};

void set_or_erase(std::map<std::string, std::string>& m, const std::string& key,
                  const std::string& value) {
  if (value.empty())
    m.erase(key);
  else
    m[key] = value;
}

std::string resolve_avatar(const std::string& avatar) {
  if (avatar.starts_with("data:image/") && avatar.find(',') != std::string::npos) return avatar;
  if (avatar.starts_with("http://") || avatar.starts_with("https://")) return avatar;
  if (avatar.starts_with('/') && !avatar.starts_with("//")) {
    namespace cfg = jvq_common::config;
    std::string server = rendezvous_api::get_api_server_from(
        cfg::get(cfg::keys::kApiServer), cfg::get(cfg::keys::kCustomRendezvousServer));
    if (server.starts_with("http://") || server.starts_with("https://")) {
      while (server.ends_with('/')) server.pop_back();
      return server + avatar;
    }
  }
  return {};
}

}  // namespace

void add_peer_ops(TablePart& part, PeersContext& ctx) {
  auto ops = std::make_shared<PeerOps>(ctx);
  auto text = [](std::string s) -> std::expected<Value, std::string> {
    return Value{std::move(s)};
  };

  part.async(Op::mainLoadRecentPeers, [ops](Reply reply, const Call& call) {
    ops->ctx_.blocking([ops, reply = std::move(reply), call]() mutable {
      ops->send_list(call, "load_recent_peers", ops->recent());
      reply.ok_default();
    });
  });
  part.async(Op::mainLoadFavPeers, [ops](Reply reply, const Call& call) {
    ops->ctx_.blocking([ops, reply = std::move(reply), call]() mutable {
      ops->send_list(call, "load_fav_peers", ops->favourites());
      reply.ok_default();
    });
  });
  part.async(Op::mainLoadLanPeers, [ops](Reply reply, const Call& call) {
    ops->send_list(call, "load_lan_peers", ops->discovered());
    reply.ok_default();
  });
  part.async(Op::mainDiscover, [ops](Reply reply, const Call& call) {
    ops->discover();
    ops->send_list(call, "load_lan_peers", ops->discovered());
    reply.ok_default();
  });
  part.async(Op::mainRemoveDiscovered, [ops](Reply reply, const Call& call) {
    ops->remove_discovered(call.text("id"));
    reply.ok_default();
  });

  part.async(Op::mainGetFav, [](Reply reply, const Call&) {
    ui_abi::Array list;
    for (auto& id : jvq_common::config::get_local_config().fav) list.emplace_back(std::move(id));
    reply.ok(Value{std::move(list)});
  });
  part.async(Op::mainStoreFav, [ops](Reply reply, const Call& call) {
    ops->ctx_.blocking(
        [favs = call.arg<std::vector<std::string>>("favs").value_or(std::vector<std::string>()),
         reply = std::move(reply)]() mutable {
          if (auto r = jvq_common::config::set_fav(std::move(favs)); !r)
            return reply.error(r.error().message);
          reply.ok_default();
        });
  });

  part.async(Op::mainRemovePeer, [ops](Reply reply, const Call& call) {
    ops->ctx_.blocking([ops, id = call.text("id"), reply = std::move(reply)]() mutable {
      if (auto r = ops->store_.remove(id); !r) return reply.error(r.error().message);
      reply.ok_default();
    });
  });
  part.async(Op::mainPeerExists, [ops](Reply reply, const Call& call) {
    ops->ctx_.blocking([ops, id = call.text("id"), reply = std::move(reply)]() mutable {
      reply.ok(Value{ops->store_.exists(id)});
    });
  });
  part.async(Op::mainPeerHasPassword, [ops](Reply reply, const Call& call) {
    ops->ctx_.blocking([ops, id = call.text("id"), reply = std::move(reply)]() mutable {
      bool has = false;
      if (valid_id(id)) {
        auto s = ops->store_.settings(id);
        std::lock_guard lk(s->mu);
        has = !s->config.password.empty();
      }
      reply.ok(Value{has});
    });
  });
  // No packet leaves this core: the call log records the request.
  part.async(Op::mainWol, [](Reply reply, const Call&) { reply.ok_default(); });
  part.async(Op::queryOnlines, [ops](Reply reply, const Call& call) {
    ops->ctx_.core.push_to_window(
        call.window, dump(ops->onlines(call.arg<std::vector<std::string>>("ids").value_or(
                         std::vector<std::string>()))));
    reply.ok_default();
  });
  part.async(Op::mainGetLastRemoteId, [](Reply reply, const Call&) {
    reply.ok(Value{jvq_common::config::get_local_config().remote_id});
  });
  part.async(Op::mainGetNewStoredPeers, [ops](Reply reply, const Call&) {
    reply.ok(Value{dump(json(ops->store_.take_new_stored()))});
  });
  part.async(Op::mainLoadRecentPeersForAb, [ops](Reply reply, const Call& call) {
    auto filter = jvq_common::json::parse_value(call.text("filter"));
    std::set<std::string> wanted;
    bool ok = filter && filter->is_array();
    if (ok)
      for (const auto& id : *filter) {
        if (!id.is_string())
          ok = false;
        else
          wanted.insert(id.get<std::string>());
      }
    if (!ok) return reply.error("the filter is not a JSON list of IDs");
    ops->ctx_.blocking([ops, wanted = std::move(wanted), reply = std::move(reply)]() mutable {
      json out = json::array();
      // The empty filter asks for every stored peer (a sync after peers were re-added).
      for (const auto& id : ops->store_.stored_ids())
        if (wanted.empty() || wanted.count(id)) out.push_back(ops->stored_record(id));
      reply.ok(Value{dump(out)});
    });
  });

  auto peer_option = [ops](const Call& call) {
    const std::string id = call.text("id"), key = call.text("key");
    if (!valid_id(id) || is_secret_option(key)) return std::string();
    auto s = ops->store_.settings(id);
    std::lock_guard lk(s->mu);
    return option_of(s->config, key);
  };
  part.async(Op::mainGetPeerOption,
             [peer_option](Reply reply, const Call& call) { reply.ok(Value{peer_option(call)}); });
  part.sync(Op::mainGetPeerOptionSync,
            [peer_option, text](const Call& call) { return text(peer_option(call)); });
  part.async(Op::mainSetPeerOption, [ops](Reply reply, const Call& call) {
    const std::string key = call.text("key"), value = call.text("value");
    if (key.empty()) return reply.error("no option key");
    if (!ops->change(call.text("id"),
                     [&](jvq_common::PeerConfig& c) { set_or_erase(c.options, key, value); }))
      return reply.error(fmt::format("no peer can have the ID \"{}\"", call.text("id")));
    reply.ok_default();
  });
  part.async(Op::mainSetPeerAlias, [ops](Reply reply, const Call& call) {
    const std::string alias = call.text("alias");
    if (!ops->change(call.text("id"),
                     [&](jvq_common::PeerConfig& c) { set_or_erase(c.options, "alias", alias); }))
      return reply.error(fmt::format("no peer can have the ID \"{}\"", call.text("id")));
    reply.ok_default();
  });
  part.sync(Op::mainGetPeerUiOptionSync, [ops, text](const Call& call) {
    const std::string id = call.text("id");
    if (!valid_id(id)) return text({});
    auto s = ops->store_.settings(id);
    std::lock_guard lk(s->mu);
    auto it = s->config.ui_ui.find(call.text("k"));
    return text(it == s->config.ui_ui.end() ? std::string() : it->second);
  });
  part.sync(
      Op::mainSetPeerUiOptionSync, [ops](const Call& call) -> std::expected<Value, std::string> {
        const std::string key = call.text("k"), value = call.text("v");
        if (key.empty()) return std::unexpected(std::string("no option key"));
        if (!ops->change(call.text("id"),
                         [&](jvq_common::PeerConfig& c) { set_or_erase(c.ui_ui, key, value); }))
          return std::unexpected(fmt::format("no peer can have the ID \"{}\"", call.text("id")));
        return Value{};
      });
  part.sync(Op::mainResolveAvatarUrl,
            [text](const Call& call) { return text(resolve_avatar(call.text("avatar"))); });
}

}  // namespace app_core::peers
