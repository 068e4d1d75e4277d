#pragma once
// One configuration value asked of the user's host agent over its main IPC channel.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "jvq_common/base/error.hpp"

namespace client {

// The host agent's value of setting `name` (none when it has none, or answers
// something else); an error when it cannot be reached, or does not answer, within
// `timeout_ms` (each of connecting and waiting for the answer is bounded by it).
boost::asio::awaitable<jvq_common::Result<std::optional<std::string>>> ipc_request(
    std::string name, std::uint64_t timeout_ms);

}  // namespace client
