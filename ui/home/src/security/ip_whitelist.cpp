#include "ui_home/ip_whitelist.hpp"

#include <arpa/inet.h>

#include <QRegularExpression>

#include <array>
#include <cstring>

namespace ui_home {

namespace {

// The separators of "[\s,;\n]+": white space (as the text is trimmed, Unicode's) and "," ";".
bool is_separator(QChar c) { return c.isSpace() || c == u',' || c == u';'; }

// The dialog's patterns, used as written.
const QRegularExpression& ipv4_pattern() {
  static const QRegularExpression re(QStringLiteral(
      R"(^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)(\/([1-9]|[1-2][0-9]|3[0-2])){0,1}$)"));
  return re;
}

const QRegularExpression& ipv6_pattern() {
  static const QRegularExpression re(QStringLiteral(
      R"(^(((?:[0-9A-Fa-f]{1,4}))*((?::[0-9A-Fa-f]{1,4}))*::((?:[0-9A-Fa-f]{1,4}))*((?::[0-9A-Fa-f]{1,4}))*|((?:[0-9A-Fa-f]{1,4}))((?::[0-9A-Fa-f]{1,4})){7})(\/([1-9]|[1-9][0-9]|1[0-1][0-9]|12[0-8])){0,1}$)"));
  return re;
}

// A prefix of one to three digits, at most `max`.
bool prefix_in_range(const char* digits, int max) {
  const std::size_t n = std::strlen(digits);
  if (n == 0 || n > 3) return false;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
    value = value * 10 + (digits[i] - '0');
  }
  return value <= max;
}

// The system's parser first: it is linear and refuses what the IPv6 pattern would
// otherwise backtrack on, and what that pattern wrongly admits ("ffffffffffffffff::").
bool passes_inet_pton(QStringView entry) {
  if (entry.isEmpty() || entry.size() > kMaxWhitelistEntry) return false;
  std::array<char, kMaxWhitelistEntry + 1> text{};
  qsizetype slash = -1;
  for (qsizetype i = 0; i < entry.size(); ++i) {
    const char16_t c = entry[i].unicode();
    // Printable ASCII only: a NUL would end the text that inet_pton reads.
    if (c <= 0x20 || c >= 0x7f) return false;
    if (c == u'/') {
      if (slash >= 0) return false;
      slash = i;
    }
    text[static_cast<std::size_t>(i)] = static_cast<char>(c);
  }
  const char* prefix = nullptr;
  if (slash >= 0) {
    text[static_cast<std::size_t>(slash)] = '\0';
    prefix = text.data() + slash + 1;
  }
  std::array<unsigned char, 16> addr{};
  if (inet_pton(AF_INET, text.data(), addr.data()) == 1) return !prefix || prefix_in_range(prefix, 32);
  if (inet_pton(AF_INET6, text.data(), addr.data()) == 1) return !prefix || prefix_in_range(prefix, 128);
  return false;
}

bool matches(const QRegularExpression& re, QStringView entry) {
  // A match-limit error is no match.
  return re.match(entry).hasMatch();
}

}  // namespace

QStringList split_ip_whitelist(QStringView text) {
  text = text.trimmed();
  QStringList out;
  if (text.isEmpty()) return out;
  qsizetype start = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    if (!is_separator(text[i])) {
      ++i;
      continue;
    }
    out.append(text.sliced(start, i - start).toString());
    while (i < text.size() && is_separator(text[i])) ++i;
    start = i;
  }
  out.append(text.sliced(start).toString());
  return out;
}

bool is_valid_whitelist_entry(QStringView entry) {
  return passes_inet_pton(entry) && (matches(ipv4_pattern(), entry) || matches(ipv6_pattern(), entry));
}

QString ip_whitelist_field_text(const QString& stored, const QString& default_whitelist) {
  if (stored == default_whitelist) return {};
  return stored.split(u',').join(u'\n');
}

std::expected<QString, QString> ip_whitelist_value(const QString& field_text, const QString& default_whitelist,
                                                   const ui_core::Translator& translate) {
  const QStringList entries = split_ip_whitelist(field_text);
  for (const QString& entry : entries)
    if (!is_valid_whitelist_entry(entry))
      return std::unexpected(translate(QStringLiteral("Invalid IP")) + u' ' + entry);
  QString value = entries.join(u',');
  if (value.trimmed().isEmpty()) value = default_whitelist;
  return value;
}

}  // namespace ui_home
