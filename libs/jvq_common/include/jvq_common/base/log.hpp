#pragma once
// Process-wide log facade. Every log call of the program and its libraries goes
// through here; the installed sink (the file logger, or a test sink) decides where
// records end up. With no sink installed, records are discarded.
#include <fmt/format.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace jvq_common::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Record {
  Level level;
  std::string_view target;  // module path, e.g. "jvq_common::proxy"
  const char* file;         // may be null
  unsigned line;            // 0 when unknown
  std::string_view message;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Cheap pre-check so disabled records are never formatted.
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void write(const Record& record) = 0;
  // Pushes buffered records to their destination; called before the process ends itself.
  virtual void flush() {}
  // The same from a signal handler of a process that is being ended: only what is safe
  // there (no allocation, locks only tried). The sink writes nothing after it.
  virtual void flush_before_end() noexcept {}
};

// Installs the process sink; returns false (and changes nothing) when one is installed
// already, unless `replace` is set (tests only).
bool install_sink(std::shared_ptr<Sink> sink, bool replace = false);
std::shared_ptr<Sink> current_sink();

bool enabled(Level level, std::string_view target);
// Flushes the installed sink, if any.
void flush();
// flush_before_end of the installed sink, if any; for signal handlers.
void flush_before_end() noexcept;
void write(Level level, std::string_view target, const char* file, unsigned line,
           std::string_view message);

// Secrets that must never reach a log file (passwords, keys): the file logger writes
// "<redacted>" wherever one appears in a line. Values shorter than kMinRedactedLength
// bytes or made of digits only (PINs, numeric one-time passwords) are not registered:
// they would match ordinary text, and the code never formats them into log lines.
inline constexpr std::size_t kMinRedactedLength = 8;
void add_redaction(std::string value);
// Forgets a registered value (one that no longer matters, such as a replaced password)
// and wipes the stored copy.
void remove_redaction(std::string_view value);
// A secret that replaced another: the old one is forgotten, the new one registered.
void replace_redaction(std::string_view old_value, std::string new_value);
// For tests only: forgets every registered value.
void reset_redactions_for_tests();
// `text` with every registered value replaced.
std::string redact(std::string_view text);

// Sink that keeps the last records in memory, for tests.
class MemorySink : public Sink {
 public:
  struct Entry {
    Level level;
    std::string target;
    std::string message;
  };
  explicit MemorySink(Level max = Level::Trace) : max_(max) {}
  bool enabled(Level level, std::string_view) const override { return level <= max_; }
  void write(const Record& r) override;
  std::vector<Entry> entries() const;
  bool contains(std::string_view needle) const;
  void clear();

 private:
  Level max_;
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace jvq_common::log

#define JVQ_LOG_AT(lvl, target, ...)                                                             \
  do {                                                                                           \
    if (::jvq_common::log::enabled((lvl), (target))) {                                           \
      ::jvq_common::log::write((lvl), (target), __FILE__, __LINE__, ::fmt::format(__VA_ARGS__)); \
    }                                                                                            \
  } while (0)

#define JVQ_ERROR(target, ...) JVQ_LOG_AT(::jvq_common::log::Level::Error, target, __VA_ARGS__)
#define JVQ_WARN(target, ...) JVQ_LOG_AT(::jvq_common::log::Level::Warn, target, __VA_ARGS__)
#define JVQ_INFO(target, ...) JVQ_LOG_AT(::jvq_common::log::Level::Info, target, __VA_ARGS__)
#define JVQ_DEBUG(target, ...) JVQ_LOG_AT(::jvq_common::log::Level::Debug, target, __VA_ARGS__)
#define JVQ_TRACE(target, ...) JVQ_LOG_AT(::jvq_common::log::Level::Trace, target, __VA_ARGS__)
