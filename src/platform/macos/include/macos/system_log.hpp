#pragma once
// The system log that the native functions write to (outside the program's logger).
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace macos {

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void log(std::string_view message) = 0;
};

// Writes "<program>[<pid>] <message>" lines to standard error.
class StderrSystemLog final : public SystemLog {
 public:
  void log(std::string_view message) override;
};

class RecordingSystemLog final : public SystemLog {
 public:
  void log(std::string_view message) override;
  std::vector<std::string> lines() const;
  bool contains(std::string_view line) const;
  std::size_t count(std::string_view line) const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace macos
