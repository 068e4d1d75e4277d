#pragma once
// The UI's rules as plain functions over values: option truth, texts, colours, message
// box looks, link splitting, ID grouping, validation and toast kinds. Screens and models
// call these; none of them touches the bridge, so each is tested by a table.
#include <QList>
#include <QMarginsF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ui_core {

// The build is the macOS desktop build, here too: code behind the other flags is not part
// of this system.
inline constexpr bool isMacOS = true, isDesktop = true;
inline constexpr bool isWindows = false, isLinux = false, isMobile = false, isAndroid = false,
                      isIOS = false, isWeb = false, isWebDesktop = false;

// Window constants of the macOS build.
inline constexpr double kNewWindowOffset = 30.0;
inline const QMarginsF kDragToResizeAreaPadding{0, 0, 0, 0};
inline QSizeF getIncomingOnlySettingsSize() { return {768, 600}; }

// The UI's languages, in the order they are offered ("kz" and "vn" are written so).
const QStringList& supportedLocales();

// The core's translation of one key.
using Translator = std::function<QString(const QString&)>;

// Option truth: "enable-" keys are on unless "N"; "allow-" keys and three named ones only
// when "Y"; every other key is on unless "N".
bool option2bool(const QString& key, const QString& value);
// What to store for a flag; an ordinary build stores the empty text (the default) where a
// custom client stores "Y" or "N".
QString bool2option(const QString& key, bool flag, bool custom_client);

// Values that are empty in an ordinary build and explicit in a custom client.
struct CustomDefaults {
  QString yes, no, lang, theme, whitelist, approve_mode, access_mode;
  static CustomDefaults of(bool custom_client);
};

// "Failed to ...: reason" is translated piece by piece; anything else whole.
QString translate_text(const QString& text, const Translator& core);
// The message-box rule: "Failed" texts by pieces, a leading "_tip" key apart from the rest.
QString translate_message(const QString& text, const Translator& core);

QString readable_file_size(double bytes);
QString format_duration_to_time(std::int64_t seconds);
QString to_capitalized(const QString& text);
QString non_breaking(const QString& text);
QString display_app_name(const QString& core_name);
// A response body as text: malformed UTF-8 becomes replacement characters.
QString decode_http_response(const QByteArray& body);

// A text field's value: its text and selection (-1, -1: none).
struct TextSelection {
  QString text;
  int start = -1, end = -1;
};
// New text in a field: only a selection of a whole (non-empty) range survives, as the
// selection of the whole new text.
TextSelection update_text_preserve_selection(const TextSelection& old, const QString& text);

QRgb str2color(const QString& text, int alpha = 255);
QRgb str2color2(const QString& text, const QList<QRgb>& in_use = {});

QString connection_text(bool encrypted, bool direct, const QString& stream_type,
                        const Translator& tr);

struct PeerText {
  QString id, hostname, username, alias, note;
};
// `note_tab`: the address-book and group tabs also search the note.
bool match_peer(const QString& search, const PeerText& peer, bool note_tab);

// Whether a remote controller may block local input, from the options as read; `common`
// is asked only when the first two options do not decide.
bool can_be_blocked_by(const QString& allow_modification, const QString& same_account_control,
                       const std::function<QString()>& common_permission,
                       const QString& access_mode);

// Printer names without the app's own printer; empty on an empty or undecodable answer
// (`error` gets the reason).
QStringList printer_names(const QString& json, const QString& app_name, QString* error = nullptr);

// --- message boxes ---
enum class MsgIcon { None, Cancel, Hourglass, Check, Admin, Info };
enum class MsgButton { JumpLink, Reconnect, Close, Cancel, Ok };

struct MsgBoxLook {
  bool insecure = false;           // the insecure-connection box instead of the ordinary one
  std::vector<MsgButton> buttons;  // first to last
  MsgIcon icon = MsgIcon::None;
  QRgb icon_colour = 0;
  bool submit_closes_session = true;  // OK without onSubmit closes the connection
  bool enter_submits = false, escape_cancels = false;
};
// `port_forward`: this window is a port-forward window.
MsgBoxLook msgbox_look(const QString& type, const QString& title, const QString& link,
                       bool has_reconnect, bool has_reconnect_timeout, bool port_forward = false);
MsgIcon msgbox_icon(const QString& type);
QRgb msgbox_icon_colour(const QString& type);

// The product look's badge for a message-box type.
enum class AlertBadge { None, Padlock, Warning, Check, Hourglass, Shield, Info };
AlertBadge vqk_alert_icon(const QString& type);
QRgb vqk_alert_colour(AlertBadge badge);

// --- links ---
struct TextPiece {
  QString text;
  bool link = false;
  QString target;  // a link's address without trailing ".,;!?"
};
std::vector<TextPiece> split_links(const QString& text);
// Only http or https with a host opens; "begins with http" is not enough.
bool is_web_link(const QString& address);

// --- IDs ---
QString trim_id(const QString& id);
QString format_id(const QString& id);
struct EditValue {
  QString text;
  int caret = -1;
};
// The ID field's formatter: groups the new text, keeping the caret's distance from the end.
EditValue format_id_edit(const QString& old_text, const EditValue& edited);

// --- validation ---
struct ValidationRule {
  QString name;  // already translated
  std::function<bool(const QString&)> test;
};
std::vector<ValidationRule> change_id_rules(const Translator& tr);
std::vector<ValidationRule> permanent_password_rules(const Translator& tr);

// --- product look ---
enum class ToastKind { Info, Success, Warning, Error };
ToastKind vqk_toast_kind_of(const QString& text);
// `lang` empty or "default" means the platform locale.
bool is_zh(const QString& lang, const QString& locale_name);
bool vqk_ui_enabled(const QString& classic_ui_option);
// A feature switch of the product look: allowed unless its local option is exactly "N".
bool vqk_feature_allowed(const QString& option);

// Password strength from 0 to 1 (entropy bits over 60, capped).
double password_strength(const QString& password);
enum class StrengthLevel { None, Weak, Medium, Strong };
StrengthLevel strength_level(const QString& password, double s);
// Number of coloured bars (0 to 3).
int strength_bars(const QString& password, double s);

// Avatars: a data: image (at most kMaxAvatarBytes decoded), an https address, or none.
inline constexpr std::size_t kMaxAvatarBytes = 1u << 20;
inline constexpr int kMaxAvatarSide = 1024;
struct AvatarSource {
  enum Kind { Fallback, Data, Network } kind = Fallback;
  QByteArray bytes;  // Data
  QString url;       // Network
};
AvatarSource avatar_source(const QString& avatar);

// Linear interpolation of ARGB colours, channel by channel.
QRgb lerp_colour(QRgb a, QRgb b, double t);

}  // namespace ui_core
