#include "jvq_common/codec/pb/debug_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace jvq_common::pb {

// Layout: compact "Name { a: 1, b: 2 }", "Some(x)", "[a, b]"; expanded puts every
// entry on its own line followed by ",", the closer on a line of its own.
void DebugWriter::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 4, ' ');
}

void DebugWriter::open(Kind k, std::string_view opener) {
  out_.append(opener);
  levels_.push_back({k, true});
}

void DebugWriter::entry_start() {
  Level& l = levels_.back();
  if (expanded_) {
    if (!l.empty) out_.push_back(',');
    newline_indent(levels_.size());
  } else if (!l.empty) {
    out_.append(", ");
  } else if (l.kind == Kind::Struct) {
    out_.push_back(' ');
  }
  l.empty = false;
}

void DebugWriter::close(std::string_view closer) {
  Level l = levels_.back();
  levels_.pop_back();
  if (!l.empty) {
    if (expanded_) {
      out_.push_back(',');
      newline_indent(levels_.size());
    } else if (l.kind == Kind::Struct) {
      out_.push_back(' ');
    }
  }
  out_.append(closer);
}

void DebugWriter::begin_struct(std::string_view name) {
  out_.append(name);
  open(Kind::Struct, " {");
}
void DebugWriter::field(std::string_view name) {
  entry_start();
  out_.append(name);
  out_.append(": ");
}
void DebugWriter::end_struct() { close("}"); }

void DebugWriter::begin_wrap(std::string_view name) {
  out_.append(name);
  open(Kind::Wrap, "(");
  entry_start();
}
void DebugWriter::end_wrap() { close(")"); }

void DebugWriter::begin_list() { open(Kind::List, "["); }
void DebugWriter::item() { entry_start(); }
void DebugWriter::end_list() { close("]"); }

void DebugWriter::text(std::string_view s) { out_.append(s); }

void DebugWriter::number(std::int64_t v) { out_.append(fmt::format("{}", v)); }
void DebugWriter::number(std::uint64_t v) { out_.append(fmt::format("{}", v)); }

namespace {

// The escapes that strings and bytes share; false for any other character.
bool common_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out.append("\\\"");
      return true;
    case '\\':
      out.append("\\\\");
      return true;
    case '\n':
      out.append("\\n");
      return true;
    case '\r':
      out.append("\\r");
      return true;
    case '\t':
      out.append("\\t");
      return true;
    case 0:
      out.append("\\0");
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace {

// A log line stays readable and bounded: a string or bytes value shows its first
// kMaxValueBytes bytes, followed by " … (N more bytes)".
constexpr std::size_t kMaxValueBytes = 1024;

// Where a value is cut: at most `limit` bytes, never inside a UTF-8 character.
std::size_t cut_at(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s.size();
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

void append_rest(std::string& out, std::size_t rest) {
  if (rest > 0) out.append(fmt::format(" … ({} more bytes)", rest));
}

}  // namespace

std::string cut_debug_text(std::string text) {
  const std::size_t shown = cut_at(text, kMaxDebugText);
  const std::size_t rest = text.size() - shown;
  text.resize(shown);
  append_rest(text, rest);
  return text;
}

void DebugWriter::string(std::string_view s) {
  const std::size_t shown = cut_at(s, kMaxValueBytes);
  out_.push_back('"');
  for (std::size_t i = 0; i < shown; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (common_escape(out_, c)) continue;
    if (c < 0x20 || c == 0x7F) {
      out_.append(fmt::format("\\u{{{:x}}}", c));
    } else if (c == 0xC2 && i + 1 < shown && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls (CSI among them).
      out_.append(fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[++i])));
    } else {
      out_.push_back(s[i]);
    }
  }
  out_.push_back('"');
  append_rest(out_, s.size() - shown);
}

void DebugWriter::bytes(const SharedBytes& b) {
  const std::size_t shown = std::min(b.size(), kMaxValueBytes);
  out_.append("b\"");
  for (std::size_t i = 0; i < shown; ++i) {
    const std::uint8_t c = b.data()[i];
    if (common_escape(out_, c)) continue;
    if (c >= 0x20 && c <= 0x7E) {
      out_.push_back(static_cast<char>(c));
    } else {
      out_.append(fmt::format("\\x{:02x}", c));
    }
  }
  out_.push_back('"');
  append_rest(out_, b.size() - shown);
}

void DebugWriter::redacted(std::size_t length) { out_.append(fmt::format("<{} bytes>", length)); }

void DebugWriter::redacted_count(std::size_t items) {
  out_.append(fmt::format("<{} entries>", items));
}

void DebugWriter::real(double v) { out_.append(fmt::format("{}", v)); }

void DebugWriter::special_fields(const UnknownFields& u, std::size_t cached_size) {
  begin_struct("SpecialFields");
  field("unknown_fields");
  begin_list();
  for (const UnknownFields::Field& f : u.fields()) {
    item();
    switch (f.type) {
      case WireType::Varint:
        out_.append(fmt::format("{}: varint {}", f.number, f.value));
        break;
      case WireType::Fixed32:
        out_.append(fmt::format("{}: fixed32 {:#010x}", f.number, f.value));
        break;
      case WireType::Fixed64:
        out_.append(fmt::format("{}: fixed64 {:#018x}", f.number, f.value));
        break;
      default:
        out_.append(fmt::format("{}: <{} bytes>", f.number, f.data.size()));
        break;
    }
  }
  end_list();
  field("cached_size");
  number(static_cast<std::uint64_t>(cached_size));
  end_struct();
}

}  // namespace jvq_common::pb
