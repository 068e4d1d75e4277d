#include "jvq_common/peer_config/peer_default_config.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace jvq_common {
namespace {

struct ChoiceRule {
  std::string_view key;
  std::string_view fallback;
  std::initializer_list<std::string_view> accepted;
};

// The fallback is what a value outside the accepted list turns into.
const std::array<ChoiceRule, 5> kChoiceRules{{
    {"view_style", "adaptive", {"original"}},
    {"scroll_style", "scrollauto", {"scrolledge", "scrollbar"}},
    {"image_quality", "best", {"balanced", "low", "custom"}},
    {"codec-preference", "auto", {"vp8", "vp9", "av1", "h264", "h265"}},
    {"enable-file-copy-paste", "Y", {"", "N"}},
}};

struct RangeRule {
  std::string_view key;
  double fallback;
  double min;
  double max;
};

const std::array<RangeRule, 2> kNumberRules{{
    {"custom-fps", 60, 5, 120},
    {"custom_image_quality", 50, 10, 4095},
}};

const std::array<RangeRule, 2> kIntegerRules{{
    {"trackpad-speed", 100, 10, 1000},
    {"edge-scroll-edge-thickness", 100, 20, 150},
}};

constexpr std::int32_t kIntegerFallback = 100;

}  // namespace

std::optional<double> parse_decimal_f64(std::string_view text) {
  // from_chars takes no leading "+"; a decimal number may have one.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

namespace {

std::string plain_decimal(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(v);
  return std::string(buf, end);
}

std::string number_rule(const RangeRule& r, const std::string* raw) {
  if (raw) {
    auto v = parse_decimal_f64(*raw);
    if (v && std::isfinite(*v) && *v >= r.min && *v <= r.max) return plain_decimal(*v);
  }
  return plain_decimal(r.fallback);
}

std::string integer_rule(const RangeRule& r, const std::string* raw) {
  if (raw) {
    auto v = parse_decimal_i32(*raw);
    if (v && *v >= r.min && *v <= r.max) return std::to_string(*v);
  }
  return std::to_string(kIntegerFallback);
}

}  // namespace

std::optional<std::int32_t> parse_decimal_i32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::string apply_peer_default_rule(std::string_view key, const std::string* raw) {
  for (const auto& r : kChoiceRules) {
    if (r.key != key) continue;
    if (raw) {
      for (auto a : r.accepted)
        if (*raw == a) return *raw;
    }
    return std::string(r.fallback);
  }
  for (const auto& r : kNumberRules)
    if (r.key == key) return number_rule(r, raw);
  for (const auto& r : kIntegerRules)
    if (r.key == key) return integer_rule(r, raw);
  return raw ? *raw : std::string();
}

PeerDefaultCache::PeerDefaultCache(Loader loader, Now now, Lookup lookup)
    : loader_(std::move(loader)), now_(std::move(now)), lookup_(std::move(lookup)) {}

void PeerDefaultCache::load_locked() {
  config_ = loader_();
  loaded_at_ = now_();
  loaded_ = true;
  ++loads_;
}

std::string PeerDefaultCache::get(std::string_view key) {
  std::lock_guard lock(mu_);
  if (!loaded_ || now_() - loaded_at_ > kReloadAfter) load_locked();
  if (lookup_) {
    auto raw = lookup_(config_.options, key);
    return apply_peer_default_rule(key, raw ? &*raw : nullptr);
  }
  auto it = config_.options.find(key);
  return apply_peer_default_rule(key, it == config_.options.end() ? nullptr : &it->second);
}

void PeerDefaultCache::reset() {
  std::lock_guard lock(mu_);
  loaded_ = false;
  config_ = {};
}

void PeerDefaultCache::replace(PeerDefaultConfig config) {
  std::lock_guard lock(mu_);
  config_ = std::move(config);
  loaded_at_ = now_();
  loaded_ = true;
}

std::uint64_t PeerDefaultCache::loads() const {
  std::lock_guard lock(mu_);
  return loads_;
}

}  // namespace jvq_common
