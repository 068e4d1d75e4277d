/*
 * Answers the UI's questions about displays, pointer, codecs, textures and sound inputs from the
 * flags given at construction or from Qt, and tallies what the UI asks to change. The flags have
 * to pass check_display_flags first, because the constructor reads the display numbers without
 * testing their types. Calls then arrive through on_sync or on_async, and an op without a case
 * there gets a default answer. What the flags set stays fixed and is read without a lock; the
 * counters, voice-call devices and last pointer move change under mu_ and come out through
 * record().
 */
#include "system/devices.hpp"

#include <fmt/format.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>

#include "jvq_common/config/local_config.hpp"
#include "macos/privacy_mode.hpp"
#include "ui_abi/texture_sinks.hpp"

namespace app_core::system {

using core_abi::Call;
using nlohmann::json;
using ui_abi::Op;
using ui_abi::Value;

namespace {

// Qt's own default, for a process without a GUI application to ask.
constexpr std::int32_t kFallbackDoubleClickMs = 400;

// The cast also gives null when no application exists or when it is a plain QCoreApplication, so
// callers can test this before they touch screens, cursor or style hints.
bool have_gui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

Devices::Devices(const Flags& flags) {
  // A machine with hardware codecs decodes H264 and H265 too.
  if (auto hw = flags.find("hwcodec"); hw != flags.end() && hw->second.is_boolean()) hwcodec_ = hw->second.get<bool>();
  // The machine's own inputs would need a multimedia library; without the flag there are none.
  if (auto inputs = flags.find("sound_inputs"); inputs != flags.end() && inputs->second.is_array())
    for (const json& name : inputs->second)
      if (name.is_string()) sound_inputs_.push_back(name.get<std::string>());
  // The displays come last because a missing flag returns from the constructor here; a flag read
  // added below this point would be skipped whenever "displays" is absent.
  auto it = flags.find("displays");
  if (it == flags.end() || !it->second.is_array()) return;
  // Set even for an empty array, so "displays": [] means a machine with no display rather than a
  // fall back to Qt's screens.
  have_scenario_displays_ = true;
  for (const json& d : it->second)
    scenario_displays_.push_back(
        Rect{d.value("x", 0), d.value("y", 0), d.value("w", 0), d.value("h", 0)});
}

// SystemPart::ops() appends this list to its own. mainSetInputSource and mainInitInputSource have
// no case below and end in the default answers.
std::vector<Op> Devices::ops() {
  return {Op::mainGetDisplays,
          Op::mainGetMainDisplay,
          Op::mainCurrentIsWayland,
          Op::mainGetSoundInputs,
          Op::mainAudioSupportLoopback,
          Op::getVoiceCallInputDevice,
          Op::setVoiceCallInputDevice,
          Op::mainGetPrinterNames,
          Op::mainHasHwcodec,
          Op::mainHasVram,
          Op::mainCheckHwcodec,
          Op::mainSupportedHwdecodings,
          Op::mainGetUseTextureRender,
          Op::mainHasGpuTextureRender,
          Op::getNextTextureKey,
          Op::mainSupportedPrivacyModeImpls,
          Op::mainDefaultPrivacyModeImpl,
          Op::mainSupportedInputSource,
          Op::mainGetInputSource,
          Op::mainSetInputSource,
          Op::mainInitInputSource,
          Op::mainHasFileClipboard,
          Op::mainSetCursorPosition,
          Op::getDoubleClickTime,
          Op::hostStopSystemKeyPropagate};
}

std::vector<Devices::Rect> Devices::displays() const {
  if (have_scenario_displays_) return scenario_displays_;
  std::vector<Rect> out;
  if (!have_gui()) return out;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    out.push_back(Rect{g.x(), g.y(), g.width(), g.height()});
  }
  return out;
}

std::expected<Value, std::string> Devices::on_sync(const Call& call) {
  switch (call.op) {
    case Op::mainGetDisplays: {
      json list = json::array();
      // Without any display the loop adds nothing and the answer is the text "[]", still a valid
      // JSON array.
      for (const Rect& r : displays())
        list.push_back(json{{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}});
      return Value{list.dump()};
    }
    case Op::mainGetMainDisplay: {
      // The first display of the flag counts as the main one. Only its size is reported, not its
      // position, and an empty text stands for "no display" on both the flag path and the Qt path.
      if (have_scenario_displays_) {
        if (scenario_displays_.empty()) return Value{std::string()};
        const Rect& r = scenario_displays_.front();
        return Value{json{{"w", r.w}, {"h", r.h}}.dump()};
      }
      if (!have_gui() || !QGuiApplication::primaryScreen()) return Value{std::string()};
      const QSize size = QGuiApplication::primaryScreen()->geometry().size();
      return Value{json{{"w", size.width()}, {"h", size.height()}}.dump()};
    }
    case Op::mainGetPrinterNames:
      return Value{std::string("[]")};
    case Op::mainSupportedHwdecodings:
      return Value{json{{"h264", hwcodec_}, {"h265", hwcodec_}}.dump()};
    case Op::mainGetUseTextureRender:
      // Read from the local config on every call, so a change of the setting shows at the next
      // question without rebuilding this object.
      return Value{jvq_common::config::get(jvq_common::config::local_keys::kUseTextureRender)};
    case Op::getNextTextureKey:
      // fetch_add returns the value before the increment, so the keys run 1, 2, 3 and so on; being
      // atomic, it needs no lock to give two callers different keys.
      return Value{next_texture_key_.fetch_add(1)};
    case Op::mainSupportedPrivacyModeImpls: {
      const std::string& key = macos::default_privacy_mode_impl_key();
      // A list with one pair, [[key, key]]. Both json::array calls are needed: nlohmann turns a
      // braced pair that starts with a string into an object, not a list.
      return Value{json::array({json::array({key, key})}).dump()};
    }
    case Op::mainDefaultPrivacyModeImpl:
      return Value{macos::default_privacy_mode_impl_key()};
    case Op::mainSupportedInputSource:
    case Op::mainGetInputSource:
      // One input source only: the UI offers no choice.
      return Value{std::string()};
    case Op::mainSetCursorPosition: {
      const int x = static_cast<int>(call.integer("x"));
      const int y = static_cast<int>(call.integer("y"));
      bool ok = false;
      if (have_gui()) {
        QCursor::setPos(x, y);
        // setPos returns nothing, so the position is read back to learn whether the pointer really
        // arrived. Without a GUI application ok stays false, yet the request is still counted and
        // recorded below.
        ok = QCursor::pos() == QPoint(x, y);
      }
      std::lock_guard lk(mu_);
      ++cursor_moves_;
      last_cursor_ = json{{"x", x}, {"y", y}, {"ok", ok}};
      return Value{ok};
    }
    case Op::getDoubleClickTime:
      return Value{have_gui() ? static_cast<std::int32_t>(
                                    QGuiApplication::styleHints()->mouseDoubleClickInterval())
                              : kFallbackDoubleClickMs};
    // GPU textures are there while the app's renderer of them is (it has its GL context);
    // the core draws into them through the sinks both sides share.
    case Op::mainHasGpuTextureRender:
      return Value{ui_abi::TextureSinks::process().gpu_available()};
    case Op::mainHasHwcodec:
      return Value{hwcodec_};
    // Not on this desktop: no Wayland, no loopback sound, no video-memory codecs, no file
    // copy and paste.
    case Op::mainCurrentIsWayland:
    case Op::mainAudioSupportLoopback:
    case Op::mainHasVram:
    case Op::mainHasFileClipboard:
      return Value{false};
    default:
      // Gives an op without a case a value that fits the result type in its spec.
      return core_abi::default_value(call.spec().result);
  }
}

void Devices::on_async(Reply reply, const Call& call) {
  switch (call.op) {
    case Op::mainGetSoundInputs: {
      ui_abi::Array names;
      for (const std::string& n : sound_inputs_) names.push_back(Value{n});
      return reply.ok(Value{std::move(names)});
    }
    case Op::getVoiceCallInputDevice: {
      std::lock_guard lk(mu_);
      // operator[] inserts an empty text for a side that was never set, so even this read changes
      // the map and needs the lock.
      return reply.ok(Value{voice_call_device_[call.boolean("isCm")]});
    }
    case Op::setVoiceCallInputDevice: {
      std::lock_guard lk(mu_);
      voice_call_device_[call.boolean("isCm")] = call.text("device");
      return reply.ok_default();
    }
    case Op::mainCheckHwcodec: {
      std::lock_guard lk(mu_);
      ++hwcodec_checks_;
      return reply.ok_default();
    }
    case Op::hostStopSystemKeyPropagate: {
      std::lock_guard lk(mu_);
      ++key_propagation_calls_;
      // Holds null until the first call, which lets record() tell "never asked" from a false.
      key_propagation_ = call.boolean("stopped");
      return reply.ok_default();
    }
    default:
      return reply.ok_default();
  }
}

json Devices::record() const {
  // SystemPart::on_control calls this with its own mutex held, so the lock order is SystemPart
  // first, then Devices. Code here must not call back into SystemPart under mu_.
  std::lock_guard lk(mu_);
  return json{{"cursor_moves", cursor_moves_},
              {"last_cursor", last_cursor_},
              {"key_propagation_calls", key_propagation_calls_},
              {"key_propagation_stopped", key_propagation_},
              {"hwcodec_checks", hwcodec_checks_}};
}

// Stricter than the constructor, which passes over a "hwcodec" or a sound input of the wrong type
// without a word. The first problem found is returned, and absent flags are fine.
jvq_common::Result<void> check_display_flags(const std::map<std::string, json>& flags) {
  if (auto hw = flags.find("hwcodec"); hw != flags.end() && !hw->second.is_boolean())
    return jvq_common::fail("flag \"hwcodec\" is not a bool");
  if (auto inputs = flags.find("sound_inputs"); inputs != flags.end()) {
    if (!inputs->second.is_array()) return jvq_common::fail("flag \"sound_inputs\" is not an array");
    for (const json& name : inputs->second)
      if (!name.is_string()) return jvq_common::fail("a sound input is not a text");
  }
  auto it = flags.find("displays");
  if (it == flags.end()) return {};
  if (!it->second.is_array()) return jvq_common::fail("flag \"displays\" is not an array");
  for (const json& d : it->second) {
    if (!d.is_object()) return jvq_common::fail("a display is not an object");
    // contains() has to come first, since operator[] on a const object requires the key to exist.
    // The number is read as 64 bits before the comparison, so 3000000000 is refused instead of
    // being narrowed into the int of a Rect.
    for (const char* k : {"x", "y", "w", "h"})
      if (!d.contains(k) || !d[k].is_number_integer() || d[k].get<std::int64_t>() < INT32_MIN ||
          d[k].get<std::int64_t>() > INT32_MAX)
        return jvq_common::fail(fmt::format("a display has no integer \"{}\"", k));
  }
  return {};
}

}  // namespace app_core::system
