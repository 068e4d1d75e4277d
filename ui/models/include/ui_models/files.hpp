#pragma once
// The directory listings of the file-transfer window: one entry, one listing and its sort,
// the per-side settings a listing is read with, the selection of a pane, and the path
// rules of both sides (a Windows peer's paths are never guessed by the local system's).
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace ui_models {

// Kinds below this are directories, this one a drive (a Windows root), above it files.
inline constexpr int kDriveEntryType = 3;
// A listing keeps at most this many entries; the rest of a larger answer is dropped.
inline constexpr std::size_t kMaxListingEntries = 100'000;
// Modified times past the year 9999 are not shown.
inline constexpr std::int64_t kMaxModifiedTime = 253'402'300'799;

struct Entry {
  int entryType = 4;
  std::int64_t modifiedTime = 0;
  QString name;
  // The full path: the listing's path joined with the name by `FileDirectory::format`.
  QString path;
  std::int64_t size = 0;
  // The lower-cased name, made once at decode for the sorts and the type-ahead.
  QString sortKey;

  bool isDirectory() const { return entryType < kDriveEntryType; }
  bool isDrive() const { return entryType == kDriveEntryType; }
  bool isFile() const { return entryType > kDriveEntryType; }
  // The local time of `modifiedTime`; none outside 0 .. year 9999.
  std::optional<QDateTime> lastModified() const;
  bool operator==(const Entry&) const = default;
};

enum class SortBy { name, modified, type, size };
// "Name", "Modified", "Type", "Size".
QString sortByDisplay(SortBy sort);

struct FileDirectory {
  std::vector<Entry> entries;
  std::int64_t id = 0;
  QString path;

  // Decodes {"id", "path", "entries": [{"entry_type", "modified_time", "name", "size"}]};
  // every key required with its kind (integers up to 64 bits). Entries whose names would
  // step out of the listed directory ("", ".", "..", a "/" or NUL, a "\" on a Windows
  // side) are dropped, negative sizes read as 0, and at most kMaxListingEntries are kept.
  // A job's recursive listing (id above 0) names its files by relative paths, each part
  // held to the same rule.
  static jvq_common::Result<FileDirectory> fromJson(std::string_view text, bool isWindows);
  static jvq_common::Result<FileDirectory> fromJson(const QString& text, bool isWindows);
  // A JSON array of listings, in array order.
  static jvq_common::Result<std::vector<FileDirectory>> listFromJson(const QString& text, bool isWindows);

  // The answer of an empty-directories read: {"path": text, "empty_dirs": [listings]}.
  struct EmptyDirs;
  static jvq_common::Result<EmptyDirs> emptyDirsFromJson(const QString& text, bool isWindows);

  // Every entry's path from the listing's path and its name, then sorted ascending.
  void format(bool isWindows, std::optional<SortBy> sort = std::nullopt);
  void changeSortStyle(SortBy sort, bool ascending = true);
  void clear();
};

struct FileDirectory::EmptyDirs {
  QString path;
  std::vector<FileDirectory> dirs;
};

// The entries in the order of `sort`: directories and drives before files, except under
// `modified` (newest first, all mixed); descending reverses each part.
std::vector<Entry> sortList(std::vector<Entry> entries, SortBy sort, bool ascending);

struct DirectoryOptions {
  QString home;
  bool showHidden = false;
  bool isWindows = false;
  void clear() { *this = DirectoryOptions{}; }
  bool operator==(const DirectoryOptions&) const = default;
};

// One side's current listing and options as the other side reads them.
struct DirectoryData {
  DirectoryOptions options;
  std::shared_ptr<const FileDirectory> directory;
};

// The selection of one pane, in selection order.
class SelectedItems : public QObject {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY changed)
 public:
  explicit SelectedItems(bool isLocal) : isLocal(isLocal) {}
  const bool isLocal;
  const std::vector<Entry>& items() const { return items_; }
  int count() const { return static_cast<int>(items_.size()); }
  bool contains(const Entry& e) const;
  // A drive is never selected, and an entry only once.
  void add(const Entry& e);
  void remove(const Entry& e);
  void clear();
  // The given entries as they are, drives included.
  void selectAll(std::vector<Entry> entries);
  // Not empty and holding something other than drives.
  bool valid() const;
  // Keeps the selected entries still listed (same path, same kind) as the new listing has
  // them; drops the rest.
  void reconcile(const std::vector<Entry>& entries);

 signals:
  void changed();

 private:
  std::vector<Entry> items_;
};

// The path rules of a side: POSIX ("/") or Windows ("\", "/" read as one too, drive and
// share roots). Pure text work, never the local file system.
class PathContext {
 public:
  virtual ~PathContext() = default;
  virtual QChar separator() const = 0;
  virtual bool isSeparator(QChar c) const = 0;
  // Length of the root at the start of `path` ("/", "C:\", "\\server\share", "\"); 0 for
  // a relative path.
  virtual qsizetype rootLength(const QString& path) const = 0;
  // A root that names no drive ("\" on Windows): keeps the drive of the path it joins.
  virtual bool isRootRelative(const QString& path) const = 0;
  virtual bool caseInsensitive() const = 0;
  virtual bool validName(const QString& name) const = 0;

  bool isAbsolute(const QString& path) const { return rootLength(path) > 0; }
  QString join(const QString& a, const QString& b) const;
  QStringList split(const QString& path) const;
  QString dirname(const QString& path) const;
  // The parts of `path` below `from` (both made lexically normal); none when it is not
  // beneath it.
  std::optional<QStringList> partsBelow(const QString& path, const QString& from) const;
  // A name that joins as one step down: not empty, ".", "..", rooted or holding a separator.
  bool isSingleName(const QString& name) const;

 private:
  struct Parsed {
    QString root;
    QStringList parts;
  };
  Parsed parse(const QString& path) const;
};

class PathUtil {
 public:
  static const PathContext& posixContext();
  static const PathContext& windowsContext();
  static const PathContext& context(bool isWindows) { return isWindows ? windowsContext() : posixContext(); }

  static QString join(const QString& a, const QString& b, bool isWindows) { return context(isWindows).join(a, b); }
  static QStringList split(const QString& path, bool isWindows) { return context(isWindows).split(path); }
  static QString dirname(const QString& path, bool isWindows) { return context(isWindows).dirname(path); }
  static bool validName(const QString& name, bool isWindows) { return context(isWindows).validName(name); }
  // `path` (below `thisDir`) rebuilt part by part under `otherDir` by the other side's
  // rules; none when it is not below `thisDir` or a part is no single name there.
  static std::optional<QString> getOtherSidePath(const QString& thisDir, const QString& path,
                                                 bool thisIsWindows, const QString& otherDir,
                                                 bool otherIsWindows);
};

}  // namespace ui_models
