#include "ui_abi/ops.hpp"

#include <string>
#include <unordered_map>

namespace ui_abi {

const OpSpec* find_op(std::string_view name) {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, const OpSpec*>();
    for (const OpSpec& op : all_ops()) {
      m->emplace(op.name, &op);
      m->emplace(op.method, &op);
    }
    return m;
  }();
  auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

std::string_view kind_text(CallKind kind) {
  switch (kind) {
    case CallKind::Async:
      return "async";
    case CallKind::Sync:
      return "sync";
    case CallKind::Stream:
      return "stream";
  }
  return "?";
}

}  // namespace ui_abi
