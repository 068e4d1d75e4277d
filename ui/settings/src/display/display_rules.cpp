#include "display_rules.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

#include "jvq_common/base/log.hpp"
#include "jvq_common/json/writer.hpp"
#include "log_target.hpp"

namespace ui_settings {

QString real_text(double v) {
  jvq_common::json::Writer w;
  w.real(v);
  // Not finite: the writer's null; such a value is never stored.
  return w.text() == "null" ? QString() : QString::fromStdString(w.text());
}

double stored_real(const QString& text, double fallback) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(v) ? v : fallback;
}

int stored_int(const QString& text, int fallback) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : fallback;
}

std::vector<DisplayChoice> codec_choices(const QString& hwdecodings) {
  std::vector<DisplayChoice> out{{QStringLiteral("auto"), QStringLiteral("Auto")},
                                 {QStringLiteral("vp8"), QStringLiteral("VP8")},
                                 {QStringLiteral("vp9"), QStringLiteral("VP9")},
                                 {QStringLiteral("av1"), QStringLiteral("AV1")}};
  try {
    const auto doc = nlohmann::json::parse(hwdecodings.toStdString());
    if (!doc.is_object()) throw std::runtime_error("not an object");
    for (const char* codec : {"h264", "h265"}) {
      const auto it = doc.find(codec);
      // A member that is not a boolean ends the reading here.
      if (it != doc.end() && !it->is_boolean()) throw std::runtime_error(std::string(codec) + " is not a boolean");
      if (it != doc.end() && it->get<bool>())
        out.push_back({QString::fromLatin1(codec), QString::fromLatin1(codec).toUpper()});
    }
  } catch (const std::exception& e) {
    JVQ_DEBUG(kLogTarget, "failed to parse supported hwdecodings, err={}", e.what());
  }
  return out;
}

std::optional<std::vector<DisplayChoice>> privacy_mode_impls(const QString& impls) {
  std::vector<DisplayChoice> out;
  try {
    const auto doc = nlohmann::json::parse(impls.toStdString());
    if (!doc.is_array()) throw std::runtime_error("not an array");
    for (const auto& e : doc) {
      if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string()) continue;
      out.push_back({QString::fromStdString(e[0].get<std::string>()), QString::fromStdString(e[1].get<std::string>())});
    }
  } catch (const std::exception& e) {
    JVQ_DEBUG(kLogTarget, "failed to parse supported privacy mode impls, err={}", e.what());
    return std::nullopt;
  }
  if (out.size() < 2) return std::nullopt;
  return out;
}

const std::vector<std::pair<QString, QString>>& otherDefaultSettings() {
  static const std::vector<std::pair<QString, QString>> list{
      {QStringLiteral("View Mode"), QStringLiteral("view_only")},
      {QStringLiteral("show_monitors_tip"), QStringLiteral("show_monitors_toolbar")},
      {QStringLiteral("Collapse toolbar"), QStringLiteral("collapse_toolbar")},
      {QStringLiteral("Show remote cursor"), QStringLiteral("show_remote_cursor")},
      {QStringLiteral("Follow remote cursor"), QStringLiteral("follow_remote_cursor")},
      {QStringLiteral("Follow remote window focus"), QStringLiteral("follow_remote_window")},
      {QStringLiteral("Zoom cursor"), QStringLiteral("zoom-cursor")},
      {QStringLiteral("Show quality monitor"), QStringLiteral("show_quality_monitor")},
      {QStringLiteral("Mute"), QStringLiteral("disable_audio")},
      {QStringLiteral("Enable file copy and paste"), QStringLiteral("enable-file-copy-paste")},
      {QStringLiteral("Disable clipboard"), QStringLiteral("disable_clipboard")},
      {QStringLiteral("Lock after session end"), QStringLiteral("lock_after_session_end")},
      {QStringLiteral("Privacy mode"), QStringLiteral("privacy_mode")},
      {QStringLiteral("True color (4:4:4)"), QStringLiteral("i444")},
      {QStringLiteral("Reverse mouse wheel"), QStringLiteral("reverse_mouse_wheel")},
      {QStringLiteral("swap-left-right-mouse"), QStringLiteral("swap-left-right-mouse")},
      {QStringLiteral("Show displays as individual windows"), QStringLiteral("displays_as_individual_windows")},
      {QStringLiteral("Use all my displays for the remote session"),
       QStringLiteral("use_all_my_displays_for_the_remote_session")},
      {QStringLiteral("Keep terminal sessions on disconnect"), QStringLiteral("terminal-persistent")},
      {QStringLiteral("Allow terminal apps to copy to clipboard"), kTerminalClipboardWrite},
  };
  return list;
}

QString other_off_value(const QString& key, bool custom_client) {
  if (key == QLatin1String("enable-file-copy-paste") || custom_client) return QStringLiteral("N");
  return QString();
}

bool other_read_only(const QString& key, bool fixed, bool disable_settings) {
  return fixed || (key == kTerminalClipboardWrite && disable_settings);
}

}  // namespace ui_settings
