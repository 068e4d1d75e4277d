#include "mcp/arguments.hpp"

#include <string>

namespace automation_cli::mcp {

using nlohmann::json;

namespace {

// The catalogue uses these keywords only: type (one name), minimum, maximum, enum, items,
// minItems, maxItems, properties, required, additionalProperties (false or a schema).
Result<void> check_value(const json& schema, const json& value, const std::string& path);

std::string type_phrase(const std::string& type) {
  if (type == "string") return "a string";
  if (type == "integer") return "an integer";
  if (type == "boolean") return "true or false";
  if (type == "array") return "an array";
  return "an object";
}

bool has_type(const json& value, const std::string& type) {
  if (type == "string") return value.is_string();
  if (type == "integer") return value.is_number_integer();  // 1.0 and 1e3 are not
  if (type == "boolean") return value.is_boolean();
  if (type == "array") return value.is_array();
  return value.is_object();
}

std::string item_word(std::uint64_t n) { return n == 1 ? " item" : " items"; }

// Wide enough for every JSON integer, signed or not, so no bound or value wraps.
__int128 wide(const json& n) {
  return n.is_number_unsigned() ? static_cast<__int128>(n.get<std::uint64_t>())
                                : static_cast<__int128>(n.get<std::int64_t>());
}

Result<void> check_integer(const json& schema, const json& value, const std::string& path) {
  if (auto m = schema.find("minimum"); m != schema.end() && wide(value) < wide(*m))
    return jvq_common::fail(path + " must be at least " + m->dump());
  if (auto m = schema.find("maximum"); m != schema.end() && wide(value) > wide(*m))
    return jvq_common::fail(path + " must be at most " + m->dump());
  return {};
}

Result<void> check_array(const json& schema, const json& value, const std::string& path) {
  if (auto m = schema.find("minItems"); m != schema.end() && value.size() < m->get<std::uint64_t>())
    return jvq_common::fail(path + " must hold at least " + m->dump() +
                            item_word(m->get<std::uint64_t>()));
  if (auto m = schema.find("maxItems"); m != schema.end() && value.size() > m->get<std::uint64_t>())
    return jvq_common::fail(path + " must hold at most " + m->dump() +
                            item_word(m->get<std::uint64_t>()));
  if (auto items = schema.find("items"); items != schema.end()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto r = check_value(*items, value[i], path + "[" + std::to_string(i) + "]"); !r)
        return r;
    }
  }
  return {};
}

Result<void> check_members(const json& schema, const json& value, const std::string& prefix) {
  static const json kNoProperties = json::object();
  auto props_it = schema.find("properties");
  const json& properties = props_it != schema.end() ? *props_it : kNoProperties;
  if (auto required = schema.find("required"); required != schema.end()) {
    for (const auto& name : *required) {
      if (!value.contains(name.get_ref<const std::string&>()))
        return jvq_common::fail(prefix + name.get<std::string>() + " is required");
    }
  }
  auto additional = schema.find("additionalProperties");
  for (const auto& [name, member] : value.items()) {
    const std::string path = prefix + name;
    if (auto p = properties.find(name); p != properties.end()) {
      if (auto r = check_value(*p, member, path); !r) return r;
    } else if (additional == schema.end()) {
      continue;
    } else if (additional->is_object()) {
      if (auto r = check_value(*additional, member, path); !r) return r;
    } else if (*additional == false) {
      return jvq_common::fail(path + " is not an argument of this tool");
    }
  }
  return {};
}

Result<void> check_value(const json& schema, const json& value, const std::string& path) {
  const std::string type = schema.value("type", std::string());
  if (!type.empty() && !has_type(value, type))
    return jvq_common::fail(path + " must be " + type_phrase(type));
  if (auto choices = schema.find("enum"); choices != schema.end()) {
    bool listed = false;
    std::string names;
    for (const auto& c : *choices) {
      listed = listed || c == value;
      names += (names.empty() ? "" : ", ") + c.get<std::string>();
    }
    if (!listed) return jvq_common::fail(path + " must be one of " + names);
  }
  if (value.is_number_integer()) return check_integer(schema, value, path);
  if (value.is_array()) return check_array(schema, value, path);
  if (value.is_object()) return check_members(schema, value, path + ".");
  return {};
}

}  // namespace

Result<void> check_arguments(const json& schema, const json& arguments) {
  static const json kNone = json::object();
  return check_members(schema, arguments.is_object() ? arguments : kNone, "");
}

}  // namespace automation_cli::mcp
