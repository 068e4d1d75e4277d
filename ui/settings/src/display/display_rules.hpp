#pragma once
// The Display tab's rules as plain functions: how stored numbers read and are written,
// which codecs and privacy-mode implementations the core offers, and the "other" default
// options with their stores, off values and read-only rule.
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace ui_settings {

// A real as the user defaults store it: the shortest decimal with at least one digit after
// the point (50 -> "50.0", 0.1 -> "0.1").
QString real_text(double v);
// A stored real: its value when the text is a finite number, else `fallback` (so "nan",
// "inf" and "1e999" read as the default).
double stored_real(const QString& text, double fallback);
// A stored whole number: its value when the text is one, else `fallback`.
int stored_int(const QString& text, int fallback);

// The stored values' defaults when unset or unreadable.
inline constexpr double kDefaultEdgeThickness = 100, kDefaultCustomQuality = 50, kDefaultCustomFps = 60;
inline constexpr int kDefaultTrackpadSpeed = 100;

struct DisplayChoice {
  QString value, label;  // label: a translation key
  bool operator==(const DisplayChoice&) const = default;
};
// The codecs offered: Auto, VP8, VP9, AV1, then H264 and H265 where the core's
// `mainSupportedHwdecodings` object says true. Text that is not such an object keeps the
// software codecs (and whatever hardware entries were read before the fault), logged.
std::vector<DisplayChoice> codec_choices(const QString& hwdecodings);
// The privacy-mode implementations of `mainSupportedPrivacyModeImpls` ([key, label] pairs,
// in order); none when the text is not an array (logged) or holds fewer than two, so the
// group is not shown. An entry that is not two texts is skipped.
std::optional<std::vector<DisplayChoice>> privacy_mode_impls(const QString& impls);

// The "other" default options, (label, key) in display order.
const std::vector<std::pair<QString, QString>>& otherDefaultSettings();
// The one "other" option kept in the local options (as "Y" or "N").
inline const QString kTerminalClipboardWrite = QStringLiteral("allow-terminal-clipboard-write");
// What unchecking an "other" row stores: "N" for file copy and paste, else "N" in a
// custom client and the empty text (the default) in an ordinary build.
QString other_off_value(const QString& key, bool custom_client);
// Read-only: the build fixes the key, or it is the terminal clipboard option while
// settings are disabled.
bool other_read_only(const QString& key, bool fixed, bool disable_settings);

}  // namespace ui_settings
