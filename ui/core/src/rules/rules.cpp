#include "ui_core/rules.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <zxcvbn.h>

#include <algorithm>
#include <cmath>

#include "ui_core/option_keys.hpp"

namespace ui_core {

namespace {

bool starts(const QString& s, const char* prefix) { return s.startsWith(QLatin1String(prefix)); }

bool is_relay_like_off_key(const QString& key) {
  return key == QLatin1String("stop-service") || key == QLatin1String("direct-server") ||
         key == option_key(peer_keys::kForceAlwaysRelay);
}

}  // namespace

const QStringList& supportedLocales() {
  static const QStringList locales{"en-US", "zh-CN", "zh-TW", "zh-SG", "fr", "de", "it", "ja", "cs",
                                   "pl",    "ko",    "hu",    "pt",    "ru", "sk", "id", "da", "eo",
                                   "tr",    "kz",    "es",    "nl",    "nb", "et", "eu", "bg", "be",
                                   "vn",    "uk",    "fa",    "ca",    "el", "sv", "sq", "sr", "th",
                                   "sl",    "ro",    "lt",    "lv",    "ar", "he", "hr"};
  return locales;
}

bool option2bool(const QString& key, const QString& value) {
  if (starts(key, "enable-")) return value != QLatin1String("N");
  if (starts(key, "allow-") || is_relay_like_off_key(key)) return value == QLatin1String("Y");
  return value != QLatin1String("N");
}

QString bool2option(const QString& key, bool flag, bool custom_client) {
  const CustomDefaults d = CustomDefaults::of(custom_client);
  const QString yn = flag ? QStringLiteral("Y") : QStringLiteral("N");
  if (key == option_key(keys::kAllowRemoteConfigModification)) return yn;
  if (starts(key, "enable-") && key != QLatin1String("enable-udp-punch") &&
      key != QLatin1String("enable-ipv6-punch") && key != QLatin1String("enable-webrtc"))
    return flag ? d.yes : QStringLiteral("N");
  if (!starts(key, "allow-") && !is_relay_like_off_key(key)) return yn;
  return flag ? QStringLiteral("Y") : d.no;
}

CustomDefaults CustomDefaults::of(bool custom_client) {
  if (!custom_client) return {};
  return {"Y", "N", "default", "system", ",", "password-click", "custom"};
}

QString translate_text(const QString& text, const Translator& core) {
  if (starts(text, "Failed to") && text.contains(QLatin1String(": "))) {
    QStringList pieces = text.split(QStringLiteral(": "));
    for (QString& p : pieces) p = translate_text(p, core);
    return pieces.join(QStringLiteral(": "));
  }
  return core(text);
}

QString translate_message(const QString& text, const Translator& core) {
  if (starts(text, "Failed") && text.indexOf(QLatin1String(": ")) > 0) {
    QStringList pieces = text.split(QStringLiteral(": "));
    for (QString& p : pieces) p = translate_text(p, core);
    return pieces.join(QStringLiteral(": "));
  }
  const QStringList words = text.split(QLatin1Char(' '));
  if (words.size() >= 2 && words[0].endsWith(QLatin1String("_tip"))) {
    const QString rest = text.mid(words[0].size() + 1);
    return translate_text(words[0], core) + QLatin1Char(' ') + translate_text(rest, core);
  }
  return translate_text(text, core);
}

QString readable_file_size(double size) {
  const double kb = 1024, mb = kb * 1024, gb = mb * 1024;
  if (size < kb) return QString::number(size, 'f', 2) + QStringLiteral(" B");
  if (size < mb) return QString::number(size / kb, 'f', 2) + QStringLiteral(" KB");
  if (size < gb) return QString::number(size / mb, 'f', 2) + QStringLiteral(" MB");
  return QString::number(size / gb, 'f', 2) + QStringLiteral(" GB");
}

QString format_duration_to_time(std::int64_t seconds) {
  const std::int64_t h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
  auto two = [](std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return two(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

QString to_capitalized(const QString& text) {
  if (text.isEmpty()) return text;
  return text.left(1).toUpper() + text.mid(1);
}

QString non_breaking(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char(' '), QChar(0x00A0));
  return out;
}

QString display_app_name(const QString& core_name) {
  return core_name == QLatin1String("Corvella") ? QStringLiteral("Quillon") : core_name;
}

QString decode_http_response(const QByteArray& body) { return QString::fromUtf8(body); }

TextSelection update_text_preserve_selection(const TextSelection& old, const QString& text) {
  const bool range = old.start >= 0 && old.end >= 0 && old.start < old.end;
  if (!range) return {text, -1, -1};
  return {text, 0, static_cast<int>(text.size())};
}

QRgb str2color(const QString& text, int alpha) {
  std::uint64_t h = 0;
  for (QChar c : text) h = h * 31 + c.unicode();
  return (static_cast<QRgb>(alpha & 0xFF) << 24) | static_cast<QRgb>(h & 0xFF7FFF);
}

QRgb str2color2(const QString& text, const QList<QRgb>& in_use) {
  struct Named {
    const char* name;
    QRgb colour;
  };
  static const Named palette[] = {
      {"red", 0xFFF44336},    {"green", 0xFF4CAF50}, {"blue", 0xFF2196F3},   {"orange", 0xFFFF9800},
      {"purple", 0xFF9C27B0}, {"grey", 0xFF9E9E9E},  {"cyan", 0xFF00BCD4},   {"lime", 0xFFCDDC39},
      {"teal", 0xFF009688},   {"pink", 0xFFF48FB1},  {"indigo", 0xFF3F51B5}, {"brown", 0xFF795548},
  };
  const QString lower = text.toLower();
  for (const Named& n : palette)
    if (lower == QLatin1String(n.name)) return n.colour;
  if (lower == QLatin1String("yellow")) return 0xFFFFEB3B;
  std::uint64_t sum = 0;
  for (QChar c : text) sum += c.unicode();
  QRgb picked = palette[sum % 12].colour;
  if (in_use.contains(picked)) {
    for (const Named& n : palette)
      if (!in_use.contains(n.colour)) return n.colour;
  }
  return picked;
}

QString connection_text(bool encrypted, bool direct, const QString& stream_type,
                        const Translator& tr) {
  const char* base =
      direct
          ? (encrypted ? "Direct and encrypted connection" : "Direct and unencrypted connection")
          : (encrypted ? "Relayed and encrypted connection" : "Relayed and unencrypted connection");
  QString text = tr(QString::fromLatin1(base));
  const QString type = stream_type == QLatin1String("Relay") ? QStringLiteral("TCP") : stream_type;
  if (type.isEmpty()) return text;
  return text + QStringLiteral(" (") + type + QLatin1Char(')');
}

bool match_peer(const QString& search, const PeerText& p, bool note_tab) {
  if (search.isEmpty()) return true;
  for (const QString* f : {&p.id, &p.hostname, &p.username, &p.alias})
    if (f->toLower().contains(search)) return true;
  return note_tab && p.note.toLower().contains(search);
}

bool can_be_blocked_by(const QString& allow_modification, const QString& same_account_control,
                       const std::function<QString()>& common_permission,
                       const QString& access_mode) {
  if (allow_modification == QLatin1String("N")) return true;
  if (same_account_control == QLatin1String("Y")) return false;
  const QString common = common_permission();
  if (common == QLatin1String("true")) return false;
  if (common == QLatin1String("false")) return true;
  if (access_mode == QLatin1String("view")) return true;
  if (access_mode == QLatin1String("full")) return false;
  return !option2bool(option_key(keys::kAllowRemoteConfigModification), allow_modification);
}

QStringList printer_names(const QString& json, const QString& app_name, QString* error) {
  if (json.isEmpty()) return {};
  QJsonParseError pe;
  QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &pe);
  QStringList out;
  bool ok = doc.isArray();
  if (ok)
    for (const QJsonValue& v : doc.array()) {
      if (!v.isString()) {
        ok = false;
        break;
      }
      out << v.toString();
    }
  if (!ok) {
    if (error)
      *error = pe.error != QJsonParseError::NoError ? pe.errorString()
                                                    : QStringLiteral("not a list of texts");
    return {};
  }
  out.removeAll(app_name + QStringLiteral(" Printer"));
  return out;
}

MsgIcon msgbox_icon(const QString& type) {
  MsgIcon icon = MsgIcon::None;
  if (type.contains(QLatin1String("error")) || type == QLatin1String("re-input-password"))
    icon = MsgIcon::Cancel;
  if (type == QLatin1String("wait-uac") || type == QLatin1String("wait-remote-accept-nook"))
    icon = MsgIcon::Hourglass;
  else if (type.contains(QLatin1String("success")))
    icon = MsgIcon::Check;
  if (type == QLatin1String("on-uac") || type == QLatin1String("on-foreground-elevated"))
    icon = MsgIcon::Admin;
  if (type.contains(QLatin1String("info"))) icon = MsgIcon::Info;
  return icon;
}

QRgb msgbox_icon_colour(const QString& type) {
  if (type == QLatin1String("input-password") || type == QLatin1String("custom-os-password"))
    return 0xFFAD448E;
  if (type.contains(QLatin1String("success"))) return 0xFF32BEA6;
  if (type.contains(QLatin1String("error")) || type == QLatin1String("re-input-password"))
    return 0xFFE04F5F;
  return 0xFF2C8CFF;
}

MsgBoxLook msgbox_look(const QString& type, const QString& title, const QString& link,
                       bool has_reconnect, bool has_reconnect_timeout, bool port_forward) {
  MsgBoxLook look;
  look.icon = msgbox_icon(type);
  look.icon_colour = msgbox_icon_colour(type);
  if (type.contains(QLatin1String("insecure-connection"))) {
    look.insecure = true;
    look.enter_submits = look.escape_cancels = true;  // both act as Disconnect
    return look;
  }
  const bool ok = type != QLatin1String("connecting") && type != QLatin1String("success") &&
                  !type.contains(QLatin1String("nook"));
  const bool cancel =
      !(type.contains(QLatin1String("error")) || type.contains(QLatin1String("nocancel")) ||
        type == QLatin1String("restarting"));
  if (!link.isEmpty()) look.buttons.push_back(MsgButton::JumpLink);
  if (has_reconnect && title == QLatin1String("Connection Error") && has_reconnect_timeout)
    look.buttons.push_back(MsgButton::Reconnect);
  if (type.contains(QLatin1String("hasclose"))) look.buttons.push_back(MsgButton::Close);
  if (cancel) look.buttons.push_back(MsgButton::Cancel);
  if (ok) look.buttons.push_back(MsgButton::Ok);
  look.submit_closes_session = !type.contains(QLatin1String("custom")) && !port_forward;
  look.enter_submits = ok;
  look.escape_cancels = cancel;
  return look;
}

AlertBadge vqk_alert_icon(const QString& type) {
  if (type == QLatin1String("input-password") || type == QLatin1String("custom-os-password") ||
      type == QLatin1String("re-input-password"))
    return AlertBadge::Padlock;
  if (type.contains(QLatin1String("error"))) return AlertBadge::Warning;
  if (type.contains(QLatin1String("success"))) return AlertBadge::Check;
  if (type == QLatin1String("wait-uac") || type == QLatin1String("wait-remote-accept-nook"))
    return AlertBadge::Hourglass;
  if (type == QLatin1String("on-uac") || type == QLatin1String("on-foreground-elevated"))
    return AlertBadge::Shield;
  if (type.contains(QLatin1String("info"))) return AlertBadge::Info;
  return AlertBadge::None;
}

QRgb vqk_alert_colour(AlertBadge badge) {
  switch (badge) {
    case AlertBadge::Padlock:
      return 0xFFAF52DE;
    case AlertBadge::Warning:
      return 0xFFFF9500;
    case AlertBadge::Check:
      return 0xFF34C759;
    case AlertBadge::None:
      return 0;
    default:
      return 0xFF2E7CF6;
  }
}

std::vector<TextPiece> split_links(const QString& text) {
  static const QRegularExpression address(QStringLiteral("(https?://[^\\s]+)"));
  static const QRegularExpression trailing(QStringLiteral("[.,;!?]+$"));
  std::vector<TextPiece> out;
  qsizetype at = 0;
  for (auto it = address.globalMatch(text); it.hasNext();) {
    auto m = it.next();
    if (m.capturedStart() > at) out.push_back({text.mid(at, m.capturedStart() - at), false, {}});
    QString target = m.captured(0);
    target.remove(trailing);
    out.push_back({m.captured(0), true, target});
    at = m.capturedEnd();
  }
  if (at < text.size()) out.push_back({text.mid(at), false, {}});
  return out;
}

bool is_web_link(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

QString trim_id(const QString& id) {
  QString out = id;
  out.remove(QLatin1Char(' '));
  return out;
}

QString format_id(const QString& id) {
  QString rest = trim_id(id);
  QString suffix;
  if (rest.endsWith(QLatin1String("/r")) || rest.endsWith(QLatin1String("\\r"))) {
    suffix = rest.right(2);
    rest.chop(2);
  }
  bool ok = false;
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  ok = integer.match(rest).hasMatch();
  if (!ok) return id;
  if (rest.size() > 3) {
    qsizetype first = rest.size() % 3;
    if (first == 0) first = 3;
    QStringList groups{rest.left(first)};
    for (qsizetype i = first; i < rest.size(); i += 3) groups << rest.mid(i, 3);
    rest = groups.join(QLatin1Char(' '));
  }
  return rest + suffix;
}

EditValue format_id_edit(const QString& old_text, const EditValue& edited) {
  if (edited.text.isEmpty()) return {QString(), 0};
  if (edited.text == old_text) return edited;
  const QString formatted = format_id(edited.text);
  const int from_end = static_cast<int>(edited.text.size()) - edited.caret;
  return {formatted, std::clamp(static_cast<int>(formatted.size()) - from_end, 0,
                                static_cast<int>(formatted.size()))};
}

std::vector<ValidationRule> change_id_rules(const Translator& tr) {
  auto regex_rule = [&tr](const char* key, const char* pattern) {
    QRegularExpression re(QString::fromLatin1(pattern));
    return ValidationRule{tr(QString::fromLatin1(key)), [re](const QString& t) {
                            return !t.isEmpty() && re.match(t).hasMatch();
                          }};
  };
  QString length = tr(QStringLiteral("length %min% to %max%"));
  length.replace(QLatin1String("%min%"), QStringLiteral("6"))
      .replace(QLatin1String("%max%"), QStringLiteral("16"));
  return {
      regex_rule("starts with a letter", "^[a-zA-Z]"),
      {length, [](const QString& t) { return t.size() >= 6 && t.size() <= 16; }},
      regex_rule("allowed characters", "^[\\w-]*$"),
  };
}

std::vector<ValidationRule> permanent_password_rules(const Translator& tr) {
  auto any_of = [](const QString& t, auto pred) {
    for (char32_t c : t.toUcs4())
      if (pred(c)) return true;
    return false;
  };
  return {
      {tr(QStringLiteral("digit")),
       [any_of](const QString& t) {
         return any_of(t, [](char32_t c) { return c >= '0' && c <= '9'; });
       }},
      {tr(QStringLiteral("uppercase")),
       [any_of](const QString& t) {
         return any_of(t,
                       [](char32_t c) { return QChar::toUpper(c) == c && QChar::toLower(c) != c; });
       }},
      {tr(QStringLiteral("lowercase")),
       [any_of](const QString& t) {
         return any_of(t,
                       [](char32_t c) { return QChar::toLower(c) == c && QChar::toUpper(c) != c; });
       }},
      {tr(QStringLiteral("length>=8")), [](const QString& t) { return t.size() >= 8; }},
  };
}

ToastKind vqk_toast_kind_of(const QString& text) {
  const QString lower = text.toLower();
  if (lower.contains(QLatin1String("fail")) || text.contains(QString::fromUtf8("失败")) ||
      text.contains(QString::fromUtf8("错误")))
    return ToastKind::Error;
  if (lower.contains(QLatin1String("success")) || lower.contains(QLatin1String("copied")) ||
      text.contains(QString::fromUtf8("已")))
    return ToastKind::Success;
  return ToastKind::Info;
}

bool is_zh(const QString& lang, const QString& locale_name) {
  const QString pick = (lang.isEmpty() || lang == QLatin1String("default")) ? locale_name : lang;
  return pick.toLower().startsWith(QLatin1String("zh"));
}

bool vqk_ui_enabled(const QString& classic_ui_option) {
  return classic_ui_option != QLatin1String("Y");
}

bool vqk_feature_allowed(const QString& option) { return option != QLatin1String("N"); }

double password_strength(const QString& password) {
  if (password.isEmpty()) return 0;
  const QByteArray utf8 = password.toUtf8();
  const double bits = ZxcvbnMatch(utf8.constData(), nullptr, nullptr);
  return std::clamp(bits, 0.0, 60.0) / 60.0;
}

StrengthLevel strength_level(const QString& password, double s) {
  if (password.isEmpty()) return StrengthLevel::None;
  if (s < 0.33) return StrengthLevel::Weak;
  if (s < 0.67) return StrengthLevel::Medium;
  return StrengthLevel::Strong;
}

int strength_bars(const QString& password, double s) {
  if (password.isEmpty()) return 0;
  return s >= 0.67 ? 3 : s >= 0.33 ? 2 : 1;
}

AvatarSource avatar_source(const QString& avatar) {
  const QString t = avatar.trimmed();
  AvatarSource out;
  if (t.startsWith(QLatin1String("data:image/"))) {
    const qsizetype comma = t.indexOf(QLatin1Char(','));
    if (comma < 0) return out;
    // A Base64 text of n characters holds at most 3n/4 bytes: refuse before decoding.
    const QByteArray encoded = t.mid(comma + 1).toLatin1();
    if (static_cast<std::size_t>(encoded.size()) / 4 * 3 > kMaxAvatarBytes + 3) return out;
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() ||
        static_cast<std::size_t>(decoded.decoded.size()) > kMaxAvatarBytes)
      return out;
    QBuffer buffer(&decoded.decoded);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxAvatarSide || size.height() > kMaxAvatarSide)
      return out;
    out.kind = AvatarSource::Data;
    out.bytes = std::move(decoded.decoded);
    return out;
  }
  if (t.startsWith(QLatin1String("https://")) && is_web_link(t)) {
    out.kind = AvatarSource::Network;
    out.url = t;
  }
  return out;
}

QRgb lerp_colour(QRgb a, QRgb b, double t) {
  auto ch = [t](int x, int y) {
    return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255);
  };
  return qRgba(ch(qRed(a), qRed(b)), ch(qGreen(a), qGreen(b)), ch(qBlue(a), qBlue(b)),
               ch(qAlpha(a), qAlpha(b)));
}

}  // namespace ui_core
