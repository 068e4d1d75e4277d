#pragma once
// The IP whitelist dialog's rules: the field text from the stored "whitelist" option,
// and what "OK" stores or refuses.
#include <QString>
#include <QList>
#include <QStringView>

#include <expected>

#include "ui_core/rules.hpp"

namespace ui_home {

inline constexpr auto kWhitelistOption = "whitelist";

// The longest address with a prefix, "ffff:…:ffff/128", has 43 characters; a longer entry
// never reaches the patterns, whose backtracking grows with the length.
inline constexpr qsizetype kMaxWhitelistEntry = 43;

// The entries of the trimmed text, split at every run of white space, "," and ";".
// Empty entries are kept: a leading or trailing separator yields one. The views point into `text`.
QList<QStringView> split_ip_whitelist(QStringView text);

// An address (IPv4 or IPv6, optionally "/prefix" in range) that the system's address
// parser and the dialog's patterns both accept.
bool is_valid_whitelist_entry(QStringView entry);

// The field's first text: empty for the client's no-list value, else one entry per line.
QString ip_whitelist_field_text(const QString& stored, const QString& default_whitelist);

// The value "OK" stores in "whitelist", or the error shown for the first invalid entry
// ("Invalid IP", a blank and the entry).
std::expected<QString, QString> ip_whitelist_value(const QString& field_text, const QString& default_whitelist,
                                                   const ui_core::Translator& translate);

}  // namespace ui_home
