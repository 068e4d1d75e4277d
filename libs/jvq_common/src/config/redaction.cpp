// The secrets of the stored records are registered with the process logger as they
// are loaded or set, so no log line carries them.
#include <sodium.h>

#include "config/state.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/log.hpp"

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

void redact_replaced_secrets(const Config& old, const Config& now) {
  log::replace_redaction(old.password, now.password);
  if (old.key_pair.secret_key != now.key_pair.secret_key) redact_key_pair(now.key_pair);
}

void redact_replaced_secrets(const Config2& old, const Config2& now) {
  log::replace_redaction(old.socks ? old.socks->password : std::string(),
                         now.socks ? now.socks->password : std::string());
  log::replace_redaction(old.unlock_pin, now.unlock_pin);
}

void redact_key_pair(const KeyPair& pair) {
  if (pair.secret_key.empty()) return;
  // A key would be written in its text form.
  std::string text = jvq_common::base64::encode(pair.secret_key);
  log::add_redaction(text);
  sodium_memzero(text.data(), text.size());
}

}  // namespace jvq_common::config::detail
