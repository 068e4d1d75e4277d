// The desktop methods of the host's remote side: the display list, screenshots of what
// the screen shows (on this platform layer: the test picture at each display's size), the
// exclusive lease, and input checked against the screenshot it refers to, the display's
// bounds and the key-name table before it is injected.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "automation_host/desktop.hpp"
#include "automation_host/local_automation.hpp"
#include "automation_host/remote_automation.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/base/uuid.hpp"
#include "macos/input_key.hpp"

namespace automation_host {

using jvq_common::fail;
using nlohmann::json;

namespace remote_desktop_impl {

constexpr std::size_t kKeptShots = 64;

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  return static_cast<std::uint32_t>(::crc32(crc, data, static_cast<uInt>(size)));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type,
               const std::vector<std::uint8_t>& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc32_of(out.data() + start, out.size() - start));
}

// A coordinate of the screenshot: a required integer below `limit`.
Result<std::uint32_t> coordinate(const json& params, const char* key, std::uint32_t limit) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return fail(std::string(key) + " is required");
  if (!it->is_number_unsigned())
    return fail(std::string(key) + " must be an integer from 0 to " + std::to_string(limit - 1));
  const auto v = it->get<std::uint64_t>();
  if (v >= limit)
    return fail(std::string(key) + " " + std::to_string(v) + " is outside the screenshot (0 to " +
                std::to_string(limit - 1) + ")");
  return static_cast<std::uint32_t>(v);
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// One key of a combination: a name of the key table (any case), a common short name,
// or one printable character.
std::optional<macos::InputKey> key_of(std::string_view part) {
  static const std::array<std::pair<const char*, macos::InputKeyName>, 16> kShort{{
      {"CTRL", macos::InputKeyName::Control},
      {"CMD", macos::InputKeyName::Command},
      {"OPT", macos::InputKeyName::Option},
      {"WIN", macos::InputKeyName::Windows},
      {"ENTER", macos::InputKeyName::Return},
      {"ESC", macos::InputKeyName::Escape},
      {"DEL", macos::InputKeyName::Delete},
      {"UP", macos::InputKeyName::UpArrow},
      {"DOWN", macos::InputKeyName::DownArrow},
      {"LEFT", macos::InputKeyName::LeftArrow},
      {"RIGHT", macos::InputKeyName::RightArrow},
      {"PGUP", macos::InputKeyName::PageUp},
      {"PGDN", macos::InputKeyName::PageDown},
      {"PAGEUP", macos::InputKeyName::PageUp},
      {"PAGEDOWN", macos::InputKeyName::PageDown},
      {"BACKSPACE", macos::InputKeyName::Backspace},
  }};
  if (part.size() == 1 && std::isprint(static_cast<unsigned char>(part[0])))
    return macos::InputKey::layout(static_cast<char32_t>(std::tolower(part[0])));
  const std::string name = upper(part);
  for (const auto& [s, k] : kShort)
    if (name == s) return macos::InputKey::of(k);
  for (std::size_t i = 0; i < macos::kInputKeyUnitCount; ++i) {
    const auto k = static_cast<macos::InputKeyName>(i);
    if (upper(macos::input_key_name(k)) == name) return macos::InputKey::of(k);
  }
  return std::nullopt;
}

Result<std::vector<macos::InputKey>> key_combination(const std::string& text) {
  std::vector<macos::InputKey> keys;
  // "+" alone, or at the end ("CTRL++"), is the plus key.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('+', start == text.size() - 1 ? start : start + 1);
    if (end == std::string::npos) end = text.size();
    auto key = key_of(std::string_view(text).substr(start, end - start));
    if (!key) return fail("key \"" + text + "\" is not a key or combination of the key table");
    keys.push_back(*key);
    start = end + 1;
  }
  if (keys.empty()) return fail("key is required");
  return keys;
}

std::optional<std::string> choice(const json& params, const char* key,
                                  std::initializer_list<const char*> allowed, const char* fallback,
                                  std::string& error) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) {
    if (!fallback) error = std::string(key) + " is required";
    return fallback ? std::optional<std::string>(fallback) : std::nullopt;
  }
  if (it->is_string())
    for (const char* a : allowed)
      if (*it == a) return it->get<std::string>();
  std::string list;
  for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + "\"" + a + "\"";
  error = std::string(key) + " must be one of " + list;
  return std::nullopt;
}

// Largest scroll step either way, in pixels.
constexpr std::uint64_t kMaxScroll = 1'000'000;

// The modifier flag a key holds down, 0 for other keys.
std::uint64_t modifier_flag(const macos::InputKey& key) {
  using N = macos::InputKeyName;
  switch (key.name) {
    case N::Shift:
    case N::RightShift:
      return 0x20000;
    case N::Control:
    case N::RightControl:
      return 0x40000;
    case N::Alt:
    case N::Option:
    case N::RightAlt:
      return 0x80000;
    case N::Command:
    case N::Meta:
    case N::Super:
    case N::Windows:
    case N::RWin:
      return 0x100000;
    default:
      return 0;
  }
}

std::uint64_t flags_of(const std::vector<macos::InputKey>& keys) {
  std::uint64_t flags = 0;
  for (const auto& k : keys) flags |= modifier_flag(k);
  return flags;
}

// A combination pressed (in order, then released backwards), held down, or let go (in
// reverse order); the lease's held keys follow, and each event carries the modifiers
// then down. Nothing is posted when a key has no key code on this keyboard.
Result<void> post_keys(macos::InputSimulator& sim, DesktopLease& lease,
                       const std::vector<macos::InputKey>& keys, const std::string& action,
                       const std::string& text) {
  std::vector<std::uint16_t> codes;
  for (const auto& k : keys) {
    codes.push_back(sim.key_to_keycode(k));
    if (codes.back() == macos::kNoKeyCode)
      return fail("key \"" + text + "\" has no key on this device's keyboard");
  }
  if (!sim.has_event_source()) return fail("the device cannot create input events");
  auto post = [&](std::size_t i, bool down, std::uint64_t flags) {
    sim.set_held_flags(flags);
    if (auto e = sim.create_key_event(codes[i], down)) sim.post_key_event(std::move(*e), codes[i]);
  };
  auto& held = lease.held_keys;
  if (action == "up") {
    for (std::size_t i = keys.size(); i-- > 0;) {
      if (auto it = std::find(held.begin(), held.end(), keys[i]); it != held.end()) held.erase(it);
      post(i, false, flags_of(held));
    }
    return {};
  }
  std::vector<macos::InputKey> down = held;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    down.push_back(keys[i]);
    post(i, true, flags_of(down));
  }
  if (action == "down") {
    for (const auto& k : keys)
      if (std::find(held.begin(), held.end(), k) == held.end()) held.push_back(k);
    return {};
  }
  for (std::size_t i = keys.size(); i-- > 0;) {
    down.pop_back();
    post(i, false, flags_of(down));
  }
  return {};
}

// The code point of the valid sequence of `len` bytes at s[i].
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t len) {
  static constexpr std::array<unsigned, 5> kLeadMask{0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = static_cast<unsigned char>(s[i]) & kLeadMask[len];
  for (std::size_t k = 1; k < len; ++k)
    cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// Each character as a key press that carries it, so that any text arrives whatever the
// keyboard layout (the key code is the character's own key where the layout has one).
void post_text(macos::InputSimulator& sim, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = std::max<std::size_t>(1, jvq_common::utf8::sequence_length(text, i));
    const char32_t cp = code_point_at(text, i, len);
    i += len;
    std::u16string unit;
    if (cp >= 0x10000) {
      unit = {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
              static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
    } else {
      unit = {static_cast<char16_t>(cp)};
    }
    std::uint16_t code = sim.char_to_keycode(cp);
    if (code == macos::kNoKeyCode) code = 0;
    for (bool down : {true, false}) {
      if (auto e = sim.create_key_event(code, down)) {
        e->unicode = unit;
        sim.post_key_event(std::move(*e), code);
      }
    }
  }
}

}  // namespace remote_desktop_impl
using namespace remote_desktop_impl;

std::vector<std::uint8_t> encode_png(const std::uint8_t* bgra, std::uint32_t width,
                                     std::uint32_t height) {
  // Each row: filter byte 0, then RGBA.
  std::vector<std::uint8_t> rows;
  rows.reserve(static_cast<std::size_t>(height) * (width * 4 + 1));
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    const std::uint8_t* p = bgra + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      rows.push_back(p[2]);
      rows.push_back(p[1]);
      rows.push_back(p[0]);
      rows.push_back(p[3]);
    }
  }
  uLongf size = ::compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(size);
  ::compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 6);
  packed.resize(size);
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(),
                {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

Result<RemoteAnswer> RemoteAutomation::desktop(const job_store::GrantInfo& grant,
                                               const std::string& method, const json& params) {
  if (method == "desktop.displays") {
    json list = json::array();
    const auto ids = displays_.online_displays();
    const auto screens = displays_.screens();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto [w, h] = displays_.pixel_size(ids[i]);
      double scale = 1;
      for (const auto& s : screens)
        if (s.number == ids[i]) scale = s.backing_scale;
      list.push_back({{"index", i}, {"width", w}, {"height", h}, {"scale", scale}});
    }
    return RemoteAnswer{{{"displays", std::move(list)}}, {}};
  }
  if (method == "desktop.screenshot") return screenshot(params);
  auto& lease = host_.desktop();
  if (method == "desktop.open") {
    Result<RemoteAnswer> out = fail("desktop control is held by another controller");
    run_on_main_thread(host_.main_queue(), [&] {
      std::lock_guard lock(lease.mu);
      if (lease.lease && lease.lease->owner != grant.id) return;
      if (!lease.lease) {
        DesktopLease l;
        l.owner = grant.id;
        l.session_id = jvq_common::Uuid::new_v4().to_string();
        l.expires_ms = grant.expires_ms;
        lease.lease = std::move(l);
        lease.lease_active = true;
      }
      out = RemoteAnswer{{{"session_id", lease.lease->session_id}}, {}};
    });
    return out;
  }
  const std::string* session = params.contains("session_id") && params["session_id"].is_string()
                                   ? &params["session_id"].get_ref<const std::string&>()
                                   : nullptr;
  bool held = false, paused = false;
  {
    std::lock_guard lock(lease.mu);
    held = lease.lease && lease.lease->owner == grant.id && session &&
           *session == lease.lease->session_id;
    paused = lease.paused;
  }
  if (!held) return fail("desktop session is not open");
  if (method == "desktop.close") {
    run_on_main_thread(host_.main_queue(), [&] {
      std::lock_guard lock(lease.mu);
      if (lease.lease && lease.lease->owner == grant.id) {
        end_desktop_lease(lease);
        lease.lease_active = false;
      }
    });
    return RemoteAnswer{{{"closed", true}}, {}};
  }
  if (paused) return fail("AI desktop control is paused on this device");
  return input(grant, method, params);
}

Result<RemoteAnswer> RemoteAutomation::screenshot(const json& params) {
  const auto ids = displays_.online_displays();
  if (ids.empty()) return fail("the device has no display");
  std::uint64_t index = 0;
  if (params.contains("display") && !params["display"].is_null()) {
    if (!params["display"].is_number_unsigned()) return fail("display must be an integer from 0");
    index = params["display"].get<std::uint64_t>();
  }
  if (index >= ids.size())
    return fail("display " + std::to_string(index) + " does not exist; the device has " +
                std::to_string(ids.size()) + (ids.size() == 1 ? " display" : " displays") +
                " (desktop.displays lists them)");
  auto [dw, dh] = displays_.pixel_size(ids[index]);
  const auto full_w = static_cast<std::uint32_t>(dw), full_h = static_cast<std::uint32_t>(dh);
  std::uint32_t left = 0, top = 0, w = full_w, h = full_h;
  if (auto r = params.find("region"); r != params.end() && !r->is_null()) {
    if (!r->is_object()) return fail("region must be an object with x, y, width and height");
    std::array<std::uint64_t, 4> v{};
    const std::array<const char*, 4> names{"x", "y", "width", "height"};
    for (std::size_t i = 0; i < 4; ++i) {
      auto it = r->find(names[i]);
      if (it == r->end() || !it->is_number_unsigned())
        return fail(std::string("region.") + names[i] + " must be an integer from 0");
      v[i] = it->get<std::uint64_t>();
    }
    if (v[2] == 0 || v[3] == 0 || v[0] + v[2] > full_w || v[1] + v[3] > full_h)
      return fail("region lies outside display " + std::to_string(index) + " (" +
                  std::to_string(full_w) + "x" + std::to_string(full_h) + ")");
    left = static_cast<std::uint32_t>(v[0]);
    top = static_cast<std::uint32_t>(v[1]);
    w = static_cast<std::uint32_t>(v[2]);
    h = static_cast<std::uint32_t>(v[3]);
  }
  std::uint32_t out_w = w, out_h = h;
  if (params.contains("max_width") && !params["max_width"].is_null()) {
    if (!params["max_width"].is_number_unsigned() || params["max_width"].get<std::uint64_t>() == 0)
      return fail("max_width must be an integer from 1");
    const auto max = params["max_width"].get<std::uint64_t>();
    if (max < w) {
      out_w = static_cast<std::uint32_t>(max);
      out_h = std::max<std::uint32_t>(
          1, static_cast<std::uint32_t>(std::llround(double(h) * double(out_w) / double(w))));
    }
  }
  Shot shot;
  {
    std::lock_guard lock(mu_);
    shot.id = "shot-" + std::to_string(++shots_taken_);
  }
  const std::vector<std::uint8_t> full = screen_.capture(ids[index], full_w, full_h);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(out_w) * out_h * 4);
  for (std::uint32_t y = 0; y < out_h; ++y) {
    const std::uint32_t sy = top + static_cast<std::uint32_t>(std::uint64_t(y) * h / out_h);
    for (std::uint32_t x = 0; x < out_w; ++x) {
      const std::uint32_t sx = left + static_cast<std::uint32_t>(std::uint64_t(x) * w / out_w);
      std::copy_n(full.data() + (std::size_t(sy) * full_w + sx) * 4, 4,
                  image.data() + (std::size_t(y) * out_w + x) * 4);
    }
  }
  shot.display = index;
  shot.width = out_w;
  shot.height = out_h;
  shot.scale_x = double(w) / out_w;
  shot.scale_y = double(h) / out_h;
  shot.left = left;
  shot.top = top;
  {
    std::lock_guard lock(mu_);
    shots_.push_back(shot);
    if (shots_.size() > kKeptShots) shots_.pop_front();
  }
  return RemoteAnswer{{{"screenshot_id", shot.id},
                       {"display", index},
                       {"width", out_w},
                       {"height", out_h},
                       {"display_width", full_w},
                       {"display_height", full_h}},
                      encode_png(image.data(), out_w, out_h)};
}

Result<void> RemoteAutomation::inject(
    const job_store::GrantInfo& grant, const std::string& session,
    const std::function<Result<void>(macos::InputSimulator&, DesktopLease&)>& post) {
  auto& desktop = host_.desktop();
  Result<void> out = fail("desktop session is not open");
  run_on_main_thread(host_.main_queue(), [&] {
    std::lock_guard lock(desktop.mu);
    // The checks ran outside the lock: the session may have closed or paused since.
    if (!desktop.lease || desktop.lease->owner != grant.id || desktop.lease->session_id != session)
      return;
    if (desktop.paused) {
      out = fail("AI desktop control is paused on this device");
      return;
    }
    if (!desktop.input) desktop.input = &macos::shared_input_simulator();
    std::lock_guard input_lock(desktop.input->mutex);
    out = post(desktop.input->sim, *desktop.lease);
  });
  return out;
}

Result<RemoteAnswer> RemoteAutomation::input(const job_store::GrantInfo& grant,
                                             const std::string& method, const json& params) {
  static const json kInjected = {{"injected", true}};
  const std::string session = params.at("session_id").get<std::string>();
  std::string error;
  if (method == "desktop.key") {
    auto key = params.find("key");
    if (key == params.end() || !key->is_string()) return fail("key is required");
    auto keys = key_combination(key->get<std::string>());
    if (!keys) return std::unexpected(keys.error());
    auto action = choice(params, "action", {"press", "down", "up"}, "press", error);
    if (!action) return fail(error);
    auto done = inject(grant, session, [&](macos::InputSimulator& sim, DesktopLease& lease) {
      return post_keys(sim, lease, *keys, *action, key->get<std::string>());
    });
    if (!done) return std::unexpected(done.error());
    return RemoteAnswer{kInjected, {}};
  }
  if (method == "desktop.type_text") {
    auto text = params.find("text");
    if (text == params.end() || !text->is_string()) return fail("text is required");
    const std::string& typed = text->get_ref<const std::string&>();
    if (!jvq_common::utf8::is_valid(typed)) return fail("text must be valid UTF-8");
    auto done = inject(grant, session, [&](macos::InputSimulator& sim, DesktopLease&) {
      post_text(sim, typed);
      return Result<void>{};
    });
    if (!done) return std::unexpected(done.error());
    screen_.text_typed(typed);
    return RemoteAnswer{kInjected, {}};
  }
  if (method == "desktop.scroll") {
    std::array<std::int32_t, 2> delta{};  // dx, dy
    const std::array<const char*, 2> names{"dx", "dy"};
    for (std::size_t i = 0; i < 2; ++i) {
      auto it = params.find(names[i]);
      if (it == params.end() || it->is_null()) continue;
      const bool fits = it->is_number_integer() &&
                        (it->is_number_unsigned()
                             ? it->get<std::uint64_t>() <= kMaxScroll
                             : std::llabs(it->get<std::int64_t>()) <= std::int64_t(kMaxScroll));
      if (!fits)
        return fail(std::string(names[i]) + " must be an integer from -" +
                    std::to_string(kMaxScroll) + " to " + std::to_string(kMaxScroll));
      delta[i] = static_cast<std::int32_t>(it->get<std::int64_t>());
    }
    auto done = inject(grant, session, [&](macos::InputSimulator& sim, DesktopLease&) {
      // Positive dy scrolls down and positive dx right: the wheel turned towards the user.
      sim.scroll(-delta[1], -delta[0]);
      return Result<void>{};
    });
    if (!done) return std::unexpected(done.error());
    return RemoteAnswer{kInjected, {}};
  }
  const bool pointer = method == "desktop.click" || method == "desktop.move" ||
                       method == "desktop.drag" || method == "desktop.button";
  if (!pointer) return fail("unknown automation method");
  auto id = params.find("screenshot_id");
  if (id == params.end() || !id->is_string()) return fail("screenshot_id is required");
  std::optional<Shot> shot;
  {
    std::lock_guard lock(mu_);
    for (const auto& s : shots_)
      if (s.id == id->get_ref<const std::string&>()) shot = s;
  }
  if (!shot)
    return fail("screenshot_id \"" + id->get<std::string>() +
                "\" is unknown or expired; take a new screenshot");
  if (displays_.online_displays().size() <= shot->display)
    return fail("display " + std::to_string(shot->display) +
                " of the screenshot is gone; take a new screenshot");
  auto x = coordinate(params, "x", shot->width);
  if (!x) return std::unexpected(x.error());
  auto y = coordinate(params, "y", shot->height);
  if (!y) return std::unexpected(y.error());
  std::uint32_t end_x = *x, end_y = *y;
  if (method == "desktop.drag") {
    auto tx = coordinate(params, "to_x", shot->width);
    if (!tx) return std::unexpected(tx.error());
    auto ty = coordinate(params, "to_y", shot->height);
    if (!ty) return std::unexpected(ty.error());
    end_x = *tx;
    end_y = *ty;
    if (params.contains("duration_ms") && !params["duration_ms"].is_null() &&
        !params["duration_ms"].is_number_unsigned())
      return fail("duration_ms must be an integer from 0");
  }
  std::string button = "left";
  if (method == "desktop.click" || method == "desktop.button") {
    auto b = choice(params, "button", {"left", "right", "middle"}, "left", error);
    if (!b) return fail(error);
    button = *b;
  }
  std::uint64_t count = 1;
  if (method == "desktop.click" && params.contains("count") && !params["count"].is_null()) {
    if (!params["count"].is_number_unsigned() || params["count"].get<std::uint64_t>() < 1 ||
        params["count"].get<std::uint64_t>() > 2)
      return fail("count must be 1 or 2");
    count = params["count"].get<std::uint64_t>();
  }
  std::string action;
  if (method == "desktop.button") {
    auto a = choice(params, "action", {"down", "up"}, nullptr, error);
    if (!a) return fail(error);
    action = *a;
  }
  // Image pixel to display pixel.
  auto at = [&](std::uint32_t px, std::uint32_t py) {
    return std::pair{static_cast<std::int32_t>(shot->left + px * shot->scale_x),
                     static_cast<std::int32_t>(shot->top + py * shot->scale_y)};
  };
  const auto start = at(*x, *y), end = at(end_x, end_y);
  const macos::MouseButton which = button == "right"    ? macos::MouseButton::Right
                                   : button == "middle" ? macos::MouseButton::Middle
                                                        : macos::MouseButton::Left;
  auto done = inject(grant, session, [&](macos::InputSimulator& sim, DesktopLease& lease) {
    sim.move_pointer(start.first, start.second);
    if (method == "desktop.click") {
      for (std::uint64_t n = 1; n <= count; ++n) {
        sim.set_click_count(static_cast<std::int64_t>(n));
        sim.press_button(which);
        sim.release_button(which);
      }
      sim.set_click_count(1);
    } else if (method == "desktop.drag") {
      sim.press_button(macos::MouseButton::Left);
      sim.move_pointer(end.first, end.second);
      sim.release_button(macos::MouseButton::Left);
    } else if (method == "desktop.button") {
      auto& held = lease.held_buttons;
      const auto found = std::find(held.begin(), held.end(), which);
      if (action == "down") {
        sim.press_button(which);
        if (found == held.end()) held.push_back(which);
      } else {
        sim.release_button(which);
        if (found != held.end()) held.erase(found);
      }
    }
    return Result<void>{};
  });
  if (!done) return std::unexpected(done.error());
  if (const auto ids = displays_.online_displays(); shot->display < ids.size())
    screen_.pointer_moved(ids[shot->display], end.first, end.second);
  return RemoteAnswer{kInjected, {}};
}

}  // namespace automation_host
