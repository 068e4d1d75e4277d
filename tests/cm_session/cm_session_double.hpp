#pragma once
// A host session connection as the connection manager meets one on its channel "_cm": it
// plays a script of IPC messages and records every message the connection manager sends
// back. A script is JSON lines, each one message in the channel's own text form
// ({"t": variant, "c": content}); blank lines and lines starting with "#" are skipped.
//
//   quillon_testing::CmSessionDouble s;
//   s.play(R"({"t":"Login","c":{...}})");
//   auto answer = s.wait_for("Authorize");
//
// The connection runs on a thread of its own; every wait is bounded.
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ipc/data.hpp"
#include "jvq_common/base/error.hpp"

namespace ipc {
class IpcConnection;
}

namespace quillon_testing {

class CmSessionDouble {
 public:
  // Connects to this user's "_cm" within `connect_limit`; throws std::runtime_error when
  // no connection manager answers.
  explicit CmSessionDouble(std::chrono::milliseconds connect_limit = std::chrono::seconds(5));
  ~CmSessionDouble();
  CmSessionDouble(const CmSessionDouble&) = delete;
  CmSessionDouble& operator=(const CmSessionDouble&) = delete;

  // The messages of a script, or the first line that is not one.
  static jvq_common::Result<std::vector<ipc::Data>> parse_script(std::string_view script);

  // Sends the script's messages in order; false (nothing sent) for a script that does not
  // parse, or when a send fails.
  bool play(std::string_view script);
  bool send(const ipc::Data& message);

  // Every message received so far, in order.
  std::vector<ipc::Data> answers() const;
  // The first received message of variant `kind` after the `skip` earlier ones of that
  // kind, waiting up to `limit` for it.
  std::optional<ipc::Data> wait_for(std::string_view kind, std::chrono::milliseconds limit = std::chrono::seconds(10),
                                    std::size_t skip = 0);
  // Whether the connection manager has ended the connection, waiting up to `limit`.
  bool wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Ends the connection as a session that went away does.
  void close();

 private:
  boost::asio::io_context io_;
  std::unique_ptr<ipc::IpcConnection> conn_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ipc::Data> received_;
  bool closed_ = false;
};

}  // namespace quillon_testing
