#include "jvq_common/config/settings_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/hex.hpp"
#include "jvq_common/base/utf8.hpp"

namespace jvq_common::config {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

void append_basic(std::string& out, std::string_view s) {
  const char* digits = hex::kUpper;
  out.push_back('"');
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (is_control(c)) {
          out += "\\u00";
          out.push_back(digits[c >> 4]);
          out.push_back(digits[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

bool check_text(const TomlValue& v) {
  if (auto* s = std::get_if<std::string>(&v.value)) return utf8::is_valid(*s);
  if (auto* a = std::get_if<TomlArray>(&v.value)) {
    for (const auto& e : *a)
      if (!check_text(e)) return false;
  }
  return true;
}

void append_value(std::string& out, const TomlValue& v) {
  if (auto* s = std::get_if<std::string>(&v.value)) {
    out += toml_string(*s);
  } else if (auto* i = std::get_if<std::int64_t>(&v.value)) {
    out += std::to_string(*i);
  } else if (auto* b = std::get_if<bool>(&v.value)) {
    out += *b ? "true" : "false";
  } else {
    const auto& a = std::get<TomlArray>(v.value);
    out.push_back('[');
    if (a.size() == 1) {
      append_value(out, a[0]);
    } else if (a.size() > 1) {
      // Every depth uses the same four blanks; every closing bracket opens its line.
      for (std::size_t k = 0; k < a.size(); ++k) {
        out += k == 0 ? "\n    " : ",\n    ";
        append_value(out, a[k]);
      }
      out += ",\n";
    }
    out.push_back(']');
  }
}

void append_entry(std::string& out, const TomlEntry& e) {
  out += toml_key(e.key);
  out += " = ";
  append_value(out, e.value);
  out.push_back('\n');
}

}  // namespace

std::string toml_key(std::string_view key) {
  bool bare = !key.empty();
  for (char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) bare = false;
  }
  if (bare) return std::string(key);
  std::string out;
  append_basic(out, key);
  return out;
}

std::string toml_string(std::string_view s) {
  bool literal = s.find("'''") == std::string_view::npos && !s.ends_with('\'');
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (is_control(c) && ch != '\t' && ch != '\n') literal = false;
  }
  std::string out;
  if (!literal) {
    append_basic(out, s);
  } else if (s.find('\n') != std::string_view::npos) {
    // A line break right after the opening quotes is not part of the value.
    out = "'''\n" + std::string(s) + "'''";
  } else if (s.find('\'') != std::string_view::npos) {
    out = "'''" + std::string(s) + "'''";
  } else {
    out = "'" + std::string(s) + "'";
  }
  return out;
}

Result<std::string> to_toml(const TomlDocument& doc) {
  auto bad = [](std::string_view what) {
    return fail("text is not valid UTF-8 in " + std::string(what));
  };
  std::string out;
  for (const auto& e : doc.values) {
    if (!utf8::is_valid(e.key) || !check_text(e.value)) return bad(e.key);
    append_entry(out, e);
  }
  for (const auto& t : doc.tables) {
    if (!utf8::is_valid(t.key) || !utf8::is_valid(t.parent)) return bad("a table name");
    if (!out.empty()) out.push_back('\n');
    out += "[" + (t.parent.empty() ? "" : toml_key(t.parent) + ".") + toml_key(t.key) + "]\n";
    for (const auto& e : t.entries) {
      if (!utf8::is_valid(e.key) || !check_text(e.value)) return bad(t.key);
      append_entry(out, e);
    }
  }
  return out;
}

std::string settings_error_text(SettingsError kind, const std::filesystem::path& path) {
  switch (kind) {
    case SettingsError::BadToml:
      return "Bad TOML data";
    case SettingsError::CreateDir:
      return "Failed to create directory";
    case SettingsError::Load:
      return "Failed to load configuration file";
    case SettingsError::BadDir:
      return "Bad configuration directory: " + utf8::quoted(path.native()) + " is a root or prefix";
    case SettingsError::Serialize:
      return "Failed to serialize configuration data into TOML";
    case SettingsError::Write:
      return "Failed to write configuration file";
    case SettingsError::Read:
      return "Failed to read configuration file";
    case SettingsError::Open:
      return "Failed to open configuration file";
    case SettingsError::Permission:
      return "Failed to set configuration file permissions";
    case SettingsError::Seal:
      return "Failed to encrypt configuration secret";
  }
  return "Failed to store configuration";
}

std::expected<void, SettingsError> write_settings_file(const std::filesystem::path& path,
                                                       const TomlDocument& doc) {
  const auto parent = path.parent_path();
  if (path.empty() || !path.has_relative_path() || parent.empty())
    return std::unexpected(SettingsError::BadDir);
  if (!fs::ensure_private_dir(parent, 0700, true)) return std::unexpected(SettingsError::CreateDir);
  auto text = to_toml(doc);
  if (!text) return std::unexpected(SettingsError::Serialize);
  fs::WriteStep step = fs::WriteStep::Write;
  fs::WriteOptions opts;
  opts.mode = 0600;
  opts.failed_step = &step;
  if (!fs::write_file_atomic(path, *text, opts)) {
    switch (step) {
      case fs::WriteStep::Create:
        return std::unexpected(SettingsError::Open);
      case fs::WriteStep::Chmod:
        return std::unexpected(SettingsError::Permission);
      default:
        return std::unexpected(SettingsError::Write);
    }
  }
  return {};
}

std::expected<std::optional<std::string>, SettingsError> read_settings_text(
    const std::filesystem::path& path) {
  if (path.empty()) return std::optional<std::string>();
  auto fd = fs::open_regular_file(AT_FDCWD, path);
  if (!fd) {
    const int* err = fd.error().detail_as<int>();
    if (err != nullptr && *err == ENOENT) return std::optional<std::string>();
    return std::unexpected(SettingsError::Load);
  }
  auto text = fs::read_fd(fd->get(), path, kMaxSettingsFileBytes);
  if (!text || !utf8::is_valid(*text)) return std::unexpected(SettingsError::Read);
  std::string_view view(*text);
  if (view.starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
  return std::optional<std::string>(std::move(*text));
}

}  // namespace jvq_common::config
