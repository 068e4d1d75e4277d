#pragma once
// The port-forward page's rules, apart from any view: what a port field keeps of an edit,
// the rule the add row asks for, the stored rules of a peer record, and when the page says
// it is listening.
#include <QRgb>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace ui_forward {

struct PortForwardRule {
  int localPort = 0;
  QString remoteHost;
  int remotePort = 0;
  bool operator==(const PortForwardRule&) const = default;
};

// A port: 1..65535 written in decimal without leading zeros; none for anything else.
std::optional<int> port_of(const QString& text);
// What a port field keeps of an edit: the text when it is a port, else nothing at all.
QString filter_port_text(const QString& text);

// The rule the add row asks for: none while either port is not a port, or the host is
// white space only. The host is trimmed; left empty it is "localhost".
std::optional<PortForwardRule> rule_to_add(const QString& local, const QString& host, const QString& remote);

// The rules of a stored peer record (its JSON text), in stored order: "port_forwards" holds
// [local port, remote host, remote port] elements; any other element is left out. None
// when the record or its "port_forwards" cannot be read.
std::optional<std::vector<PortForwardRule>> stored_rules(const QString& record);

// "Listening ..." (the product look's pill, the classic banner) shows for an RDP page and
// for a page with rules.
bool listening_shown(bool rdp, std::size_t rules);

// The classic table: the titles, the add row, then one row per rule; rules at even
// positions are striped.
int classic_row_count(std::size_t rules);
bool classic_row_striped(int row);
QRgb classic_stripe(bool dark);
// The product look's field fill.
QRgb pf_fill(bool dark);

}  // namespace ui_forward
