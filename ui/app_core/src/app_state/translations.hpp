#pragma once
// The translation tables of ui/translations/, embedded when the core is built: one per
// language code, each with its display name and its texts by key.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_core::app_state {

struct EmbeddedTable {
  std::string_view code;
  std::string_view json;
};
// Generated from the table files.
const std::vector<EmbeddedTable>& embedded_tables();

class Translations {
 public:
  // Tables that do not parse are left out (the build has checked the embedded ones).
  explicit Translations(const std::vector<EmbeddedTable>& tables);
  // The embedded tables, parsed at first use.
  static const Translations& builtin();

  // The text of `key` in the language `lang` ("" or "default": the locale's), looked up
  // in that language's table, then the English one; a key with an argument in braces
  // ("new-version-of-{Quillon}-tip") also as its form with "{}", the argument filled in;
  // when no table has either form, the key with its argument in place of the braces.
  // Any other key itself when no table has it.
  std::string translate(std::string_view key, std::string_view lang, std::string_view locale) const;
  // [[code, display name], ...] in code order.
  nlohmann::json languages() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Texts = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;
  struct Table {
    std::string code;
    std::string name;
    Texts texts;
  };
  // The table for a language code or locale name ("zh_CN", "zh-cn", "zh"); null when none.
  const Table* pick(std::string_view code) const;
  const std::string* find(const Table* table, std::string_view key) const;

  std::vector<Table> tables_;
  const Table* english_ = nullptr;
  // Tells this object's tables from those of one made later at the same address.
  std::uint64_t serial_ = 0;
};

}  // namespace app_core::app_state
