#include "core_abi/dispatch.hpp"

#include <cstring>
#include <exception>
#include <new>

#include "jvq_common/base/log.hpp"
#include "jvq_common/base/uuid.hpp"

namespace core_abi {

namespace {

std::atomic<Core*> g_core{nullptr};
std::atomic<UiPostCObjectFn> g_post{nullptr};
std::atomic<std::int64_t> g_allocated{0}, g_released{0}, g_replies{0}, g_freed{0};

constexpr std::string_view kTarget = "core_abi";

// Records are one block: the header followed by its items, so one delete releases both.
template <class Record, class Item>
Record* new_record(std::int32_t len) {
  if (len < 0) return nullptr;
  std::size_t n = static_cast<std::size_t>(len);
  void* block = ::operator new (sizeof(Record) + n * sizeof(Item),
                                std::align_val_t{alignof(std::max_align_t)}, std::nothrow);
  if (!block) return nullptr;
  auto* r = static_cast<Record*>(block);
  r->ptr = reinterpret_cast<Item*>(static_cast<char*>(block) + sizeof(Record));
  r->len = len;
  if (n) std::memset(r->ptr, 0, n * sizeof(Item));
  g_allocated.fetch_add(1, std::memory_order_relaxed);
  return r;
}

template <class Record>
void release_record(Record* r) {
  if (!r) return;
  ::operator delete (r, std::align_val_t{alignof(std::max_align_t)});
  g_released.fetch_add(1, std::memory_order_relaxed);
}

std::string bytes_of(wire_uint_8_list* list) {
  std::string s;
  if (list && list->len > 0)
    s.assign(reinterpret_cast<const char*>(list->ptr), static_cast<std::size_t>(list->len));
  return s;
}

WireSyncReply* make_reply(ui_abi::Value payload, bool ok) {
  g_replies.fetch_add(1, std::memory_order_relaxed);
  return ui_abi::to_cobject(ui_abi::Value{ui_abi::Array{std::move(payload), ui_abi::Value{ok}}});
}

std::string_view op_name(const Call& call) { return call.spec().name; }

}  // namespace

const Arg* Call::find(std::string_view name) const {
  const auto& specs = spec().args;
  for (std::size_t i = 0; i < specs.size() && i < args.size(); ++i)
    if (specs[i].name == name) return &args[i];
  return nullptr;
}

void install_core(Core* core) noexcept { g_core.store(core); }

ui_abi::Value default_value(ui_abi::ResultType type) {
  using ui_abi::ResultType;
  using ui_abi::Value;
  switch (type) {
    case ResultType::Text:
      return Value{std::string()};
    case ResultType::Bool:
      return Value{false};
    case ResultType::Double:
      return Value{0.0};
    case ResultType::Int32:
      return Value{std::int32_t{0}};
    case ResultType::Int64:
    case ResultType::Usize:
      return Value{std::int64_t{0}};
    case ResultType::TextList:
      return Value{ui_abi::Array{}};
    default:
      return Value{};  // none, every optional, and the streams (which answer nothing)
  }
}

bool post(std::int64_t port, const ui_abi::Value& message) {
  UiPostCObjectFn fn = g_post.load();
  if (!fn) return false;
  UiCObject* tree = ui_abi::to_cobject(message);
  bool queued = fn(port, tree);
  ui_abi::free_cobject(tree);
  return queued;
}

bool post_ok(std::int64_t port, ui_abi::Value value) {
  return post(port, ui_abi::Value{ui_abi::Array{ui_abi::Value{std::int32_t{0}}, std::move(value)}});
}

bool post_error(std::int64_t port, std::string code, std::string message, ui_abi::Value details) {
  return post(port, ui_abi::Value{ui_abi::Array{
                        ui_abi::Value{std::int32_t{1}}, ui_abi::Value{std::move(code)},
                        ui_abi::Value{std::move(message)}, std::move(details)}});
}

bool post_end(std::int64_t port) {
  return post(port, ui_abi::Value{ui_abi::Array{ui_abi::Value{std::int32_t{2}}}});
}

RecordStats record_stats() noexcept {
  return {g_allocated.load(), g_released.load(), g_replies.load(), g_freed.load()};
}

Arg take_text(wire_uint_8_list* list) {
  std::string s = bytes_of(list);
  release_record(list);
  return Arg{std::move(s)};
}

Arg take_opt_text(wire_uint_8_list* list) {
  if (!list) return Arg{};
  return take_text(list);
}

Arg take_session_id(wire_uint_8_list* list) { return take_text(list); }

Arg take_text_list(wire_StringList* list) {
  std::vector<std::string> items;
  if (list) {
    items.reserve(static_cast<std::size_t>(list->len));
    for (std::int32_t i = 0; i < list->len; ++i) {
      items.push_back(bytes_of(list->ptr[i]));
      release_record(list->ptr[i]);
    }
    release_record(list);
  }
  return Arg{std::move(items)};
}

Arg take_int32_list(wire_int_32_list* list) {
  std::vector<std::int32_t> items;
  if (list) {
    items.assign(list->ptr, list->ptr + list->len);
    release_record(list);
  }
  return Arg{std::move(items)};
}

// No exception may leave an exported symbol: a failing core fails the call instead.
namespace {
void dispatch_posting(void (Core::*handler)(std::int64_t, Call), std::int64_t port, Call call) {
  Core* core = g_core.load();
  if (!core) return;
  try {
    (core->*handler)(port, std::move(call));
  } catch (const std::exception& e) {
    post_error(port, "CORE", e.what());
  }
}
}  // namespace

void dispatch_async(std::int64_t port, Call call) {
  dispatch_posting(&Core::on_async, port, std::move(call));
}
void dispatch_stream(std::int64_t port, Call call) {
  dispatch_posting(&Core::on_stream, port, std::move(call));
}

WireSyncReply* dispatch_sync(Call call) {
  Core* core = g_core.load();
  if (!core) return make_reply(ui_abi::Value{std::string("no native core")}, false);
  std::string name(op_name(call));
  try {
    auto r = core->on_sync(std::move(call));
    if (r) return make_reply(std::move(*r), true);
    return make_reply(ui_abi::Value{std::move(r.error())}, false);
  } catch (const std::exception& e) {
    JVQ_WARN(kTarget, "sync {} failed: {}", name, e.what());
    return make_reply(ui_abi::Value{std::string(e.what())}, false);
  }
}

}  // namespace core_abi

extern "C" {

__attribute__((visibility("default"))) void store_ui_post_cobject(UiPostCObjectFn post) {
  // Every window hands over the same function; a repeat changes nothing.
  core_abi::g_post.store(post);
}

__attribute__((visibility("default"))) wire_uint_8_list* new_uint_8_list_0(int32_t len) {
  return core_abi::new_record<wire_uint_8_list, uint8_t>(len);
}

__attribute__((visibility("default"))) wire_int_32_list* new_int_32_list_0(int32_t len) {
  return core_abi::new_record<wire_int_32_list, int32_t>(len);
}

__attribute__((visibility("default"))) wire_StringList* new_StringList_0(int32_t len) {
  return core_abi::new_record<wire_StringList, wire_uint_8_list*>(len);
}

__attribute__((visibility("default"))) void free_SyncReply(WireSyncReply* reply) {
  if (!reply) return;
  core_abi::g_freed.fetch_add(1, std::memory_order_relaxed);
  ui_abi::free_cobject(reply);
}

__attribute__((visibility("default"))) const uint8_t* session_get_rgba(const char* session_id,
                                                                       int32_t display) {
  // Called on a window's thread for every frame: answers from the frame store only, and
  // nothing for an id that is not a UUID or a display below 0.
  core_abi::Core* core = core_abi::g_core.load();
  if (!core || !session_id || display < 0) return nullptr;
  auto uuid = jvq_common::Uuid::parse(session_id);
  if (!uuid) return nullptr;
  std::string id(uuid->bytes.begin(), uuid->bytes.end());
  return core->frame_pixels(id, static_cast<std::uint64_t>(display));
}

}  // extern "C"
