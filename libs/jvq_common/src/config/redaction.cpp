// The secrets of the stored records are registered with the process logger as they
// are loaded or set, so no log line carries them.
#include <sodium.h>

#include "config/state.hpp"
#include "jvq_common/log.hpp"
#include "jvq_common/password_security.hpp"

namespace jvq_common::config::detail {

void redact_secrets(const Config& record) {
  // The device ID is not secret: it is shown to users and names the device in log lines.
  log::add_redaction(record.password);
  redact_key_pair(record.key_pair);
}

void redact_secrets(const Config2& record) {
  if (record.socks) log::add_redaction(record.socks->password);
  log::add_redaction(record.unlock_pin);
}

void redact_key_pair(const KeyPair& pair) {
  if (pair.secret_key.empty()) return;
  // A key would be written in its text form.
  std::string text = password_security::base64_encode(pair.secret_key.data(), pair.secret_key.size());
  log::add_redaction(text);
  sodium_memzero(text.data(), text.size());
}

}  // namespace jvq_common::config::detail
