#include "app_core/peer_store.hpp"

#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/paths.hpp"
#include "log_target.hpp"

namespace app_core {

namespace {

namespace stdfs = std::filesystem;

// The ID a file beneath "peers/" is named for; empty when the name is no peer's.
std::string id_of_peer_file(const stdfs::path& relative) {
  std::string name = relative.generic_string();
  if (!name.ends_with(".toml")) return {};
  name.resize(name.size() - 5);
  constexpr std::string_view kBase64 = "base64_";
  if (!name.starts_with(kBase64)) return name.find('/') == std::string::npos ? name : "";
  auto bytes = jvq_common::base64::decode(name.substr(kBase64.size()));
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

PeerStore::PeerStore(jvq_common::Runtime& runtime) : runtime_(runtime) {}

std::shared_ptr<PeerSettings> PeerStore::settings(const std::string& id) {
  std::lock_guard lk(mu_);
  auto& s = settings_[id];
  if (!s) {
    s = std::make_shared<PeerSettings>();
    if (jvq_common::check_peer_id(id)) s->config = jvq_common::load_peer_config(id);
  }
  return s;
}

void PeerStore::load_ids_locked() {
  if (ids_loaded_) return;
  ids_loaded_ = true;
  const stdfs::path dir = jvq_common::config::settings_dir() / "peers";
  std::vector<std::pair<stdfs::file_time_type, std::string>> found;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string id = id_of_peer_file(it->path().lexically_relative(dir));
    // Only names this store would give the ID count: a stray file is no peer.
    auto named = jvq_common::peer_config_file_name(id);
    if (id.empty() || !named || stdfs::path(*named) != it->path()) continue;
    found.emplace_back(it->last_write_time(ec), std::move(id));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
  // Peers this run stored before the directory was read stay ahead.
  for (auto& [time, id] : found)
    if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) ids_.push_back(std::move(id));
}

void PeerStore::touch_locked(const std::string& id) {
  auto it = std::find(ids_.begin(), ids_.end(), id);
  if (it != ids_.end()) ids_.erase(it);
  ids_.insert(ids_.begin(), id);
}

void PeerStore::store(const std::string& id) {
  if (auto named = jvq_common::peer_config_file_name(id); !named) {
    JVQ_WARN(kTarget, "peer {}: not stored: {}", id, named.error().message);
    return;
  }
  auto s = settings(id);
  {
    std::lock_guard lk(mu_);
    if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) ids_.insert(ids_.begin(), id);
  }
  boost::asio::post(runtime_.blocking_executor(), [s, id, token = pending_.token()] {
    std::lock_guard store(s->store_mu);
    if (s->removed) return;
    jvq_common::PeerConfig copy;
    {
      std::lock_guard lk(s->mu);
      copy = s->config;
    }
    jvq_common::store_peer_config(copy, id);
  });
}

jvq_common::Result<void> PeerStore::remove(const std::string& id) {
  auto path = jvq_common::peer_config_file_name(id);
  if (!path) return std::unexpected(path.error());
  std::lock_guard lk(mu_);
  if (auto it = settings_.find(id); it != settings_.end()) {
    std::lock_guard store(it->second->store_mu);
    it->second->removed = true;
    settings_.erase(it);
  }
  ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end());
  new_stored_.erase(std::remove(new_stored_.begin(), new_stored_.end(), id), new_stored_.end());
  std::error_code ec;
  stdfs::remove(*path, ec);
  if (ec) return jvq_common::fail(fmt::format("peer {}: {}", id, ec.message()));
  return {};
}

bool PeerStore::exists(const std::string& id) {
  std::lock_guard lk(mu_);
  load_ids_locked();
  return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

std::vector<std::string> PeerStore::stored_ids() {
  std::lock_guard lk(mu_);
  load_ids_locked();
  return ids_;
}

void PeerStore::note_connected(const std::string& id) {
  {
    std::lock_guard lk(mu_);
    auto& c = connected_[id];
    if (c.sessions++ == 0) c.since = std::chrono::steady_clock::now();
    touch_locked(id);
    if (std::find(new_stored_.begin(), new_stored_.end(), id) == new_stored_.end())
      new_stored_.push_back(id);
  }
  store(id);
  boost::asio::post(runtime_.blocking_executor(), [id, token = pending_.token()] {
    if (auto r = jvq_common::config::set_remote_id(id); !r)
      JVQ_WARN(kTarget, "last remote ID not stored: {}", r.error().message);
  });
}

void PeerStore::note_disconnected(const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = connected_.find(id);
  if (it != connected_.end() && --it->second.sessions <= 0) connected_.erase(it);
}

std::map<std::string, std::int64_t> PeerStore::connected_seconds() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lk(mu_);
  std::map<std::string, std::int64_t> out;
  for (const auto& [id, c] : connected_)
    out[id] = std::chrono::duration_cast<std::chrono::seconds>(now - c.since).count();
  return out;
}

std::vector<std::string> PeerStore::take_new_stored() {
  std::lock_guard lk(mu_);
  return std::exchange(new_stored_, {});
}

void PeerStore::flush() {
  if (!pending_.wait_idle(std::chrono::seconds(20)))
    JVQ_WARN(kTarget, "peer records still being written at the stop");
}

}  // namespace app_core
