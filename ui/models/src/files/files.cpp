#include "ui_models/files.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "jvq_common/base/log.hpp"
#include "jvq_common/json/reader.hpp"
#include "log_target.hpp"

namespace ui_models {

namespace {

namespace json = jvq_common::json;
using jvq_common::Result;

std::string_view listing_fault_text(json::Fault) { return "not a directory listing"; }

// A listing inside the empty-directories answer nests four deep.
constexpr json::Rules kListingRules{.max_depth = 16, .positions = false, .check_utf8 = true,
                                    .text = listing_fault_text};

Result<std::int64_t> read_integer(json::Stream& s, const char* key) {
  auto kind = s.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::Number) return jvq_common::fail(std::string("\"") + key + "\" is not an integer");
  auto n = s.read_number();
  if (!n) return std::unexpected(n.error());
  if (n->cls == json::Number::Class::Negative) return n->i;
  if (n->cls == json::Number::Class::Unsigned &&
      n->u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(n->u);
  return jvq_common::fail(std::string("\"") + key + "\" is not a 64-bit integer");
}

Result<QString> read_text(json::Stream& s, const char* key, std::string& scratch) {
  auto kind = s.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::String) return jvq_common::fail(std::string("\"") + key + "\" is not a text");
  auto v = s.read_str(scratch);
  if (!v) return std::unexpected(v.error());
  return QString::fromUtf8(v->data(), static_cast<qsizetype>(v->size()));
}

bool is_separator(QChar c, bool isWindows) { return c == QLatin1Char('/') || (isWindows && c == QLatin1Char('\\')); }

// A name that stays inside the listed directory when joined to it: one ordinary name, or
// for a job's recursive listing a relative path of ordinary names.
bool listable_name(const QString& name, bool isWindows, bool recursive) {
  qsizetype start = 0;
  for (qsizetype i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] == QChar(0)) return false;
    if (i < name.size() && !is_separator(name[i], isWindows)) continue;
    if (i < name.size() && !recursive) return false;
    const QStringView part = QStringView(name).mid(start, i - start);
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    start = i + 1;
  }
  return true;
}

Result<Entry> decode_entry(json::Stream& s) {
  if (auto r = s.begin_object(); !r) return std::unexpected(r.error());
  Entry e;
  bool has_type = false, has_time = false, has_name = false, has_size = false;
  bool first = true;
  std::string scratch, text_scratch;
  for (;;) {
    auto key = s.next_key(first, scratch);
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    const std::string_view k = **key;
    if (k == "entry_type") {
      auto v = read_integer(s, "entry_type");
      if (!v) return std::unexpected(v.error());
      // Kinds beyond an int are files.
      e.entryType = static_cast<int>(std::clamp<std::int64_t>(*v, -1, 1000));
      has_type = true;
    } else if (k == "modified_time") {
      auto v = read_integer(s, "modified_time");
      if (!v) return std::unexpected(v.error());
      e.modifiedTime = *v;
      has_time = true;
    } else if (k == "name") {
      auto v = read_text(s, "name", text_scratch);
      if (!v) return std::unexpected(v.error());
      e.name = std::move(*v);
      has_name = true;
    } else if (k == "size") {
      auto v = read_integer(s, "size");
      if (!v) return std::unexpected(v.error());
      e.size = std::max<std::int64_t>(*v, 0);
      has_size = true;
    } else if (auto r = s.skip_value(true); !r) {
      return std::unexpected(r.error());
    }
  }
  if (!has_type || !has_time || !has_name || !has_size) return jvq_common::fail("an entry lacks a key");
  e.sortKey = e.name.toLower();
  return e;
}

Result<FileDirectory> decode_listing(json::Stream& s, bool isWindows) {
  if (auto r = s.begin_object(); !r) return std::unexpected(r.error());
  FileDirectory d;
  bool has_id = false, has_path = false, has_entries = false;
  bool first = true;
  std::string scratch, text_scratch;
  std::size_t dropped = 0;
  for (;;) {
    auto key = s.next_key(first, scratch);
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    const std::string_view k = **key;
    if (k == "id") {
      auto v = read_integer(s, "id");
      if (!v) return std::unexpected(v.error());
      d.id = *v;
      has_id = true;
    } else if (k == "path") {
      auto v = read_text(s, "path", text_scratch);
      if (!v) return std::unexpected(v.error());
      d.path = std::move(*v);
      has_path = true;
    } else if (k == "entries") {
      if (auto r = s.begin_array(); !r) return std::unexpected(r.error());
      d.entries.clear();
      bool first_element = true;
      for (;;) {
        auto more = s.next_element(first_element);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto e = decode_entry(s);
        if (!e) return std::unexpected(e.error());
        // Whether the listing is a job's recursive one is known at its end: the looser
        // rule first, the strict one below.
        if (!listable_name(e->name, isWindows, true) || d.entries.size() >= kMaxListingEntries) {
          ++dropped;
          continue;
        }
        d.entries.push_back(std::move(*e));
      }
      has_entries = true;
    } else if (auto r = s.skip_value(true); !r) {
      return std::unexpected(r.error());
    }
  }
  if (!has_id || !has_path || !has_entries) return jvq_common::fail("a listing lacks a key");
  if (d.id <= 0)
    dropped += std::erase_if(d.entries, [&](const Entry& e) { return !listable_name(e.name, isWindows, false); });
  else if (isWindows)
    // Within a relative path "C:" would name a place on drive C.
    dropped += std::erase_if(d.entries, [](const Entry& e) { return e.name.contains(QLatin1Char(':')); });
  if (dropped > 0) JVQ_DEBUG(kLogTarget, "{} entries of a listing dropped", dropped);
  return d;
}

Result<std::vector<FileDirectory>> decode_listings(json::Stream& s, bool isWindows) {
  if (auto r = s.begin_array(); !r) return std::unexpected(r.error());
  std::vector<FileDirectory> out;
  bool first = true;
  for (;;) {
    auto more = s.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto d = decode_listing(s, isWindows);
    if (!d) return std::unexpected(d.error());
    out.push_back(std::move(*d));
  }
  return out;
}

Result<void> at_end(json::Stream& s) {
  if (!s.at_end()) return jvq_common::fail("text after the listing");
  return {};
}

}  // namespace

std::optional<QDateTime> Entry::lastModified() const {
  if (modifiedTime < 0 || modifiedTime > kMaxModifiedTime) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(modifiedTime * 1000);
}

QString sortByDisplay(SortBy sort) {
  switch (sort) {
    case SortBy::name:
      return QStringLiteral("Name");
    case SortBy::modified:
      return QStringLiteral("Modified");
    case SortBy::type:
      return QStringLiteral("Type");
    case SortBy::size:
      return QStringLiteral("Size");
  }
  return {};
}

Result<FileDirectory> FileDirectory::fromJson(std::string_view text, bool isWindows) {
  json::Stream s(text, kListingRules);
  auto d = decode_listing(s, isWindows);
  if (!d) return d;
  if (auto r = at_end(s); !r) return std::unexpected(r.error());
  return d;
}

Result<FileDirectory> FileDirectory::fromJson(const QString& text, bool isWindows) {
  const QByteArray utf8 = text.toUtf8();
  return fromJson(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), isWindows);
}

Result<std::vector<FileDirectory>> FileDirectory::listFromJson(const QString& text, bool isWindows) {
  const QByteArray utf8 = text.toUtf8();
  json::Stream s(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), kListingRules);
  auto out = decode_listings(s, isWindows);
  if (!out) return out;
  if (auto r = at_end(s); !r) return std::unexpected(r.error());
  return out;
}

Result<FileDirectory::EmptyDirs> FileDirectory::emptyDirsFromJson(const QString& text, bool isWindows) {
  const QByteArray utf8 = text.toUtf8();
  json::Stream s(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), kListingRules);
  if (auto r = s.begin_object(); !r) return std::unexpected(r.error());
  EmptyDirs out;
  bool has_path = false, has_dirs = false, first = true;
  std::string scratch, text_scratch;
  for (;;) {
    auto key = s.next_key(first, scratch);
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    const std::string_view k = **key;
    if (k == "path") {
      auto v = read_text(s, "path", text_scratch);
      if (!v) return std::unexpected(v.error());
      out.path = std::move(*v);
      has_path = true;
    } else if (k == "empty_dirs") {
      auto dirs = decode_listings(s, isWindows);
      if (!dirs) return std::unexpected(dirs.error());
      out.dirs = std::move(*dirs);
      has_dirs = true;
    } else if (auto r = s.skip_value(true); !r) {
      return std::unexpected(r.error());
    }
  }
  if (!has_path || !has_dirs) return jvq_common::fail("an empty-directories answer lacks a key");
  if (auto r = at_end(s); !r) return std::unexpected(r.error());
  return out;
}

void FileDirectory::format(bool isWindows, std::optional<SortBy> sort) {
  const PathContext& ctx = PathUtil::context(isWindows);
  for (Entry& e : entries) e.path = ctx.join(path, e.name);
  if (sort) entries = sortList(std::move(entries), *sort, true);
}

void FileDirectory::changeSortStyle(SortBy sort, bool ascending) {
  entries = sortList(std::move(entries), sort, ascending);
}

void FileDirectory::clear() {
  entries.clear();
  id = 0;
  path.clear();
}

namespace {

QStringView extension(const QString& lowered) {
  const qsizetype dot = lowered.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QStringView(lowered) : QStringView(lowered).mid(dot + 1);
}

}  // namespace

std::vector<Entry> sortList(std::vector<Entry> entries, SortBy sort, bool ascending) {
  if (sort == SortBy::modified) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modifiedTime > b.modifiedTime; });
    if (!ascending) std::reverse(entries.begin(), entries.end());
    return entries;
  }
  auto by_key = [](const Entry& a, const Entry& b) { return a.sortKey < b.sortKey; };
  const auto files_begin = std::stable_partition(entries.begin(), entries.end(),
                                                 [](const Entry& e) { return e.entryType <= kDriveEntryType; });
  std::stable_sort(entries.begin(), files_begin, by_key);
  switch (sort) {
    case SortBy::name:
      std::stable_sort(files_begin, entries.end(), by_key);
      break;
    case SortBy::type:
      std::stable_sort(files_begin, entries.end(),
                       [](const Entry& a, const Entry& b) { return extension(a.sortKey) < extension(b.sortKey); });
      break;
    case SortBy::size:
      std::stable_sort(files_begin, entries.end(), [](const Entry& a, const Entry& b) { return a.size > b.size; });
      break;
    case SortBy::modified:
      break;
  }
  if (!ascending) {
    std::reverse(entries.begin(), files_begin);
    std::reverse(files_begin, entries.end());
  }
  return entries;
}

bool SelectedItems::contains(const Entry& e) const {
  return std::find(items_.begin(), items_.end(), e) != items_.end();
}

void SelectedItems::add(const Entry& e) {
  if (e.isDrive() || contains(e)) return;
  items_.push_back(e);
  emit changed();
}

void SelectedItems::remove(const Entry& e) {
  auto it = std::find(items_.begin(), items_.end(), e);
  if (it == items_.end()) return;
  items_.erase(it);
  emit changed();
}

void SelectedItems::clear() {
  if (items_.empty()) return;
  items_.clear();
  emit changed();
}

void SelectedItems::selectAll(std::vector<Entry> entries) {
  items_ = std::move(entries);
  emit changed();
}

bool SelectedItems::valid() const {
  return std::any_of(items_.begin(), items_.end(), [](const Entry& e) { return !e.isDrive(); });
}

void SelectedItems::reconcile(const std::vector<Entry>& entries) {
  if (items_.empty()) return;
  std::unordered_map<QString, const Entry*> by_path;
  by_path.reserve(entries.size());
  for (const Entry& e : entries) by_path.emplace(e.path, &e);
  std::vector<Entry> kept;
  for (const Entry& selected : items_) {
    auto it = by_path.find(selected.path);
    if (it != by_path.end() && it->second->entryType == selected.entryType) kept.push_back(*it->second);
  }
  const bool same = kept == items_;
  items_ = std::move(kept);
  if (!same) emit changed();
}

// Path rules.

PathContext::Parsed PathContext::parse(const QString& path) const {
  Parsed p;
  const qsizetype root = rootLength(path);
  p.root = path.left(root);
  qsizetype start = root;
  for (qsizetype i = root; i <= path.size(); ++i) {
    if (i == path.size() || isSeparator(path[i])) {
      if (i > start) p.parts.push_back(path.mid(start, i - start));
      start = i + 1;
    }
  }
  return p;
}

QString PathContext::join(const QString& a, const QString& b) const {
  if (b.isEmpty()) return a;
  if (a.isEmpty()) return b;
  if (isRootRelative(b)) {
    // Keeps the drive (or share) of `a` and replaces everything after it.
    const qsizetype root = rootLength(a);
    QString drive = a.left(root);
    while (!drive.isEmpty() && isSeparator(drive.back())) drive.chop(1);
    return drive + b;
  }
  if (isAbsolute(b)) return b;
  if (isSeparator(a.back())) return a + b;
  return a + separator() + b;
}

QStringList PathContext::split(const QString& path) const {
  Parsed p = parse(path);
  QStringList out;
  if (!p.root.isEmpty()) out.push_back(p.root);
  out.append(p.parts);
  return out;
}

QString PathContext::dirname(const QString& path) const {
  Parsed p = parse(path);
  if (p.parts.size() <= 1) return p.root.isEmpty() ? QStringLiteral(".") : p.root;
  p.parts.removeLast();
  QString out = p.root;
  for (qsizetype i = 0; i < p.parts.size(); ++i) {
    if (i > 0 || (!out.isEmpty() && !isSeparator(out.back()))) out += separator();
    out += p.parts[i];
  }
  return out;
}

std::optional<QStringList> PathContext::partsBelow(const QString& path, const QString& from) const {
  auto normal = [this](const QString& s) {
    Parsed p = parse(s);
    QStringList parts;
    for (const QString& part : p.parts) {
      if (part == QLatin1String(".")) continue;
      if (part == QLatin1String("..") && !parts.isEmpty() && parts.back() != QLatin1String("..")) {
        parts.removeLast();
        continue;
      }
      if (part == QLatin1String("..") && !p.root.isEmpty()) continue;
      parts.push_back(part);
    }
    p.parts = parts;
    for (QChar& c : p.root)
      if (isSeparator(c)) c = separator();
    return p;
  };
  const Qt::CaseSensitivity cs = caseInsensitive() ? Qt::CaseInsensitive : Qt::CaseSensitive;
  const Parsed p = normal(path), f = normal(from);
  if (p.root.compare(f.root, cs) != 0 || p.parts.size() < f.parts.size()) return std::nullopt;
  for (qsizetype i = 0; i < f.parts.size(); ++i)
    if (p.parts[i].compare(f.parts[i], cs) != 0) return std::nullopt;
  return p.parts.mid(f.parts.size());
}

bool PathContext::isSingleName(const QString& name) const {
  return name != QLatin1String(".") && name != QLatin1String("..") && rootLength(name) == 0 && validName(name);
}

namespace {

class PosixContext final : public PathContext {
 public:
  QChar separator() const override { return QLatin1Char('/'); }
  bool isSeparator(QChar c) const override { return c == QLatin1Char('/'); }
  qsizetype rootLength(const QString& path) const override {
    return !path.isEmpty() && path[0] == QLatin1Char('/') ? 1 : 0;
  }
  bool isRootRelative(const QString&) const override { return false; }
  bool caseInsensitive() const override { return false; }
  bool validName(const QString& name) const override {
    if (name.isEmpty()) return false;
    for (QChar c : name)
      if (c == QLatin1Char('/') || c == QChar(0)) return false;
    return true;
  }
};

class WindowsContext final : public PathContext {
 public:
  QChar separator() const override { return QLatin1Char('\\'); }
  bool isSeparator(QChar c) const override { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }
  qsizetype rootLength(const QString& path) const override {
    if (path.isEmpty()) return 0;
    if (path[0] == QLatin1Char('/')) return 1;
    if (path[0] == QLatin1Char('\\')) {
      if (path.size() < 2 || path[1] != QLatin1Char('\\')) return 1;
      // A share: "\\server\share" is the root.
      qsizetype i = path.indexOf(QLatin1Char('\\'), 2);
      if (i > 0) {
        i = path.indexOf(QLatin1Char('\\'), i + 1);
        if (i > 0) return i;
      }
      return path.size();
    }
    if (path.size() < 3) return 0;
    const char16_t letter = path[0].unicode();
    const bool alpha = (letter >= u'a' && letter <= u'z') || (letter >= u'A' && letter <= u'Z');
    if (!alpha || path[1] != QLatin1Char(':') || !isSeparator(path[2])) return 0;
    return 3;
  }
  bool isRootRelative(const QString& path) const override { return rootLength(path) == 1; }
  bool caseInsensitive() const override { return true; }
  bool validName(const QString& name) const override {
    if (name.isEmpty()) return false;
    static const QString kForbidden = QStringLiteral("<>:\"/\\|?*");
    for (QChar c : name)
      if (kForbidden.contains(c)) return false;
    return true;
  }
};

}  // namespace

const PathContext& PathUtil::posixContext() {
  static const PosixContext ctx;
  return ctx;
}

const PathContext& PathUtil::windowsContext() {
  static const WindowsContext ctx;
  return ctx;
}

std::optional<QString> PathUtil::getOtherSidePath(const QString& thisDir, const QString& path, bool thisIsWindows,
                                                  const QString& otherDir, bool otherIsWindows) {
  const std::optional<QStringList> parts = context(thisIsWindows).partsBelow(path, thisDir);
  if (!parts) return std::nullopt;
  const PathContext& other = context(otherIsWindows);
  QString out = otherDir;
  for (const QString& part : *parts) {
    if (!other.isSingleName(part)) return std::nullopt;
    out = other.join(out, part);
  }
  return out;
}

}  // namespace ui_models
