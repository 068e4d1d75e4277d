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
enum class Family { None, V4, V6 };

Family parsed_family(QStringView entry) {
  if (entry.isEmpty() || entry.size() > kMaxWhitelistEntry) return Family::None;
  std::array<char, kMaxWhitelistEntry + 1> text{};
  qsizetype slash = -1;
  for (qsizetype i = 0; i < entry.size(); ++i) {
    const char16_t c = entry[i].unicode();
    // Printable ASCII only: a NUL would end the text that inet_pton reads.
    if (c <= 0x20 || c >= 0x7f) return Family::None;
    if (c == u'/') {
      if (slash >= 0) return Family::None;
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
  if (inet_pton(AF_INET, text.data(), addr.data()) == 1)
    return !prefix || prefix_in_range(prefix, 32) ? Family::V4 : Family::None;
  if (inet_pton(AF_INET6, text.data(), addr.data()) == 1)
    return !prefix || prefix_in_range(prefix, 128) ? Family::V6 : Family::None;
  return Family::None;
}

bool matches(const QRegularExpression& re, QStringView entry) {
  // A match-limit error is no match. The entry is printable ASCII by now.
  return re.match(entry, 0, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption)
      .hasMatch();
}

}  // namespace

QList<QStringView> split_ip_whitelist(QStringView text) {
  text = text.trimmed();
  QList<QStringView> out;
  if (text.isEmpty()) return out;
  qsizetype start = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    if (!is_separator(text[i])) {
      ++i;
      continue;
    }
    out.append(text.sliced(start, i - start));
    while (i < text.size() && is_separator(text[i])) ++i;
    start = i;
  }
  out.append(text.sliced(start));
  return out;
}

bool is_valid_whitelist_entry(QStringView entry) {
  // An address without ":" can only match the IPv4 pattern, one with it only the IPv6 one.
  switch (parsed_family(entry)) {
    case Family::V4: return matches(ipv4_pattern(), entry);
    case Family::V6: return matches(ipv6_pattern(), entry);
    case Family::None: return false;
  }
  return false;
}

QString ip_whitelist_field_text(const QString& stored, const QString& default_whitelist) {
  if (stored == default_whitelist) return {};
  return stored.split(u',').join(u'\n');
}

std::expected<QString, QString> ip_whitelist_value(const QString& field_text, const QString& default_whitelist,
                                                   const ui_core::Translator& translate) {
  const QList<QStringView> entries = split_ip_whitelist(field_text);
  QString value;
  value.reserve(field_text.size());
  for (QStringView entry : entries) {
    if (!is_valid_whitelist_entry(entry))
      return std::unexpected(translate(QStringLiteral("Invalid IP")) + u' ' + entry.toString());
    if (!value.isEmpty()) value += u',';
    value += entry;
  }
  if (value.trimmed().isEmpty()) value = default_whitelist;
  return value;
}

}  // namespace ui_home
