// protoc plugin that generates our message structs and their wire code.
//
//   protoc --plugin=protoc-gen-jvq=<this> --jvq_out=namespace=a.b,include=a/b:<dir> x.proto
//
// For x.proto it writes <include>/x.hpp and <include>/x.cpp. Each message becomes a
// plain struct with public fields, a std::variant per oneof (with named accessors),
// retained unknown fields and a cached size, plus the size, write and merge passes of
// our wire runtime. Write order: plain fields in declaration order, then the set
// oneof member, then unknown fields. Files with the debug_text option also get the
// debug text form.
#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "jvq_options.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::OneofDescriptor;
using google::protobuf::compiler::CodeGenerator;
using google::protobuf::compiler::GeneratorContext;

const std::set<std::string>& cpp_keywords() {
  static const std::set<std::string> k = {"alignas",       "alignof",     "and",
                                          "and_eq",        "asm",         "auto",
                                          "bitand",        "bitor",       "bool",
                                          "break",         "case",        "catch",
                                          "char",          "char8_t",     "char16_t",
                                          "char32_t",      "class",       "compl",
                                          "concept",       "const",       "consteval",
                                          "constexpr",     "constinit",   "const_cast",
                                          "continue",      "co_await",    "co_return",
                                          "co_yield",      "decltype",    "default",
                                          "delete",        "do",          "double",
                                          "dynamic_cast",  "else",        "enum",
                                          "explicit",      "export",      "extern",
                                          "false",         "float",       "for",
                                          "friend",        "goto",        "if",
                                          "inline",        "int",         "long",
                                          "mutable",       "namespace",   "new",
                                          "noexcept",      "not",         "not_eq",
                                          "nullptr",       "operator",    "or",
                                          "or_eq",         "private",     "protected",
                                          "public",        "register",    "reinterpret_cast",
                                          "requires",      "return",      "short",
                                          "signed",        "sizeof",      "static",
                                          "static_assert", "static_cast", "struct",
                                          "switch",        "template",    "this",
                                          "thread_local",  "throw",       "true",
                                          "try",           "typedef",     "typeid",
                                          "typename",      "union",       "unsigned",
                                          "using",         "virtual",     "void",
                                          "volatile",      "wchar_t",     "while",
                                          "xor",           "xor_eq"};
  return k;
}

std::string ident(const std::string& name) {
  return cpp_keywords().count(name) ? name + "_" : name;
}

std::string camel(const std::string& snake) {
  std::string out;
  bool up = true;
  for (char c : snake) {
    if (c == '_') {
      up = true;
    } else {
      out.push_back(up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
      up = false;
    }
  }
  return out;
}

std::string upper_snake(const std::string& camel_name) {
  std::string out;
  for (std::size_t i = 0; i < camel_name.size(); ++i) {
    char c = camel_name[i];
    if (i > 0 && std::isupper(static_cast<unsigned char>(c)) &&
        !std::isupper(static_cast<unsigned char>(camel_name[i - 1]))) {
      out.push_back('_');
    }
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

std::string basename_of(const std::string& proto_path) {
  std::string b = proto_path.substr(proto_path.find_last_of('/') + 1);
  return b.substr(0, b.size() - (b.size() > 6 && b.ends_with(".proto") ? 6 : 0));
}

std::size_t varint_size(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Enum value names without a prefix that repeats the enum's name.
std::vector<std::string> enum_value_names(const EnumDescriptor* e) {
  std::string prefix = upper_snake(e->name()) + "_";
  bool strip = true;
  for (int i = 0; i < e->value_count(); ++i) {
    const std::string& n = e->value(i)->name();
    if (!n.starts_with(prefix) || n.size() == prefix.size() ||
        std::isdigit(static_cast<unsigned char>(n[prefix.size()]))) {
      strip = false;
    }
  }
  std::vector<std::string> out;
  for (int i = 0; i < e->value_count(); ++i) {
    std::string n = e->value(i)->name();
    out.push_back(strip ? n.substr(prefix.size()) : n);
  }
  return out;
}

struct Gen {
  const FileDescriptor* file;
  std::string ns;
  std::string include_dir;
  bool debug = false;
  std::string* error;

  std::ostringstream h, c;

  bool fail(const std::string& msg) {
    *error = file->name() + ": " + msg;
    return false;
  }

  static bool in_oneof(const FieldDescriptor* f) { return f->real_containing_oneof() != nullptr; }

  static bool redact(const FieldDescriptor* f) {
    return f->options().GetExtension(quillon::options::redact);
  }

  static bool without_query(const FieldDescriptor* f) {
    return f->options().GetExtension(quillon::options::without_query);
  }

  std::string scalar_type(const FieldDescriptor* f) const {
    switch (f->type()) {
      case FieldDescriptor::TYPE_INT32:
      case FieldDescriptor::TYPE_SINT32:
        return "std::int32_t";
      case FieldDescriptor::TYPE_UINT32:
        return "std::uint32_t";
      case FieldDescriptor::TYPE_INT64:
        return "std::int64_t";
      case FieldDescriptor::TYPE_UINT64:
        return "std::uint64_t";
      case FieldDescriptor::TYPE_BOOL:
        return "bool";
      case FieldDescriptor::TYPE_DOUBLE:
        return "double";
      case FieldDescriptor::TYPE_STRING:
        return "std::string";
      case FieldDescriptor::TYPE_BYTES:
        return "::jvq_common::pb::SharedBytes";
      case FieldDescriptor::TYPE_ENUM:
        return f->enum_type()->name();
      case FieldDescriptor::TYPE_MESSAGE:
        return f->message_type()->name();
      default:
        return "";
    }
  }

  std::string member_type(const FieldDescriptor* f) const {
    std::string t = scalar_type(f);
    if (f->is_repeated()) return "std::vector<" + t + ">";
    if (f->type() == FieldDescriptor::TYPE_MESSAGE && !in_oneof(f))
      return "std::optional<" + t + ">";
    return t;
  }

  std::string default_init(const FieldDescriptor* f) const {
    if (f->is_repeated()) return "";
    switch (f->type()) {
      case FieldDescriptor::TYPE_BOOL:
        return " = false";
      case FieldDescriptor::TYPE_DOUBLE:
        return " = 0.0";
      case FieldDescriptor::TYPE_STRING:
      case FieldDescriptor::TYPE_BYTES:
      case FieldDescriptor::TYPE_MESSAGE:
        return "";
      case FieldDescriptor::TYPE_ENUM:
        return "{}";
      default:
        return " = 0";
    }
  }

  static int wire_type(const FieldDescriptor* f) {
    switch (f->type()) {
      case FieldDescriptor::TYPE_DOUBLE:
        return 1;
      case FieldDescriptor::TYPE_STRING:
      case FieldDescriptor::TYPE_BYTES:
      case FieldDescriptor::TYPE_MESSAGE:
        return 2;
      default:
        return f->is_repeated() ? 2 : 0;  // repeated scalars are packed
    }
  }
  static std::uint32_t tag_of(const FieldDescriptor* f, int wt) {
    return (static_cast<std::uint32_t>(f->number()) << 3) | static_cast<std::uint32_t>(wt);
  }

  bool check(const Descriptor* m) {
    if (m->nested_type_count() || m->enum_type_count()) {
      return fail(m->name() + ": declare nested messages and enums at file level");
    }
    if (m->extension_range_count()) return fail(m->name() + ": extensions are not supported");
    std::set<std::string> names = {"compute_size",   "write_to",    "merge_from", "debug_fmt",
                                   "unknown_fields", "cached_size", m->name()};
    auto claim = [&](const std::string& n) {
      if (!names.insert(n).second) return fail(m->name() + ": generated name " + n + " collides");
      return true;
    };
    for (int i = 0; i < m->field_count(); ++i) {
      const FieldDescriptor* f = m->field(i);
      if (f->has_optional_keyword())
        return fail(m->name() + "." + f->name() + ": optional is not supported");
      if (f->is_map()) return fail(m->name() + "." + f->name() + ": maps are not supported");
      if (scalar_type(f).empty()) {
        return fail(m->name() + "." + f->name() +
                    ": field type is not supported by this generator");
      }
      if (f->is_repeated() && wire_type(f) == 2 && f->type() != FieldDescriptor::TYPE_STRING &&
          f->type() != FieldDescriptor::TYPE_BYTES && f->type() != FieldDescriptor::TYPE_MESSAGE &&
          f->type() != FieldDescriptor::TYPE_INT32) {
        return fail(m->name() + "." + f->name() + ": only int32 lists may be packed");
      }
      if (in_oneof(f)) {
        if (!claim(ident(f->name())) || !claim("has_" + f->name()) ||
            !claim("mutable_" + f->name()) || !claim("set_" + f->name())) {
          return false;
        }
      } else if (!claim(ident(f->name()))) {
        return false;
      }
    }
    for (int i = 0; i < m->real_oneof_decl_count(); ++i) {
      const OneofDescriptor* o = m->oneof_decl(i);
      if (!claim(ident(o->name())) || !claim("clear_" + o->name()) || !claim(o->name() + "_case") ||
          !claim(camel(o->name()) + "Case")) {
        return false;
      }
    }
    return true;
  }

  // Messages of this file, each after the messages its fields hold.
  bool ordered(std::vector<const Descriptor*>& out) {
    std::map<const Descriptor*, int> state;  // 1 visiting, 2 done
    std::function<bool(const Descriptor*)> visit = [&](const Descriptor* m) {
      if (state[m] == 2) return true;
      if (state[m] == 1)
        return fail(m->name() + ": messages that contain themselves are not supported");
      state[m] = 1;
      for (int i = 0; i < m->field_count(); ++i) {
        const Descriptor* d = m->field(i)->message_type();
        if (d && d->file() == file && !visit(d)) return false;
      }
      state[m] = 2;
      out.push_back(m);
      return true;
    };
    for (int i = 0; i < file->message_type_count(); ++i) {
      if (!visit(file->message_type(i))) return false;
    }
    return true;
  }

  // ---- header

  void enum_decl(const EnumDescriptor* e) {
    auto names = enum_value_names(e);
    h << "enum class " << e->name() << " : std::int32_t {\n";
    for (int i = 0; i < e->value_count(); ++i) {
      h << "  " << ident(names[i]) << " = " << e->value(i)->number() << ",\n";
    }
    h << "};\n";
    h << "// The value's name, or null for a number that has none.\n";
    h << "const char* enum_value_name(" << e->name() << " v) noexcept;\n\n";
    c << "const char* enum_value_name(" << e->name() << " v) noexcept {\n  switch (v) {\n";
    std::set<int> seen;
    for (int i = 0; i < e->value_count(); ++i) {
      if (!seen.insert(e->value(i)->number()).second) continue;
      c << "    case " << e->name() << "::" << ident(names[i]) << ": return \"" << names[i]
        << "\";\n";
    }
    c << "  }\n  return nullptr;\n}\n\n";
  }

  std::vector<const FieldDescriptor*> members(const OneofDescriptor* o) const {
    std::vector<const FieldDescriptor*> v;
    for (int i = 0; i < o->field_count(); ++i) v.push_back(o->field(i));
    return v;
  }

  void message_decl(const Descriptor* m) {
    h << "struct " << m->name() << " {\n";
    for (int i = 0; i < m->real_oneof_decl_count(); ++i) {
      const OneofDescriptor* o = m->oneof_decl(i);
      h << "  enum class " << camel(o->name()) << "Case : std::uint32_t {\n    none = 0,\n";
      for (auto* f : members(o)) h << "    " << ident(f->name()) << " = " << f->number() << ",\n";
      h << "  };\n";
    }
    for (int i = 0; i < m->field_count(); ++i) {
      const FieldDescriptor* f = m->field(i);
      if (in_oneof(f)) continue;
      h << "  " << member_type(f) << " " << ident(f->name()) << default_init(f) << ";\n";
    }
    for (int i = 0; i < m->real_oneof_decl_count(); ++i) {
      const OneofDescriptor* o = m->oneof_decl(i);
      h << "  std::variant<std::monostate";
      for (auto* f : members(o)) h << ", " << scalar_type(f);
      h << "> " << ident(o->name()) << ";\n";
    }
    h << "  ::jvq_common::pb::UnknownFields unknown_fields;\n";
    h << "  ::jvq_common::pb::CachedSize cached_size;\n\n";

    for (int i = 0; i < m->real_oneof_decl_count(); ++i) {
      const OneofDescriptor* o = m->oneof_decl(i);
      std::string var = ident(o->name()), cs = camel(o->name()) + "Case";
      h << "  " << cs << " " << o->name() << "_case() const noexcept {\n";
      h << "    static constexpr std::uint32_t kNumbers[] = {0";
      for (auto* f : members(o)) h << ", " << f->number();
      h << "};\n    return static_cast<" << cs << ">(kNumbers[" << var << ".index()]);\n  }\n";
      h << "  void clear_" << o->name() << "() noexcept { " << var << ".template emplace<0>(); }\n";
      int k = 1;
      for (auto* f : members(o)) {
        std::string t = scalar_type(f), n = f->name();
        h << "  bool has_" << n << "() const noexcept { return " << var << ".index() == " << k
          << "; }\n";
        h << "  const " << t << "* " << ident(n) << "() const noexcept { return std::get_if<" << k
          << ">(&" << var << "); }\n";
        h << "  " << t << "& mutable_" << n << "() {\n    if (" << var << ".index() != " << k
          << ") " << var << ".template emplace<" << k << ">();\n    return *std::get_if<" << k
          << ">(&" << var << ");\n  }\n";
        h << "  void set_" << n << "(" << t << " v) { " << var << ".template emplace<" << k
          << ">(std::move(v)); }\n";
        ++k;
      }
      h << "\n";
    }
    h << "  std::size_t compute_size() const;\n";
    h << "  // Writes the fields after compute_size(), into exactly that many bytes.\n";
    h << "  std::uint8_t* write_to(std::uint8_t* p) const;\n";
    h << "  bool merge_from(::jvq_common::pb::Reader& r);\n";
    if (debug) h << "  void debug_fmt(::jvq_common::pb::DebugWriter& w) const;\n";
    h << "  bool operator==(const " << m->name() << "&) const = default;\n";
    h << "};\n\n";
  }

  // ---- size, write and merge

  // Size expression of one value `v` of field `f`, without its tag.
  std::string value_size(const FieldDescriptor* f, const std::string& v) const {
    switch (f->type()) {
      case FieldDescriptor::TYPE_INT32:
        return "::jvq_common::pb::int32_size(" + v + ")";
      case FieldDescriptor::TYPE_ENUM:
        return "::jvq_common::pb::int32_size(static_cast<std::int32_t>(" + v + "))";
      case FieldDescriptor::TYPE_SINT32:
        return "::jvq_common::pb::varint_size(::jvq_common::pb::zigzag32(" + v + "))";
      case FieldDescriptor::TYPE_UINT32:
      case FieldDescriptor::TYPE_UINT64:
        return "::jvq_common::pb::varint_size(" + v + ")";
      case FieldDescriptor::TYPE_INT64:
        return "::jvq_common::pb::varint_size(static_cast<std::uint64_t>(" + v + "))";
      case FieldDescriptor::TYPE_BOOL:
        return "1";
      case FieldDescriptor::TYPE_DOUBLE:
        return "8";
      case FieldDescriptor::TYPE_STRING:
      case FieldDescriptor::TYPE_BYTES:
        return "::jvq_common::pb::len_size(" + v + ".size())";
      default:
        return "::jvq_common::pb::len_size(" + v + ".compute_size())";
    }
  }

  // Statements that write one value `v` of field `f` with its tag at `p`.
  std::string value_write(const FieldDescriptor* f, const std::string& v) const {
    const std::string pb = "::jvq_common::pb::";
    std::string t =
        "p = " + pb + "put_varint(p, " + std::to_string(tag_of(f, wire_type(f))) + "); ";
    switch (f->type()) {
      case FieldDescriptor::TYPE_INT32:
        return t + "p = " + pb + "put_int32(p, " + v + ");";
      case FieldDescriptor::TYPE_ENUM:
        return t + "p = " + pb + "put_int32(p, static_cast<std::int32_t>(" + v + "));";
      case FieldDescriptor::TYPE_SINT32:
        return t + "p = " + pb + "put_varint(p, " + pb + "zigzag32(" + v + "));";
      case FieldDescriptor::TYPE_UINT32:
      case FieldDescriptor::TYPE_UINT64:
        return t + "p = " + pb + "put_varint(p, " + v + ");";
      case FieldDescriptor::TYPE_INT64:
        return t + "p = " + pb + "put_varint(p, static_cast<std::uint64_t>(" + v + "));";
      case FieldDescriptor::TYPE_BOOL:
        return t + "*p++ = " + v + " ? 1 : 0;";
      case FieldDescriptor::TYPE_DOUBLE:
        return t + "p = " + pb + "put_double(p, " + v + ");";
      case FieldDescriptor::TYPE_STRING:
      case FieldDescriptor::TYPE_BYTES:
        return t + "p = " + pb + "put_len(p, " + v + ".data(), " + v + ".size());";
      default:
        return t + "p = " + pb + "put_varint(p, " + v + ".cached_size.get()); p = " + v +
               ".write_to(p);";
    }
  }

  std::string not_default(const FieldDescriptor* f, const std::string& v) const {
    switch (f->type()) {
      case FieldDescriptor::TYPE_BOOL:
        return v;
      case FieldDescriptor::TYPE_DOUBLE:
        return v + " != 0.0";  // -0.0 is not written, NaN is
      case FieldDescriptor::TYPE_ENUM:
        return "static_cast<std::int32_t>(" + v + ") != 0";
      case FieldDescriptor::TYPE_STRING:
      case FieldDescriptor::TYPE_BYTES:
        return "!" + v + ".empty()";
      case FieldDescriptor::TYPE_MESSAGE:
        return v + ".has_value()";
      default:
        return v + " != 0";
    }
  }

  std::string read_call(const FieldDescriptor* f, const std::string& target) const {
    switch (f->type()) {
      case FieldDescriptor::TYPE_INT32:
        return "r.read_int32(" + target + ")";
      case FieldDescriptor::TYPE_SINT32:
        return "r.read_sint32(" + target + ")";
      case FieldDescriptor::TYPE_UINT32:
        return "r.read_uint32(" + target + ")";
      case FieldDescriptor::TYPE_INT64:
        return "r.read_int64(" + target + ")";
      case FieldDescriptor::TYPE_UINT64:
        return "r.read_uint64(" + target + ")";
      case FieldDescriptor::TYPE_BOOL:
        return "r.read_bool(" + target + ")";
      case FieldDescriptor::TYPE_DOUBLE:
        return "r.read_double(" + target + ")";
      case FieldDescriptor::TYPE_ENUM:
        return "r.read_enum(" + target + ")";
      case FieldDescriptor::TYPE_STRING:
        return "r.read_string(" + target + ")";
      case FieldDescriptor::TYPE_BYTES:
        return "r.read_bytes(" + target + ")";
      default:
        return "r.read_message(" + target + ")";
    }
  }

  static std::string tag_size(const FieldDescriptor* f) {
    return std::to_string(varint_size(tag_of(f, 0)));
  }

  void message_code(const Descriptor* m) {
    const std::string& name = m->name();
    // size
    c << "std::size_t " << name << "::compute_size() const {\n  std::size_t n = 0;\n";
    for (int i = 0; i < m->field_count(); ++i) {
      const FieldDescriptor* f = m->field(i);
      if (in_oneof(f)) continue;
      std::string v = ident(f->name()), ts = tag_size(f);
      if (f->is_repeated() && f->type() == FieldDescriptor::TYPE_INT32) {
        c << "  if (!" << v << ".empty()) n += " << ts << " + ::jvq_common::pb::len_size("
          << "::jvq_common::pb::packed_int32_size(" << v << "));\n";
      } else if (f->is_repeated()) {
        c << "  for (const auto& e : " << v << ") n += " << ts << " + " << value_size(f, "e")
          << ";\n";
      } else if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
        c << "  if (" << v << ") n += " << ts << " + " << value_size(f, "(*" + v + ")") << ";\n";
      } else {
        c << "  if (" << not_default(f, v) << ") n += " << ts << " + " << value_size(f, v) << ";\n";
      }
    }
    for (int i = 0; i < m->real_oneof_decl_count(); ++i) {
      const OneofDescriptor* o = m->oneof_decl(i);
      std::string var = ident(o->name());
      c << "  switch (" << var << ".index()) {\n";
      int k = 1;
      for (auto* f : members(o)) {
        c << "    case " << k << ": n += " << tag_size(f) << " + "
          << value_size(f, "(*std::get_if<" + std::to_string(k) + ">(&" + var + "))")
          << "; break;\n";
        ++k;
      }
      c << "    default: break;\n  }\n";
    }
    c << "  n += unknown_fields.encoded_size();\n  cached_size.set(n);\n  return n;\n}\n\n";

    // write
    c << "std::uint8_t* " << name << "::write_to(std::uint8_t* p) const {\n";
    for (int i = 0; i < m->field_count(); ++i) {
      const FieldDescriptor* f = m->field(i);
      if (in_oneof(f)) continue;
      std::string v = ident(f->name());
      if (f->is_repeated() && f->type() == FieldDescriptor::TYPE_INT32) {
        c << "  if (!" << v << ".empty()) { p = ::jvq_common::pb::put_varint(p, " << tag_of(f, 2)
          << "); p = ::jvq_common::pb::put_packed_int32(p, " << v << "); }\n";
      } else if (f->is_repeated()) {
        c << "  for (const auto& e : " << v << ") { " << value_write(f, "e") << " }\n";
      } else if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
        c << "  if (" << v << ") { " << value_write(f, "(*" + v + ")") << " }\n";
      } else {
        c << "  if (" << not_default(f, v) << ") { " << value_write(f, v) << " }\n";
      }
    }
    for (int i = 0; i < m->real_oneof_decl_count(); ++i) {
      const OneofDescriptor* o = m->oneof_decl(i);
      std::string var = ident(o->name());
      c << "  switch (" << var << ".index()) {\n";
      int k = 1;
      for (auto* f : members(o)) {
        c << "    case " << k << ": { const auto& v = *std::get_if<" << k << ">(&" << var << "); "
          << value_write(f, "v") << " break; }\n";
        ++k;
      }
      c << "    default: break;\n  }\n";
    }
    c << "  return unknown_fields.write_to(p);\n}\n\n";

    // merge: the first list element or unknown field counts the rest of the message, so
    // that every list is charged and reserved once, at its final size.
    std::vector<const FieldDescriptor*> lists;
    for (int i = 0; i < m->field_count(); ++i) {
      if (m->field(i)->is_repeated()) lists.push_back(m->field(i));
    }
    const std::string slots = std::to_string(lists.size() + 1);
    c << "namespace {\n\nint slot_of_" << name << "(std::uint32_t tag) noexcept {\n";
    const std::string reader = "::jvq_common::pb::Reader::";
    c << "  switch (tag) {\n";
    for (int i = 0; i < m->field_count(); ++i) {
      const FieldDescriptor* f = m->field(i);
      auto at = std::find(lists.begin(), lists.end(), f);
      if (at == lists.end()) {
        c << "    case " << tag_of(f, wire_type(f)) << ": return " << reader << "kNoSlot;\n";
        continue;
      }
      const std::string k = std::to_string(at - lists.begin());
      if (f->type() == FieldDescriptor::TYPE_INT32) {
        c << "    case " << tag_of(f, 2) << ": return " << k << " | " << reader << "kPackedSlot;\n";
        c << "    case " << tag_of(f, 0) << ": return " << k << ";\n";
      } else {
        c << "    case " << tag_of(f, 2) << ": return " << k << ";\n";
      }
    }
    c << "    default: return " << lists.size() << ";\n  }\n}\n\n";
    c << "bool reserve_" << name << "(::jvq_common::pb::Reader& r, std::uint32_t tag, " << name
      << "& m) {\n";
    c << "  std::array<std::size_t, " << slots << "> n{};\n";
    c << "  r.count_ahead(tag, n, [](std::uint32_t t) { return slot_of_" << name << "(t); });\n";
    c << "  if (!r.charge(";
    for (std::size_t k = 0; k < lists.size(); ++k) {
      std::string v = "m." + ident(lists[k]->name());
      c << "n[" << k << "] * sizeof(decltype(" << v << ")::value_type) + ";
    }
    c << "m.unknown_fields.room_cost(n[" << lists.size() << "]))) return false;\n";
    for (std::size_t k = 0; k < lists.size(); ++k) {
      std::string v = "m." + ident(lists[k]->name());
      c << "  " << v << ".reserve(" << v << ".size() + n[" << k << "]);\n";
    }
    c << "  m.unknown_fields.reserve(n[" << lists.size() << "]);\n  return true;\n}\n\n";
    c << "}  // namespace\n\n";
    const std::string reserve = "        if (!reserved) {\n          if (!reserve_" + name +
                                "(r, tag, *this)) return false;\n          reserved = true;\n"
                                "        }\n";

    c << "bool " << name << "::merge_from(::jvq_common::pb::Reader& r) {\n";
    c << "  bool reserved = false;\n";
    c << "  std::uint32_t tag;\n  while (r.next_tag(tag)) {\n    switch (tag) {\n";
    for (int i = 0; i < m->field_count(); ++i) {
      const FieldDescriptor* f = m->field(i);
      std::string v = ident(f->name());
      if (in_oneof(f)) {
        const OneofDescriptor* o = f->real_containing_oneof();
        int k = f->index_in_oneof() + 1;
        std::string var = ident(o->name());
        c << "      case " << tag_of(f, wire_type(f)) << ": {\n";
        if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
          c << "        if (!r.read_message(" << var << ".template emplace<" << k
            << ">())) return false;\n";
        } else {
          c << "        " << scalar_type(f) << " v" << default_init(f) << ";\n";
          c << "        if (!" << read_call(f, "v") << ") return false;\n";
          c << "        " << var << ".template emplace<" << k << ">(std::move(v));\n";
        }
        c << "        break;\n      }\n";
      } else if (f->is_repeated() && f->type() == FieldDescriptor::TYPE_INT32) {
        c << "      case " << tag_of(f, 2) << ":\n"
          << reserve << "        if (!r.read_packed_int32(" << v
          << ")) return false;\n        break;\n";
        c << "      case " << tag_of(f, 0) << ":\n"
          << reserve << "        if (!r.charge_element(" << v << ") || !r.read_int32(" << v
          << ".emplace_back())) return false;\n        break;\n";
      } else if (f->is_repeated()) {
        c << "      case " << tag_of(f, 2) << ":\n"
          << reserve << "        if (!r.charge_element(" << v << ") || !"
          << read_call(f, v + ".emplace_back()") << ") return false;\n        break;\n";
      } else if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
        c << "      case " << tag_of(f, 2) << ":\n        if (!r.read_message(" << v
          << ".emplace())) return false;\n        break;\n";
      } else {
        c << "      case " << tag_of(f, wire_type(f)) << ":\n        if (!" << read_call(f, v)
          << ") return false;\n        break;\n";
      }
    }
    c << "      default:\n"
      << reserve << "        if (!r.read_unknown(tag, unknown_fields)) return false;\n";
    c << "    }\n  }\n  unknown_fields.normalize();\n  return !r.failed();\n}\n\n";

    if (debug) debug_code(m);
  }

  // ---- debug text

  std::string debug_value(const FieldDescriptor* f, const std::string& v) const {
    if (redact(f) &&
        (f->type() == FieldDescriptor::TYPE_STRING || f->type() == FieldDescriptor::TYPE_BYTES)) {
      return "w.redacted(" + v + ".size());";
    }
    if (without_query(f) && f->type() == FieldDescriptor::TYPE_STRING) {
      return "{ ::std::string_view s(" + v + "); w.string(s.substr(0, s.find('?'))); }";
    }
    switch (f->type()) {
      case FieldDescriptor::TYPE_STRING:
        return "w.string(" + v + ");";
      case FieldDescriptor::TYPE_BYTES:
        return "w.bytes(" + v + ");";
      case FieldDescriptor::TYPE_BOOL:
        return "w.boolean(" + v + ");";
      case FieldDescriptor::TYPE_DOUBLE:
        return "w.real(" + v + ");";
      case FieldDescriptor::TYPE_ENUM:
        return "::jvq_common::pb::debug_enum(w, " + v + ");";
      case FieldDescriptor::TYPE_MESSAGE:
        return v + ".debug_fmt(w);";
      default:
        return "w.number(" + v + ");";
    }
  }

  void debug_code(const Descriptor* m) {
    c << "void " << m->name() << "::debug_fmt(::jvq_common::pb::DebugWriter& w) const {\n";
    c << "  w.begin_struct(\"" << m->name() << "\");\n";
    std::set<const OneofDescriptor*> done;
    for (int i = 0; i < m->field_count(); ++i) {
      const FieldDescriptor* f = m->field(i);
      std::string v = ident(f->name());
      if (const OneofDescriptor* o = f->real_containing_oneof()) {
        if (!done.insert(o).second) continue;
        std::string var = ident(o->name());
        c << "  w.field(\"" << o->name() << "\");\n  switch (" << var << ".index()) {\n";
        int k = 1;
        for (auto* mf : members(o)) {
          c << "    case " << k << ": {\n      const auto& v = *std::get_if<" << k << ">(&" << var
            << ");\n      w.begin_wrap(\"Some\");\n      w.begin_wrap(\"" << camel(mf->name())
            << "\");\n      " << debug_value(mf, "v")
            << "\n      w.end_wrap();\n      w.end_wrap();\n"
            << "      break;\n    }\n";
          ++k;
        }
        c << "    default: w.text(\"None\"); break;\n  }\n";
        continue;
      }
      c << "  w.field(\"" << f->name() << "\");\n";
      if (f->is_repeated() && redact(f) && f->type() == FieldDescriptor::TYPE_MESSAGE) {
        c << "  w.redacted_count(" << v << ".size());\n";
      } else if (f->is_repeated()) {
        c << "  w.begin_list();\n  for (const auto& e : " << v << ") {\n    w.item();\n    "
          << debug_value(f, "e") << "\n  }\n  w.end_list();\n";
      } else if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
        c << "  w.begin_wrap(\"MessageField\");\n  if (" << v
          << ") {\n    w.begin_wrap(\"Some\");\n    " << debug_value(f, "(*" + v + ")")
          << "\n    w.end_wrap();\n  } else {\n    w.text(\"None\");\n"
          << "  }\n  w.end_wrap();\n";
      } else {
        c << "  " << debug_value(f, v) << "\n";
      }
    }
    c << "  w.field(\"special_fields\");\n  w.special_fields(unknown_fields, cached_size.get());\n";
    c << "  w.end_struct();\n}\n\n";
  }

  bool run() {
    std::vector<const Descriptor*> msgs;
    for (int i = 0; i < file->message_type_count(); ++i) {
      if (!check(file->message_type(i))) return false;
    }
    if (!ordered(msgs)) return false;

    std::string base = basename_of(file->name());
    std::string nsopen, nsclose;
    h << "#pragma once\n// Generated by jvq_protogen from " << file->name() << ". Do not edit.\n";
    h << "#include <array>\n#include <cstddef>\n#include <cstdint>\n#include <optional>\n#include "
         "<string>\n"
         "#include <utility>\n#include <variant>\n#include <vector>\n\n"
         "#include \"jvq_common/codec/pb/wire.hpp\"\n";
    if (debug) h << "#include \"jvq_common/codec/pb/debug_text.hpp\"\n";
    for (int i = 0; i < file->dependency_count(); ++i) {
      const FileDescriptor* d = file->dependency(i);
      if (d->message_type_count() == 0 && d->enum_type_count() == 0) continue;
      h << "#include \"" << include_dir << "/" << basename_of(d->name()) << ".hpp\"\n";
    }
    h << "\nnamespace " << ns << " {\n\n";
    c << "// Generated by jvq_protogen from " << file->name() << ". Do not edit.\n";
    c << "#include \"" << include_dir << "/" << base << ".hpp\"\n\nnamespace " << ns << " {\n\n";

    for (int i = 0; i < file->enum_type_count(); ++i) enum_decl(file->enum_type(i));
    for (const Descriptor* m : msgs) message_decl(m);
    for (const Descriptor* m : msgs) message_code(m);

    h << "}  // namespace " << ns << "\n";
    c << "}  // namespace " << ns << "\n";
    return true;
  }
};

class Generator : public CodeGenerator {
 public:
  bool Generate(const FileDescriptor* file, const std::string& parameter, GeneratorContext* ctx,
                std::string* error) const override {
    Gen g{file, "", "", false, error, {}, {}};
    for (const std::string& kv : split(parameter, ',')) {
      auto eq = kv.find('=');
      std::string k = kv.substr(0, eq), v = eq == std::string::npos ? "" : kv.substr(eq + 1);
      if (k == "namespace") {  // dotted, since protoc splits its parameter at ':'
        for (char ch : v) {
          if (ch == '.') {
            g.ns += "::";
          } else {
            g.ns.push_back(ch);
          }
        }
      } else if (k == "include") {
        g.include_dir = v;
      } else if (!k.empty()) {
        *error = "unknown parameter " + k;
        return false;
      }
    }
    if (g.ns.empty() || g.include_dir.empty()) {
      *error = "parameters namespace= and include= are required";
      return false;
    }
    g.debug = file->options().GetExtension(quillon::options::debug_text);
    if (!g.run()) return false;
    std::string base = g.include_dir + "/" + basename_of(file->name());
    for (auto [name, text] :
         {std::pair{base + ".hpp", g.h.str()}, std::pair{base + ".cpp", g.c.str()}}) {
      std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> out(ctx->Open(name));
      google::protobuf::io::Printer p(out.get(), '$');
      p.PrintRaw(text);
    }
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Generator g;
  return google::protobuf::compiler::PluginMain(argc, argv, &g);
}
