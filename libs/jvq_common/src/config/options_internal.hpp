#pragma once
// The option tables as one immutable snapshot (see options.cpp).
#include <array>
#include <shared_mutex>
#include <string>

#include "jvq_common/config/options.hpp"

namespace jvq_common::config::detail {

struct OptionTables {
  std::array<OptionMap, 8> tables;
  const OptionMap& operator[](OptionTable t) const;
  OptionMap& operator[](OptionTable t);
};

// The current tables; the reference stays valid until exit.
const OptionTables& option_tables();

// The layered value of `key` over a record's stored `options`, read under the
// record's read lock; empty text when no layer holds it.
template <class State>
std::string layered_option(State& state, OptionTable override_table, OptionTable default_table,
                           std::string_view key) {
  std::shared_lock lk(state.mu);
  const auto& t = option_tables();
  return lookup_option_layers(t[override_table], state.rec.options, t[default_table], key)
      .value_or(std::string());
}

}  // namespace jvq_common::config::detail
