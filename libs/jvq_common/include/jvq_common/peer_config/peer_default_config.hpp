#pragma once
// The user's default session settings: the values a per-peer record starts from. The
// host app writes the file; the executables only read it, through a cache that reads
// the file at most once a second, and pass nine keys through fixed rules so that
// those keys always give a value within their rule.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"
#include "jvq_common/config/records.hpp"

namespace jvq_common {

struct PeerDefaultConfig {
  config::OptionMap options;
};

// The user default of one key after its rule. Never fails; any thread may call it.
std::string get_peer_default_option(std::string_view key);
// The defaults of "edge-scroll-edge-thickness" (20 to 150) and "trackpad-speed"
// (10 to 1000) as numbers.
std::int32_t get_edge_scroll_edge_thickness();
std::int32_t get_trackpad_speed();
// Reads the user-defaults file; every failure gives the empty record.
PeerDefaultConfig load_peer_default_config();
// Stores one user default in the file (the host app's core is its one writer) and puts
// the new record into the cache, so that a read right after the write sees it. A key the
// display override table holds, a value equal to its display default, and an empty value
// remove the stored entry. Error: the file could not be written (the cache is unchanged).
[[nodiscard]] Result<void> set_peer_default_option(std::string_view key, std::string_view value);

// The rule of `key` applied to its raw value (null when no layer holds the key).
std::string apply_peer_default_rule(std::string_view key, const std::string* raw);
// A signed 32-bit decimal: optional single sign, then digits, nothing else.
std::optional<std::int32_t> parse_decimal_i32(std::string_view text);
// A decimal floating-point number filling the whole text (optional sign, exponent).
std::optional<double> parse_decimal_f64(std::string_view text);

// The cache behind get_peer_default_option, with its loader, clock and raw-value
// lookup given, so that its reload rule can be exercised apart from the process one.
class PeerDefaultCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Loader = std::function<PeerDefaultConfig()>;
  using Now = std::function<Clock::time_point()>;
  // Finds the raw value of a key given the cached record's options; the process
  // cache puts the display override and default tables around them.
  using Lookup = std::function<std::optional<std::string>(const config::OptionMap& options,
                                                          std::string_view key)>;

  // A copy older than this is read again (strictly older: exactly one second is not).
  static constexpr std::chrono::seconds kReloadAfter{1};

  PeerDefaultCache(Loader loader, Now now = Clock::now, Lookup lookup = nullptr);

  std::string get(std::string_view key);
  // How many times the file was read, for checking the once-a-second bound.
  std::uint64_t loads() const;
  // Forgets the cached copy, so the next call reads the file (tests).
  void reset();
  // Takes `config` as the copy just loaded.
  void replace(PeerDefaultConfig config);

 private:
  void load_locked();

  Loader loader_;
  Now now_;
  Lookup lookup_;
  mutable std::mutex mu_;
  bool loaded_ = false;
  PeerDefaultConfig config_;
  Clock::time_point loaded_at_{};
  std::uint64_t loads_ = 0;
};

// The process cache behind get_peer_default_option.
PeerDefaultCache& peer_default_cache();

}  // namespace jvq_common
