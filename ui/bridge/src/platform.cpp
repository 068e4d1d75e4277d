#include "bridge/platform.hpp"

#include <cstring>

#include "bridge/errors.hpp"

namespace bridge {

namespace {
template <class F>
F need(jvq_common::Result<F> r) {
  if (!r) throw BridgeArgumentError(r.error().message);
  return *r;
}

std::int32_t count_of(qsizetype n) {
  if (n < 0 || n > INT32_MAX) throw BridgeArgumentError("argument too large");
  return static_cast<std::int32_t>(n);
}
}  // namespace

wire_uint_8_list* CorvellaPlatform::bytes(const char* data, qsizetype size) {
  auto alloc = need(wire_.new_uint_8_list_0());
  wire_uint_8_list* list = alloc(count_of(size));
  if (!list) throw BridgeArgumentError("new_uint_8_list_0 refused");
  if (size) std::memcpy(list->ptr, data, static_cast<std::size_t>(size));
  return list;
}

wire_uint_8_list* CorvellaPlatform::text(const QString& s) {
  QByteArray utf8 = s.toUtf8();
  return bytes(utf8.constData(), utf8.size());
}

wire_uint_8_list* CorvellaPlatform::opt_text(const std::optional<QString>& s) {
  return s ? text(*s) : nullptr;
}

wire_uint_8_list* CorvellaPlatform::session_id(const QUuid& id) {
  QByteArray raw = id.toRfc4122();  // the 16 bytes in the order of the canonical text
  return bytes(raw.constData(), raw.size());
}

wire_StringList* CorvellaPlatform::text_list(const QStringList& items) {
  auto alloc = need(wire_.new_StringList_0());
  wire_StringList* list = alloc(count_of(items.size()));
  if (!list) throw BridgeArgumentError("new_StringList_0 refused");
  for (qsizetype i = 0; i < items.size(); ++i) list->ptr[i] = text(items[i]);
  return list;
}

wire_int_32_list* CorvellaPlatform::int32_list(const QList<std::int32_t>& items) {
  auto alloc = need(wire_.new_int_32_list_0());
  wire_int_32_list* list = alloc(count_of(items.size()));
  if (!list) throw BridgeArgumentError("new_int_32_list_0 refused");
  if (reinterpret_cast<std::uintptr_t>(list->ptr) % alignof(std::int32_t) != 0)
    throw BridgeArgumentError("int32 list items are not 4-byte aligned");
  if (!items.isEmpty())
    std::memcpy(list->ptr, items.constData(), static_cast<std::size_t>(items.size()) * 4);
  return list;
}

}  // namespace bridge
