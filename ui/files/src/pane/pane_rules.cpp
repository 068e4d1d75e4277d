#include "ui_files/pane_rules.hpp"

#include <algorithm>

#include "ui_core/rules.hpp"

namespace ui_files {

namespace {

QString lower_name(const Entry& e) { return e.sortKey.isEmpty() ? e.name.toLower() : e.sortKey; }

std::optional<std::size_t> first_match(const std::vector<Entry>& listing, const QString& text, std::size_t from) {
  for (std::size_t i = from; i < listing.size(); ++i)
    if (lower_name(listing[i]).startsWith(text)) return i;
  return std::nullopt;
}

std::optional<std::size_t> position(const std::vector<Entry>& list, const Entry& e) {
  auto it = std::find(list.begin(), list.end(), e);
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

}  // namespace

std::vector<Entry> shown_entries(const std::vector<Entry>& listing, const QString& filter) {
  if (filter.isEmpty()) return listing;
  std::vector<Entry> out;
  for (const Entry& e : listing)
    if (e.name.contains(filter, Qt::CaseSensitive)) out.push_back(e);
  return out;
}

void select_on_click(SelectedItems& selection, const std::vector<Entry>& shown, const Entry& entry,
                     Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::ControlModifier) {
    if (selection.contains(entry))
      selection.remove(entry);
    else
      selection.add(entry);
    return;
  }
  if (modifiers & Qt::ShiftModifier) {
    std::vector<std::size_t> at;
    for (const Entry& s : selection.items())
      if (auto p = position(shown, s)) at.push_back(*p);
    if (auto p = position(shown, entry)) at.push_back(*p);
    selection.clear();
    if (at.empty()) return;
    const auto [lo, hi] = std::minmax_element(at.begin(), at.end());
    for (std::size_t i = *lo; i <= *hi; ++i) selection.add(shown[i]);
    return;
  }
  selection.clear();
  selection.add(entry);
}

std::pair<SortBy, bool> sort_after_header_click(SortBy current, bool ascending, SortBy clicked) {
  return {clicked, clicked == current ? !ascending : true};
}

std::optional<std::size_t> type_ahead_search(const std::vector<Entry>& listing, SelectedItems& selection,
                                             const QString& text) {
  selection.clear();
  return first_match(listing, text, 0);
}

std::optional<std::size_t> type_ahead_next(const std::vector<Entry>& listing, SelectedItems& selection,
                                           const QString& text) {
  std::size_t start = 0;
  if (!selection.items().empty()) {
    const auto i = position(listing, selection.items().front());
    if (!i) return std::nullopt;
    start = *i + 1;
  }
  auto found = first_match(listing, text, start);
  if (!found) found = first_match(listing, text, 0);
  if (!found) selection.clear();
  return found;
}

double jump_offset(std::size_t index, double max_offset) {
  return std::clamp(static_cast<double>(index) * kRowHeight, 0.0, std::max(0.0, max_offset));
}

void ColumnWidths::layout(double windowWidth) {
  if (!lastWindowWidth) {
    lastWindowWidth = windowWidth;
    name = modified = size = windowWidth * 0.115;
    minimum = windowWidth * 0.115 / 3;
    return;
  }
  if (windowWidth == *lastWindowWidth || !(*lastWindowWidth > 0)) return;
  const double r = windowWidth / *lastWindowWidth;
  lastWindowWidth = windowWidth;
  minimum *= r;
  name *= r;
  modified *= r;
  size *= r;
}

bool ColumnWidths::drag(Divider divider, double dx) {
  double& left = divider == Divider::nameModified ? name : modified;
  double& right = divider == Divider::nameModified ? modified : size;
  if (left + dx <= minimum || right - dx <= minimum) return false;
  left = std::max(left + dx, minimum);
  right = std::max(right - dx, minimum);
  return true;
}

QString row_name(const Entry& e) {
  QString n = e.name;
  n.replace(QLatin1Char(' '), QChar(0x00A0));
  return n;
}

QString row_modified(const Entry& e) {
  if (e.isDrive()) return QStringLiteral(" ");
  const auto t = e.lastModified();
  if (!t) return {};
  return t->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("   ");
}

QString row_size(const Entry& e) {
  if (!e.isFile()) return {};
  return ui_core::readable_file_size(static_cast<double>(e.size));
}

std::vector<Crumb> crumb_items(const QString& path, bool isWindows, const QString& thisPc) {
  if (isWindows && path == QLatin1String("/")) return {Crumb{thisPc, QStringLiteral("/"), true, true}};
  const QStringList parts = ui_models::PathUtil::split(path, isWindows);
  std::vector<Crumb> out;
  QString upTo;
  for (qsizetype k = 0; k < parts.size(); ++k) {
    upTo = ui_models::PathUtil::join(upTo, parts[k], isWindows);
    out.push_back(Crumb{parts[k], upTo, k == parts.size() - 1, false});
  }
  return out;
}

}  // namespace ui_files
