#include "config/settings_toml.hpp"

#include <algorithm>
#include <ctime>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/paths.hpp"

namespace jvq_common::config::detail {
namespace {

bool bare_key_byte(unsigned char c) {
  // Bytes above ASCII count too: a chain of them is refused rather than missed.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c >= 0x80;
}

// The longest chain of dot-joined keys (bare or quoted) outside strings and comments, counted
// without parsing: a float value's one dot adds a segment, nothing more.
std::size_t longest_key_chain(std::string_view text) {
  std::size_t longest = 0, chain = 0;
  bool after_dot = false;  // the chain continues with the next key
  bool in_key = false;     // inside a bare key, or just after a quoted one
  auto key_starts = [&] {
    chain = after_dot ? chain + 1 : 1;
    after_dot = false;
    in_key = true;
    longest = std::max(longest, chain);
  };
  auto skip_string = [&](std::size_t i) {  // `i` at the opening quote; returns the index after it
    const char q = text[i];
    const bool basic = q == '"';
    if (text.substr(i, 3) == std::string(3, q)) {
      for (std::size_t j = i + 3; j < text.size(); ++j) {
        if (basic && text[j] == '\\') {
          ++j;
        } else if (text.substr(j, 3) == std::string(3, q)) {
          std::size_t run = 3;
          while (run < 5 && j + run < text.size() && text[j + run] == q) ++run;
          return j + run;
        }
      }
      return text.size();
    }
    for (std::size_t j = i + 1; j < text.size(); ++j) {
      if (text[j] == '\n') return j;  // unterminated: the line ends it
      if (basic && text[j] == '\\')
        ++j;
      else if (text[j] == q)
        return j + 1;
    }
    return text.size();
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\'') {
      key_starts();
      i = skip_string(i);
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      after_dot = in_key = false;
      continue;
    }
    if (bare_key_byte(c)) {
      if (!in_key || after_dot) key_starts();
    } else if (c == '.') {
      after_dot = in_key;
      in_key = false;
      if (!after_dot) chain = 0;
    } else if (c == ' ' || c == '\t') {
      if (in_key) in_key = true;  // a chain may continue after blanks: `a . b`
    } else {
      after_dot = in_key = false;
    }
    ++i;
  }
  return longest;
}

}  // namespace

toml::table parse_settings_toml(std::string_view text) {
  if (longest_key_chain(text) > kMaxKeySegments)
    throw toml::parse_error("key path or table header with too many segments",
                            toml::source_position{1, 1});
  return toml::parse(text);
}

void keep_unreadable_settings(const std::filesystem::path& path) {
  // The file as it is, bytes that are not UTF-8 included; one that cannot be read at all
  // (no permission) cannot be copied either, and the next store leaves it be as well.
  auto bytes = fs::read_file(path, kMaxSettingsFileBytes);
  if (!bytes) {
    JVQ_WARN(kConfigTarget, "Could not keep a copy of '{}': {}", path.string(), bytes.error().message);
    return;
  }
  const std::string prefix = path.filename().string() + ".bad-";
  auto kept_as = [&](const std::filesystem::path& copy) {
    JVQ_WARN(kConfigTarget, "'{}' is replaced by the defaults at the next store; a copy is kept as '{}'",
             path.string(), copy.filename().string());
  };
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(path.parent_path(), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    if (auto kept = fs::read_file(it->path(), kMaxSettingsFileBytes); kept && *kept == *bytes)
      return kept_as(it->path());
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::filesystem::path copy = path.parent_path() / (prefix + std::string(stamp, n));
  for (int i = 2; std::filesystem::exists(copy, ec) && i < 100; ++i)
    copy = path.parent_path() / (prefix + std::string(stamp, n) + "-" + std::to_string(i));
  fs::WriteOptions o;
  o.mode = 0600;
  o.replace = false;
  if (auto written = fs::write_file_atomic(copy, *bytes, o); !written) {
    JVQ_WARN(kConfigTarget, "Could not keep a copy of '{}' as '{}': {}", path.string(), copy.filename().string(),
             written.error().message);
    return;
  }
  kept_as(copy);
}

std::optional<toml::table> load_settings_table(const std::filesystem::path& path) {
  auto log_failure = [&](SettingsError kind) {
    JVQ_ERROR(kConfigTarget, "Failed to load config '{}': {}", path.string(),
              settings_error_text(kind, path));
    if (kind == SettingsError::BadToml || kind == SettingsError::Read) keep_unreadable_settings(path);
  };
  auto text = read_settings_text(path);
  if (!text) {
    log_failure(text.error());
    return std::nullopt;
  }
  if (!*text) return std::nullopt;
  try {
    return parse_settings_toml(**text);
  } catch (const toml::parse_error&) {
    log_failure(SettingsError::BadToml);
    return std::nullopt;
  }
}

void remove_stale_settings_temps(std::string_view suffix) {
  const auto path = config_file_path(suffix);
  if (path.empty() || !path.has_parent_path()) return;
  const std::string name = path.filename().string();
  auto removed = fs::remove_stale_temp_files(
      path.parent_path(), [&](std::string_view n) { return fs::is_atomic_temp_name(n, name); });
  if (removed && *removed > 0)
    JVQ_INFO(kConfigTarget, "Removed {} stale temporary files of '{}'", *removed, path.string());
}

Error store_failure(std::string_view suffix, SettingsError kind) {
  std::string text = settings_error_text(kind, config_file_path(suffix));
  JVQ_ERROR(kConfigTarget, "Failed to store {} config: {}", suffix, text);
  return Error(std::move(text));
}

Result<void> store_settings_file(std::string_view suffix, const TomlDocument& doc) {
  auto r = write_settings_file(config_file_path(suffix), doc);
  if (!r) return std::unexpected(store_failure(suffix, r.error()));
  return {};
}

std::string text_field(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  if (n == nullptr || !n->is_string()) return {};
  return n->as_string()->get();
}

std::int32_t i32_field(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  if (n == nullptr || !n->is_integer()) return 0;
  std::int64_t v = n->as_integer()->get();
  if (v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<std::int32_t>(v);
}

bool bool_field(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  return n != nullptr && n->is_boolean() && n->as_boolean()->get();
}

TomlArray byte_array(const std::uint8_t* data, std::size_t size) {
  TomlArray a;
  a.reserve(size);
  for (std::size_t i = 0; i < size; ++i) a.emplace_back(static_cast<std::int64_t>(data[i]));
  return a;
}

TomlTable string_map_table(std::string key, const OptionMap& map) {
  TomlTable t{std::move(key), {}};
  for (const auto& [k, v] : map) t.entries.push_back({k, v});
  return t;
}

}  // namespace jvq_common::config::detail
