#include "jvq_common/peer_config/peer_config.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <type_traits>
#include <utility>

#include "config/settings_toml.hpp"
#include "jvq_common/peer_config/peer_default_config.hpp"
#include "peer_config/peer_config_codec.hpp"

namespace jvq_common {
namespace {

using peer_config_detail::kSwitches;
using peer_config_detail::UserDefault;

struct TextField {
  std::string_view key;
  std::string PeerConfig::*member;
};

// Text fields whose missing, unreadable or empty value is the user default of the key.
constexpr TextField kDefaultedTexts[] = {
    {"view_style", &PeerConfig::view_style},
    {"scroll_style", &PeerConfig::scroll_style},
    {"image_quality", &PeerConfig::image_quality},
    {"reverse_mouse_wheel", &PeerConfig::reverse_mouse_wheel},
    {"displays_as_individual_windows", &PeerConfig::displays_as_individual_windows},
    {"use_all_my_displays_for_the_remote_session",
     &PeerConfig::use_all_my_displays_for_the_remote_session},
};

// Options of a fresh record that follow the user defaults.
constexpr std::string_view kPrefilledOptions[] = {
    "codec-preference",      "custom-fps",       "zoom-cursor", "i444",
    "swap-left-right-mouse", "collapse_toolbar",
};

struct FieldName {
  std::string_view key;
  PeerConfigField field;
};

constexpr FieldName kFields[] = {
    {"password", PeerConfigField::Password},
    {"size", PeerConfigField::Size},
    {"size_ft", PeerConfigField::SizeFt},
    {"size_pf", PeerConfigField::SizePf},
    {"view_style", PeerConfigField::ViewStyle},
    {"scroll_style", PeerConfigField::ScrollStyle},
    {"edge_scroll_edge_thickness", PeerConfigField::EdgeScrollEdgeThickness},
    {"image_quality", PeerConfigField::ImageQuality},
    {"custom_image_quality", PeerConfigField::CustomImageQuality},
    {"port_forwards", PeerConfigField::PortForwards},
    {"direct_failures", PeerConfigField::DirectFailures},
    {"keyboard_mode", PeerConfigField::KeyboardMode},
    {"reverse_mouse_wheel", PeerConfigField::ReverseMouseWheel},
    {"displays_as_individual_windows", PeerConfigField::DisplaysAsIndividualWindows},
    {"use_all_my_displays_for_the_remote_session",
     PeerConfigField::UseAllMyDisplaysForTheRemoteSession},
    {"trackpad-speed", PeerConfigField::TrackpadSpeed},
    {"custom_resolutions", PeerConfigField::CustomResolutions},
    {"options", PeerConfigField::Options},
    {"ui_ui", PeerConfigField::UiUi},
    {"info", PeerConfigField::Info},
    {"transfer", PeerConfigField::Transfer},
};

std::optional<std::int32_t> as_i32(const toml::node& node) {
  const auto* v = node.as_integer();
  if (!v) return std::nullopt;
  std::int64_t i = v->get();
  if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(i);
}

const std::string* as_text(const toml::node& node) {
  const auto* v = node.as_string();
  return v ? &v->get() : nullptr;
}

// Every element read by `read`; one element it refuses refuses the whole list.
template <class Read>
auto as_list(const toml::node& node, Read read) -> std::optional<
    std::vector<typename std::invoke_result_t<Read, const toml::node&>::value_type>> {
  const auto* arr = node.as_array();
  if (!arr) return std::nullopt;
  std::vector<typename std::invoke_result_t<Read, const toml::node&>::value_type> out;
  out.reserve(arr->size());
  for (const auto& e : *arr) {
    auto v = read(e);
    if (!v) return std::nullopt;
    out.push_back(std::move(*v));
  }
  return out;
}

std::optional<std::uint8_t> as_byte(const toml::node& node) {
  auto v = as_i32(node);
  if (!v || *v < 0 || *v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

std::optional<std::string> as_text_copy(const toml::node& node) {
  const auto* s = as_text(node);
  if (!s) return std::nullopt;
  return *s;
}

std::optional<WindowGeometry> as_geometry(const toml::node& node) {
  auto v = as_list(node, as_i32);
  if (!v || v->size() != 4) return std::nullopt;
  return WindowGeometry{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

std::optional<PortForward> as_port_forward(const toml::node& node) {
  const auto* rule = node.as_array();
  if (!rule || rule->size() != 3) return std::nullopt;
  auto local = as_i32(*rule->get(0));
  const auto* host = as_text(*rule->get(1));
  auto remote = as_i32(*rule->get(2));
  if (!local || !host || !remote) return std::nullopt;
  return PortForward{*local, *host, *remote};
}

std::optional<std::map<std::string, Resolution>> as_resolutions(const toml::node& node) {
  const auto* tbl = node.as_table();
  if (!tbl) return std::nullopt;
  std::map<std::string, Resolution> out;
  for (const auto& [k, v] : *tbl) {
    const auto* res = v.as_table();
    if (!res) return std::nullopt;
    const auto* w = res->get("w");
    const auto* h = res->get("h");
    auto wi = w ? as_i32(*w) : std::nullopt;
    auto hi = h ? as_i32(*h) : std::nullopt;
    if (!wi || !hi) return std::nullopt;
    out.emplace(std::string(k.str()), Resolution{*wi, *hi});
  }
  return out;
}

std::optional<std::map<std::string, std::string>> as_text_map(const toml::node& node) {
  const auto* tbl = node.as_table();
  if (!tbl) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : *tbl) {
    const auto* s = as_text(v);
    if (!s) return std::nullopt;
    out.emplace(std::string(k.str()), *s);
  }
  return out;
}

bool is_scalar(const toml::node& node) {
  return node.is_string() || node.is_integer() || node.is_floating_point() || node.is_boolean();
}

std::string text_or_empty(const toml::table& tbl, std::string_view key) {
  const auto* n = tbl.get(key);
  const auto* s = n ? as_text(*n) : nullptr;
  return s ? *s : std::string();
}

std::vector<std::string> list_or_empty(const toml::table& tbl, std::string_view key) {
  const auto* n = tbl.get(key);
  if (!n) return {};
  return as_list(*n, as_text_copy).value_or(std::vector<std::string>{});
}

std::int32_t integer_default(const UserDefault& user_default, std::string_view key) {
  return parse_decimal_i32(user_default(key)).value_or(100);
}

// The single custom image quality value that the user defaults give.
std::int32_t default_custom_image_quality(const UserDefault& user_default) {
  double d = parse_decimal_f64(user_default("custom_image_quality")).value_or(50);
  if (std::isnan(d)) return 0;
  if (d <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (d >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(d);
}

std::string type_error(std::string_view key, std::string_view expected, const toml::node& node) {
  std::ostringstream os;
  os << "invalid type for key `" << key << "`: expected " << expected << ", found " << node.type();
  const auto& src = node.source();
  if (src.begin) os << " at line " << src.begin.line << " column " << src.begin.column;
  return os.str();
}

}  // namespace

PeerConfigField peer_config_field_index(std::string_view key) {
  for (const auto& f : kFields)
    if (f.key == key) return f.field;
  return PeerConfigField::Other;
}

namespace peer_config_detail {

const std::array<Switch, 14> kSwitches{{
    {"show_remote_cursor", &PeerConfig::show_remote_cursor},
    {"lock_after_session_end", &PeerConfig::lock_after_session_end},
    {"terminal-persistent", &PeerConfig::terminal_persistent},
    {"privacy_mode", &PeerConfig::privacy_mode},
    {"allow_swap_key", &PeerConfig::allow_swap_key},
    {"disable_audio", &PeerConfig::disable_audio},
    {"disable_clipboard", &PeerConfig::disable_clipboard},
    {"enable-file-copy-paste", &PeerConfig::enable_file_copy_paste},
    {"show_quality_monitor", &PeerConfig::show_quality_monitor},
    {"follow_remote_cursor", &PeerConfig::follow_remote_cursor},
    {"follow_remote_window", &PeerConfig::follow_remote_window},
    {"view_only", &PeerConfig::view_only},
    {"show_my_cursor", &PeerConfig::show_my_cursor},
    {"sync-init-clipboard", &PeerConfig::sync_init_clipboard},
}};

PeerConfig default_peer_config(const UserDefault& user_default) {
  PeerConfig c;
  for (const auto& t : kDefaultedTexts) c.*t.member = user_default(t.key);
  c.edge_scroll_edge_thickness = integer_default(user_default, "edge-scroll-edge-thickness");
  c.trackpad_speed = integer_default(user_default, "trackpad-speed");
  c.custom_image_quality = {default_custom_image_quality(user_default)};
  for (const auto& s : kSwitches) c.*s.member = user_default(s.key) == "Y";
  for (auto key : kPrefilledOptions) c.options.emplace(std::string(key), user_default(key));
  return c;
}

Result<PeerConfig> deserialize_peer_config(const toml::table& table,
                                           const UserDefault& user_default) {
  PeerConfig c;
  bool seen[static_cast<int>(PeerConfigField::Other)] = {};
  for (const auto& [key, node] : table) {
    auto field = peer_config_field_index(key.str());
    if (field == PeerConfigField::Other) continue;  // switches are read below, the rest dropped
    seen[static_cast<int>(field)] = true;
    switch (field) {
      case PeerConfigField::Password:
        c.password = as_list(node, as_byte).value_or(std::vector<std::uint8_t>{});
        break;
      case PeerConfigField::Size:
        c.size = as_geometry(node).value_or(WindowGeometry{});
        break;
      case PeerConfigField::SizeFt:
        c.size_ft = as_geometry(node).value_or(WindowGeometry{});
        break;
      case PeerConfigField::SizePf:
        c.size_pf = as_geometry(node).value_or(WindowGeometry{});
        break;
      case PeerConfigField::EdgeScrollEdgeThickness: {
        auto v = as_i32(node);
        if (!v) return fail(type_error(key.str(), "i32", node));
        c.edge_scroll_edge_thickness =
            *v >= 20 && *v <= 150 ? *v
                                  : integer_default(user_default, "edge-scroll-edge-thickness");
        break;
      }
      case PeerConfigField::TrackpadSpeed: {
        auto v = as_i32(node);
        if (!v) return fail(type_error(key.str(), "i32", node));
        c.trackpad_speed =
            *v >= 10 && *v <= 1000 ? *v : integer_default(user_default, "trackpad-speed");
        break;
      }
      case PeerConfigField::CustomImageQuality: {
        auto v = as_list(node, as_i32);
        if (!v) return fail(type_error(key.str(), "a sequence of i32", node));
        if (v->size() == 1 && (*v)[0] >= 10 && (*v)[0] <= 4095)
          c.custom_image_quality = std::move(*v);
        else
          c.custom_image_quality = {default_custom_image_quality(user_default)};
        break;
      }
      case PeerConfigField::PortForwards:
        c.port_forwards = as_list(node, as_port_forward).value_or(std::vector<PortForward>{});
        break;
      case PeerConfigField::DirectFailures:
        c.direct_failures = as_i32(node).value_or(0);
        break;
      case PeerConfigField::KeyboardMode: {
        const auto* s = as_text(node);
        c.keyboard_mode = s ? *s : std::string();
        break;
      }
      case PeerConfigField::CustomResolutions:
        c.custom_resolutions = as_resolutions(node).value_or(std::map<std::string, Resolution>{});
        break;
      case PeerConfigField::Options:
        c.options = as_text_map(node).value_or(std::map<std::string, std::string>{});
        break;
      case PeerConfigField::UiUi:
        c.ui_ui = as_text_map(node).value_or(std::map<std::string, std::string>{});
        break;
      case PeerConfigField::Info:
        if (is_scalar(node)) return fail(type_error(key.str(), "struct PeerInfoRecord", node));
        if (const auto* t = node.as_table()) {
          c.info.username = text_or_empty(*t, "username");
          c.info.hostname = text_or_empty(*t, "hostname");
          c.info.platform = text_or_empty(*t, "platform");
        }
        break;
      case PeerConfigField::Transfer:
        if (is_scalar(node)) return fail(type_error(key.str(), "struct TransferRecord", node));
        if (const auto* t = node.as_table()) {
          c.transfer.write_jobs = list_or_empty(*t, "write_jobs");
          c.transfer.read_jobs = list_or_empty(*t, "read_jobs");
        }
        break;
      default:  // the defaulted texts
        for (const auto& t : kDefaultedTexts) {
          if (t.key != key.str()) continue;
          const auto* s = as_text(node);
          c.*t.member = s && !s->empty() ? *s : user_default(t.key);
        }
        break;
    }
  }

  for (const auto& t : kDefaultedTexts)
    if (!seen[static_cast<int>(peer_config_field_index(t.key))]) c.*t.member = user_default(t.key);
  if (!seen[static_cast<int>(PeerConfigField::EdgeScrollEdgeThickness)])
    c.edge_scroll_edge_thickness = integer_default(user_default, "edge-scroll-edge-thickness");
  if (!seen[static_cast<int>(PeerConfigField::TrackpadSpeed)])
    c.trackpad_speed = integer_default(user_default, "trackpad-speed");
  if (!seen[static_cast<int>(PeerConfigField::CustomImageQuality)])
    c.custom_image_quality = {default_custom_image_quality(user_default)};

  for (const auto& s : kSwitches) {
    if (const auto* n = table.get(s.key))
      c.*s.member = n->is_boolean() && n->as_boolean()->get();
    else
      c.*s.member = user_default(s.key) == "Y";
  }
  return c;
}

Result<PeerConfig> parse_peer_config(std::string_view text, const UserDefault& user_default) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  toml::table table;
  try {
    table = config::detail::parse_settings_toml(text);
  } catch (const toml::parse_error& e) {
    std::ostringstream os;
    os << e.description() << " at line " << e.source().begin.line << " column "
       << e.source().begin.column;
    return fail(os.str());
  }
  return deserialize_peer_config(table, user_default);
}

}  // namespace peer_config_detail

namespace {

std::string process_user_default(std::string_view key) { return get_peer_default_option(key); }

}  // namespace

Result<PeerConfig> deserialize_peer_config(const toml::table& table) {
  return peer_config_detail::deserialize_peer_config(table, process_user_default);
}

PeerConfig default_peer_config() {
  return peer_config_detail::default_peer_config(process_user_default);
}

Result<PeerConfig> parse_peer_config(std::string_view text) {
  return peer_config_detail::parse_peer_config(text, process_user_default);
}

}  // namespace jvq_common
