#pragma once
// CorvellaPlatform: argument conversion. Each UI value becomes a record that the core
// allocates and the UI fills; the record belongs to the core from the call on.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

#include "corvella_wire.hpp"

namespace bridge {

class CorvellaPlatform {
 public:
  explicit CorvellaPlatform(CorvellaWire& wire) : wire_(wire) {}
  CorvellaWire& wire() { return wire_; }

  // Each throws BridgeArgumentError when an allocator is missing or refuses.
  wire_uint_8_list* text(const QString& s);
  wire_uint_8_list* opt_text(const std::optional<QString>& s);
  wire_uint_8_list* session_id(const QUuid& id);
  wire_StringList* text_list(const QStringList& items);
  // Also when the core's items are not 4-byte aligned.
  wire_int_32_list* int32_list(const QList<std::int32_t>& items);

 private:
  wire_uint_8_list* bytes(const char* data, qsizetype size);
  CorvellaWire& wire_;
};

}  // namespace bridge
