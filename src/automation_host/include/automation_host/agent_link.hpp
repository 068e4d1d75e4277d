#pragma once
// The device core's side of the host agent's channel: each automation method of a
// controller goes to the logged-in user's host agent as the local action
// "automation_method", and its answer comes back, over connections kept open from one
// method to the next (a transfer's chunks cost no connection each).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation_host/remote_automation.hpp"
#include "job_store/records.hpp"
#include "jvq_common/base/error.hpp"

namespace automation_host {

// The device's answer to a method when its host agent cannot be reached or ended before it
// answered (the cause follows); a controller tells a device it lost from a refusal by it.
inline constexpr std::string_view kDeviceAgentUnavailable =
    "the device's Quillon background user process is unavailable";

class HostAgentLink {
 public:
  struct Limits {
    std::uint64_t connect_ms = 3000;  // reaching the host agent
    std::uint64_t answer_ms = 40000;  // its answer: longer than the longest wait of a method
    std::size_t kept = 4;             // idle connections held open at most
  };

  // A method called on a strand runs its exchange there, on a connection opened there
  // or kept from an earlier call in the same context; one called elsewhere runs it on a
  // strand of `executor` made for that call. close() before those contexts end. A call
  // in flight on a caller's strand may outlive the context of `executor`.
  HostAgentLink(boost::asio::any_io_executor executor, Limits limits);
  ~HostAgentLink();
  HostAgentLink(const HostAgentLink&) = delete;
  HostAgentLink& operator=(const HostAgentLink&) = delete;

  // One method and its answer. `raw` must stay valid until the call completes.
  boost::asio::awaitable<Result<RemoteAnswer>> call(job_store::GrantInfo grant, std::string method,
                                                    nlohmann::json params,
                                                    std::span<const std::uint8_t> raw);

  // Closes the idle connections, and each other one as its method ends.
  void close();

  struct Kept;

 private:
  std::unique_ptr<Kept> take();
  void give_back(std::unique_ptr<Kept> kept);

  boost::asio::any_io_executor executor_;
  Limits limits_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Kept>> idle_;
  bool closed_ = false;
};

}  // namespace automation_host
