#include "app_state/translations.hpp"

#include <algorithm>
#include <atomic>

#include "jvq_common/base/log.hpp"
#include "jvq_common/json/value.hpp"
#include "log_target.hpp"

namespace app_core::app_state {

namespace {

// "zh_CN" and "ZH-cn" alike as "zh-cn".
std::string normal_code(std::string_view code) {
  std::string out(code);
  for (char& c : out) {
    if (c == '_') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

Translations::Translations(const std::vector<EmbeddedTable>& tables) {
  static std::atomic<std::uint64_t> serials{0};
  serial_ = ++serials;
  for (const auto& t : tables) {
    auto doc = jvq_common::json::parse_value(t.json);
    if (!doc || !doc->is_object() || !(*doc)["name"].is_string() || !(*doc)["texts"].is_object()) {
      JVQ_ERROR(kTarget, "translation table {} is not usable", t.code);
      continue;
    }
    Table table{normal_code(t.code), (*doc)["name"].get<std::string>(), {}};
    for (const auto& [key, text] : (*doc)["texts"].items())
      if (text.is_string()) table.texts.emplace(key, text.get<std::string>());
    tables_.push_back(std::move(table));
  }
  std::sort(tables_.begin(), tables_.end(),
            [](const Table& a, const Table& b) { return a.code < b.code; });
  english_ = pick("en");
  // Each table holds the English text of every key it lacks, so that a text is found
  // with one lookup.
  if (english_)
    for (auto& t : tables_)
      if (&t != english_)
        for (const auto& [key, text] : english_->texts) t.texts.emplace(key, text);
}

const Translations& Translations::builtin() {
  static const Translations* tables = new Translations(embedded_tables());
  return *tables;
}

const Translations::Table* Translations::pick(std::string_view code) const {
  std::string c = normal_code(code);
  // "de-at-x" tries "de-at-x", "de-at", "de"; then the first table of that language.
  for (std::string_view prefix = c; !prefix.empty();) {
    for (const auto& t : tables_)
      if (t.code == prefix) return &t;
    auto dash = prefix.rfind('-');
    if (dash == std::string_view::npos) break;
    prefix = prefix.substr(0, dash);
  }
  const std::string language = c.substr(0, c.find('-'));
  if (language.empty()) return nullptr;
  for (const auto& t : tables_)
    if (t.code.starts_with(language + "-")) return &t;
  return nullptr;
}

const std::string* Translations::find(const Table* table, std::string_view key) const {
  const Table* t = table ? table : english_;
  if (!t) return nullptr;
  auto it = t->texts.find(key);
  return it == t->texts.end() ? nullptr : &it->second;
}

std::string Translations::translate(std::string_view key, std::string_view lang,
                                    std::string_view locale) const {
  const std::string_view wanted = lang.empty() || lang == "default" ? locale : lang;
  // Every call of a window names the same language: the last choice is kept per thread.
  thread_local std::uint64_t last_owner = 0;
  thread_local std::string last_wanted;
  thread_local const Table* last_table = nullptr;
  if (last_owner != serial_ || last_wanted != wanted) {
    last_table = pick(wanted);
    last_wanted.assign(wanted);
    last_owner = serial_;
  }
  const Table* table = last_table;
  if (const std::string* text = find(table, key)) return *text;
  const auto open = key.find('{');
  const auto close = open == std::string_view::npos ? open : key.find('}', open);
  if (close != std::string_view::npos) {
    const std::string_view argument = key.substr(open + 1, close - open - 1);
    std::string shape = std::string(key.substr(0, open + 1)) + std::string(key.substr(close));
    if (const std::string* text = find(table, shape)) {
      std::string out = *text;
      if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, argument);
      return out;
    }
    // No table knows it: the argument filled in all the same, never its braces shown.
    JVQ_WARN(kTarget, "no translation of \"{}\"", shape);
    return std::string(key.substr(0, open)) + std::string(argument) + std::string(key.substr(close + 1));
  }
  return std::string(key);
}

nlohmann::json Translations::languages() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& t : tables_) list.push_back(nlohmann::json::array({t.code, t.name}));
  return list;
}

}  // namespace app_core::app_state
