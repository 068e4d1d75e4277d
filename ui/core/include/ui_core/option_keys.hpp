#pragma once
// The UI's options by the same typed keys as the rest of the code
// (jvq_common/config/keys.hpp): the stored name as the bridge's calls take it, and the
// value a key's kind reads from its stored text.
#include <QString>

#include "jvq_common/config/keys.hpp"

namespace ui_core {

namespace keys = jvq_common::config::keys;
namespace local_keys = jvq_common::config::local_keys;
namespace peer_keys = jvq_common::config::peer_keys;

template <class T, class Store>
QString option_key(const jvq_common::config::Key<T, Store>& key) {
  return QString::fromLatin1(key.name.data(), static_cast<qsizetype>(key.name.size()));
}

// On or off as the flag's own fallback says for empty text.
template <class Store>
bool flag_value(const jvq_common::config::Key<bool, Store>& key, const QString& text) {
  return jvq_common::config::option_value(key, text.toStdString());
}

}  // namespace ui_core
