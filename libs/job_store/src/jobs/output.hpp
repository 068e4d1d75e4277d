#pragma once
// Output capture of a running command: each chunk read from a pipe goes to the raw
// output file (capped) and, decoded to text, to the job's event log and retained events.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "job_store/job_store.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace job_store::detail {

// The read end of one of the command's output pipes, owned by its copier task on the
// job's strand.
struct OutputCopier {
  template <class Executor>
  OutputCopier(const Executor& ex, int fd, std::string name, std::filesystem::path raw_path)
      : pipe(ex, fd), stream(std::move(name)), raw(std::move(raw_path)) {}

  // On the job's strand. The copier ends at its next step and then closes the pipe; it
  // never closes a descriptor that blocking work may still be reading.
  void request_stop() {
    stop = true;
    boost::system::error_code ignored;
    pipe.cancel(ignored);
  }

  boost::asio::posix::stream_descriptor pipe;
  const std::string stream;  // "stdout" or "stderr"
  std::atomic<bool> stop{false};
  jvq_common::fs::AppendFile raw;  // <id>.<stream>, used by one piece of blocking work at a time
};

// Copies one stream of the command until its end (or a stop request); closes the pipe
// when it ends. While the pipe has data, one piece of blocking work reads and stores
// several chunks in a row, so a busy pipe does not cost a task switch per chunk.
boost::asio::awaitable<Result<void>> pump_job_output(jvq_common::Runtime& rt,
                                                     std::shared_ptr<OutputCopier> copier,
                                                     std::shared_ptr<JobStore> store,
                                                     std::shared_ptr<JobEntry> entry);

// Blocking. Numbers the text as the job's next event, logs it when the log has room and
// retains it; nothing for empty text.
[[nodiscard]] Result<void> append_job_event(JobStore& store, JobEntry& entry,
                                            std::string_view stream, std::string text);
// The same for several texts in a row (taken from `texts`), their log lines in one append.
[[nodiscard]] Result<void> append_job_events(JobStore& store, JobEntry& entry,
                                             std::string_view stream, std::span<std::string> texts);

}  // namespace job_store::detail
