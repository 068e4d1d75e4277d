#pragma once
// The option tables as one immutable snapshot (see options.cpp).
#include <array>
#include <bitset>
#include <shared_mutex>
#include <string>

#include "jvq_common/config/options.hpp"

namespace jvq_common::config::detail {

struct OptionTables {
  std::array<OptionMap, 8> tables;
  // One bit per hash bucket of each table's keys, so that the common miss (a key the
  // custom configuration does not name) costs a bit test, not a map lookup.
  std::array<std::bitset<1024>, 8> present;

  const OptionMap& operator[](OptionTable t) const;
  OptionMap& operator[](OptionTable t);
  void index();  // fills `present` from `tables`
  const std::string* find(OptionTable t, const HashedKey& key) const;
};

// The current tables; the reference stays valid until exit.
const OptionTables& option_tables();

// The layered value of `key` over a record's stored `options`, read under the
// record's read lock; empty text when no layer holds it.
// The value of the first layer that holds the key, or null. Presence decides, not
// the text: an empty forced or stored value wins.
inline const std::string* find_in_layers(const OptionTables& t, OptionTable override_table,
                                         const OptionMap& stored, OptionTable default_table,
                                         const HashedKey& key) {
  if (const std::string* v = t.find(override_table, key)) return v;
  if (!stored.empty()) {
    auto it = stored.find(key);
    if (it != stored.end()) return &it->second;
  }
  return t.find(default_table, key);
}

template <class State>
std::string layered_option(State& state, OptionTable override_table, OptionTable default_table,
                           std::string_view key) {
  const auto& t = option_tables();
  const HashedKey k(key);
  std::shared_lock lk(state.mu);
  const std::string* v = find_in_layers(t, override_table, state.rec.options, default_table, k);
  return v ? *v : std::string();
}

}  // namespace jvq_common::config::detail
