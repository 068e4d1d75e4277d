#pragma once
// The UI-side result types of the bridge and their decoders. Every decoder takes the
// reply value as copied from the message and throws BridgeTypeError on a value of the
// wrong kind.
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui_abi/value.hpp"

namespace bridge {

struct CursorShape {
  std::int32_t hotx = 0, hoty = 0, width = 0, height = 0;
  std::vector<std::uint8_t> colors;
  bool operator==(const CursorShape&) const = default;
};

// A list of texts whose items are checked where they are read, not when the list is
// decoded.
class TextList {
 public:
  TextList() = default;
  explicit TextList(ui_abi::Array items) : items_(std::move(items)) {}
  std::size_t size() const noexcept { return items_.size(); }
  // Throws BridgeTypeError when the item is not text.
  QString at(std::size_t i) const;

 private:
  ui_abi::Array items_;
};

// One item of a session stream.
struct EventToUI {
  struct Event {
    QString field0;
    bool operator==(const Event&) const = default;
  };
  struct Rgba {
    std::int64_t field0 = 0;
    bool operator==(const Rgba&) const = default;
  };
  struct Texture {
    std::int64_t field0 = 0;
    bool field1 = false;
    bool operator==(const Texture&) const = default;
  };
  struct Cursor {
    QString id;
    std::int64_t hotx = 0, hoty = 0, width = 0, height = 0;
    std::vector<std::uint8_t> colors;
    bool operator==(const Cursor&) const = default;
  };
  std::variant<Event, Rgba, Texture, Cursor> v;

  bool operator==(const EventToUI&) const = default;
  std::size_t hash() const noexcept;
  QString text() const;
};

void decode_none(const ui_abi::Value& v);
QString decode_text(const ui_abi::Value& v);
bool decode_bool(const ui_abi::Value& v);
double decode_double(const ui_abi::Value& v);
std::int32_t decode_int32(const ui_abi::Value& v);
std::int64_t decode_int64(const ui_abi::Value& v);
std::uint64_t decode_usize(const ui_abi::Value& v);
std::optional<QString> decode_opt_text(const ui_abi::Value& v);
std::optional<bool> decode_opt_bool(const ui_abi::Value& v);
std::optional<std::int32_t> decode_opt_int32(const ui_abi::Value& v);
TextList decode_text_list(const ui_abi::Value& v);
std::optional<QList<std::int32_t>> decode_opt_int32_list(const ui_abi::Value& v);
std::optional<CursorShape> decode_opt_cursor_shape(const ui_abi::Value& v);
CursorShape decode_cursor_shape(const ui_abi::Value& v);
QString decode_stream_text(const ui_abi::Value& v);
EventToUI decode_stream_event(const ui_abi::Value& v);

}  // namespace bridge

template <>
struct std::hash<bridge::EventToUI> {
  std::size_t operator()(const bridge::EventToUI& e) const noexcept { return e.hash(); }
};
