#pragma once
// The controller's local side: one local automation operation carried to the logged-in
// user's host agent over its IPC channel, and the jobs requests ("local:" IDs) on the
// local transfer jobs of the automation profile, read straight from the job store's
// files while the host agent holds the store.
#include <boost/asio/awaitable.hpp>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "jvq_common/base/error.hpp"

namespace automation_client {

inline constexpr std::string_view kLocalJobPrefix = "local:";

struct LocalJobLimits {
  std::uint64_t connect_ms = 1500;            // reaching the host agent
  std::uint64_t answer_ms = 5000;             // its answer
  std::chrono::milliseconds max_wait{25000};  // of a jobs read that waits
  std::chrono::milliseconds reread{100};      // between the reads of a wait
  std::size_t max_event_text = 131072;        // event text bytes per answer
};

// Connects, sends the operation as compact JSON in one AutomationControl message and
// returns the answer; an answer object whose "error" is text fails with that text.
boost::asio::awaitable<jvq_common::Result<nlohmann::json>> query_background_process(
    nlohmann::json operation, LocalJobLimits limits = {});

// "jobs.list", "jobs.cancel", "jobs.archive", and any other method reads the job
// ("job_id", "cursor", "wait_ms"). Only the jobs of `owner` (a grant ID) are visible.
boost::asio::awaitable<jvq_common::Result<nlohmann::json>> local_job_operation(
    std::string method, std::string owner, nlohmann::json params, LocalJobLimits limits = {});

}  // namespace automation_client
