#include "jvq_common/config/trusted_devices.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "config/state.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/config/store.hpp"
#include "jvq_common/json/value.hpp"

namespace jvq_common::config {
namespace {

namespace ps = password_security;
using ordered_json = nlohmann::ordered_json;

std::int64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::optional<std::int64_t> int64_of(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<ByteVector> hwid_of(const nlohmann::json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    return ByteVector(s.begin(), s.end());
  }
  if (!v.is_array()) return std::nullopt;
  ByteVector out;
  for (const auto& e : v) {
    auto b = int64_of(e);
    if (!b || *b < 0 || *b > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(*b));
  }
  return out;
}

std::optional<TrustedDevice> device_of(const nlohmann::json& hwid, const nlohmann::json& time,
                                       const nlohmann::json& id, const nlohmann::json& name,
                                       const nlohmann::json& platform) {
  auto h = hwid_of(hwid);
  auto t = int64_of(time);
  if (!h || !t || !id.is_string() || !name.is_string() || !platform.is_string())
    return std::nullopt;
  return TrustedDevice{std::move(*h), *t, id.get<std::string>(), name.get<std::string>(),
                       platform.get<std::string>()};
}

// The list under the Config2 write lock (held by the caller), from the cache or,
// when it is not loaded, from `rec.trusted_devices`.
std::vector<TrustedDevice> load_locked(Config2& rec);

// Prunes, seals and stores under the Config2 write lock (held by the caller).
[[nodiscard]] Result<void> store_locked(Config2& rec, std::vector<TrustedDevice> list) {
  prune_trusted_devices(list, now_ms());
  const std::string json = trusted_devices_to_json(list);
  Result<void> result;
  if (json.size() > kMaxTrustedDevicesJson) {
    JVQ_ERROR(detail::kConfigTarget, "Trusted devices too large: {}", json.size());
    result = fail("Trusted devices too large: " + std::to_string(json.size()));
  } else if (auto sealed = ps::encrypt_secret_or_keep(json, kMaxTrustedDevicesJson); !sealed) {
    JVQ_ERROR(detail::kConfigTarget, "Failed to encrypt trusted devices");
    result = fail("Failed to encrypt trusted devices");
  } else {
    rec.trusted_devices = std::move(*sealed);
    result = store_config2(rec);
  }
  // The list in memory is as set even when it could not be stored, so a removal
  // takes effect in this process whatever happened to the file.
  auto& cache = detail::trusted_devices_cache();
  std::unique_lock lk(cache.mu);
  cache.list = std::move(list);
  cache.loaded = true;
  return result;
}

std::vector<TrustedDevice> load_locked(Config2& rec) {
  auto& cache = detail::trusted_devices_cache();
  {
    std::shared_lock lk(cache.mu);
    if (cache.loaded) return cache.list;
  }
  ps::Opened opened = ps::decrypt_secret_or_keep(rec.trusted_devices);
  if (!opened.decrypted) return {};
  std::vector<TrustedDevice> list =
      parse_trusted_devices(opened.text).value_or(std::vector<TrustedDevice>{});
  if (prune_trusted_devices(list, now_ms())) {
    (void)store_locked(rec, list);
    return list;
  }
  std::unique_lock lk(cache.mu);
  cache.list = list;
  cache.loaded = true;
  return list;
}

}  // namespace

namespace detail {

TrustedDevicesCache& trusted_devices_cache() {
  static auto* c = new TrustedDevicesCache;
  return *c;
}

void invalidate_trusted_devices_cache() {
  auto& cache = trusted_devices_cache();
  std::unique_lock lk(cache.mu);
  cache.list.clear();
  cache.loaded = false;
}

}  // namespace detail

bool prune_trusted_devices(std::vector<TrustedDevice>& list, std::int64_t now) {
  // time + validity < now, written so that no value of `time` can overflow.
  const std::int64_t oldest = now - kTrustedDeviceValidityMs;
  auto expired = [&](const TrustedDevice& d) { return d.time < oldest; };
  auto it = std::remove_if(list.begin(), list.end(), expired);
  const bool dropped = it != list.end();
  list.erase(it, list.end());
  return dropped;
}

std::string trusted_devices_to_json(const std::vector<TrustedDevice>& list) {
  ordered_json arr = ordered_json::array();
  for (const auto& d : list) {
    ordered_json o = ordered_json::object();
    o["hwid"] = ordered_json::array();
    for (std::uint8_t b : d.hwid) o["hwid"].push_back(b);
    o["time"] = d.time;
    o["id"] = d.id;
    o["name"] = d.name;
    o["platform"] = d.platform;
    arr.push_back(std::move(o));
  }
  return arr.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<std::vector<TrustedDevice>> parse_trusted_devices(std::string_view text) {
  // A key given twice in one object is an error, which the parser itself allows.
  std::vector<std::unordered_set<std::string>> keys;
  bool duplicate = false, too_deep = false;
  // `depth` counts the containers already open, the outermost at 0.
  auto cb = [&](int depth, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if ((ev == E::object_start || ev == E::array_start) && depth >= json::kMaxDepth)
      too_deep = true;
    if (ev == E::object_start) keys.emplace_back();
    if (ev == E::object_end && !keys.empty()) keys.pop_back();
    if (ev == E::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), cb, false);
  if (doc.is_discarded() || duplicate || too_deep || !doc.is_array()) return std::nullopt;
  std::vector<TrustedDevice> out;
  for (const auto& e : doc) {
    std::optional<TrustedDevice> d;
    if (e.is_object()) {
      static constexpr const char* names[] = {"hwid", "time", "id", "name", "platform"};
      for (const char* n : names)
        if (!e.contains(n)) return std::nullopt;
      d = device_of(e["hwid"], e["time"], e["id"], e["name"], e["platform"]);
    } else if (e.is_array() && e.size() == 5) {
      d = device_of(e[0], e[1], e[2], e[3], e[4]);
    }
    if (!d) return std::nullopt;
    out.push_back(std::move(*d));
  }
  return out;
}

std::vector<TrustedDevice> load_trusted_devices() {
  auto& cache = detail::trusted_devices_cache();
  {
    std::shared_lock lk(cache.mu);
    if (cache.loaded) return cache.list;
  }
  // Loading, pruning and storing happen under the Config2 write lock, so a store
  // made meanwhile (a removal) is never overwritten by an older list.
  auto& s = detail::config2_state();
  std::unique_lock lk(s.mu);
  return load_locked(s.rec);
}

Result<void> store_trusted_devices(std::vector<TrustedDevice> list) {
  auto& s = detail::config2_state();
  std::unique_lock lk(s.mu);
  return store_locked(s.rec, std::move(list));
}

Result<void> remove_trusted_devices(const std::vector<ByteVector>& hwids) {
  auto& s = detail::config2_state();
  std::unique_lock lk(s.mu);
  std::vector<TrustedDevice> list = load_locked(s.rec);
  std::erase_if(list, [&](const TrustedDevice& d) {
    return std::find(hwids.begin(), hwids.end(), d.hwid) != hwids.end();
  });
  return store_locked(s.rec, std::move(list));
}

std::string get_trusted_devices_json() { return trusted_devices_to_json(load_trusted_devices()); }

}  // namespace jvq_common::config
