#pragma once
// The core's side of the native boundary: the exported operation symbols (generated)
// take their argument records over and hand each call to the installed Core; replies
// and stream items go back through the UI's post function.
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "corvella_abi.h"
#include "ui_abi/caller.hpp"
#include "ui_abi/ops.hpp"
#include "ui_abi/value.hpp"

namespace core_abi {

// One argument as the core sees it: texts and session ids as bytes, an absent optional
// text as monostate, integers widened.
using Arg = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, std::string,
                         std::vector<std::string>, std::vector<std::int32_t>>;

struct Call {
  explicit Call(ui_abi::Op o) : op(o) {}
  ui_abi::Op op;
  std::vector<Arg> args;
  // The window that made the call (ui_abi::current_window() while it was taken).
  ui_abi::WindowId window = ui_abi::current_window();

  const ui_abi::OpSpec& spec() const { return ui_abi::spec(op); }
  // The argument named `name` when it holds a T; nothing when there is none or it holds
  // another type. Integers read as std::int64_t whichever width they came in: an unsigned
  // one beyond the signed range reads as INT64_MAX, never as a negative number.
  template <class T>
  std::optional<T> arg(std::string_view name) const;
  // The text argument named `name`; empty when there is none or it is not text.
  std::string text(std::string_view name) const { return arg<std::string>(name).value_or(""); }
  // The integer argument named `name`, as arg<std::int64_t>; 0 when there is none.
  std::int64_t integer(std::string_view name) const { return arg<std::int64_t>(name).value_or(0); }
  // The bool argument named `name`; false when there is none.
  bool boolean(std::string_view name) const { return arg<bool>(name).value_or(false); }

 private:
  const Arg* find(std::string_view name) const;
};

template <class T>
std::optional<T> Call::arg(std::string_view name) const {
  const Arg* a = find(name);
  if (!a) return std::nullopt;
  if constexpr (std::is_same_v<T, std::int64_t>) {
    if (const auto* u = std::get_if<std::uint64_t>(a))
      return *u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(*u);
  }
  if (const auto* v = std::get_if<T>(a)) return *v;
  return std::nullopt;
}

class Core {
 public:
  virtual ~Core() = default;
  // Async and stream calls must return at once; the answer is posted later.
  virtual void on_async(std::int64_t port, Call call) = 0;
  virtual void on_stream(std::int64_t port, Call call) = 0;
  // Sync calls answer from state at hand: the payload, or the error text.
  virtual std::expected<ui_abi::Value, std::string> on_sync(Call call) = 0;
  // The pixels of the display's current frame, read in place by the UI; null when none.
  virtual const std::uint8_t* frame_pixels(const std::string& /*session_id*/,
                                           std::uint64_t /*display*/) {
    return nullptr;
  }
};

// The process's core; null: calls are taken and dropped, sync calls fail.
void install_core(Core* core) noexcept;

// The answer a core gives by default for a result type.
ui_abi::Value default_value(ui_abi::ResultType type);

// Reply messages through the stored post function; false when the UI refused (closed or
// unknown port) or no post function is stored yet.
bool post(std::int64_t port, const ui_abi::Value& message);
bool post_ok(std::int64_t port, ui_abi::Value value);
bool post_error(std::int64_t port, std::string code, std::string message,
                ui_abi::Value details = {});
bool post_end(std::int64_t port);

// Argument records allocated and released, and sync replies made and freed, since start.
struct RecordStats {
  std::int64_t records_allocated = 0;
  std::int64_t records_released = 0;
  std::int64_t replies_made = 0;
  std::int64_t replies_freed = 0;
};
RecordStats record_stats() noexcept;

// Used by the generated symbols.
Arg take_text(wire_uint_8_list* list);
Arg take_opt_text(wire_uint_8_list* list);
Arg take_session_id(wire_uint_8_list* list);
Arg take_text_list(wire_StringList* list);
Arg take_int32_list(wire_int_32_list* list);
inline Arg arg_bool(bool b) { return Arg{b}; }
inline Arg arg_int(std::int32_t i) { return Arg{std::int64_t{i}}; }
inline Arg arg_uint(std::uint64_t u) { return Arg{u}; }
void dispatch_async(std::int64_t port, Call call);
void dispatch_stream(std::int64_t port, Call call);
WireSyncReply* dispatch_sync(Call call);

}  // namespace core_abi
