#include "automation_client/jobs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <deque>

#include "testing/asio_run.hpp"

namespace automation_client {
namespace {

using nlohmann::json;

// A job that ends with more output than one answer holds: the follower must keep reading
// after the final status until "has_more" is false.
TEST(FollowJob, ReadsOnAfterTheEndWhileOutputRemains) {
  auto answer = [](std::string text, std::uint64_t next, bool more, const char* status) {
    return json{{"events", json::array({{{"text", std::move(text)}}})},
                {"next_cursor", next},
                {"has_more", more},
                {"job", {{"status", status}, {"exit_code", 0}}}};
  };
  for (const std::string id : {"job-1", "local:job-1"}) {
    SCOPED_TRACE(id);
    std::deque<json> answers = {answer("a", 1, false, "running"), answer("b", 2, true, "succeeded"),
                                answer("c", 3, true, "succeeded"),
                                answer("d", 4, false, "succeeded")};
    std::vector<std::uint64_t> cursors;
    auto next = [&](const json& params) {
      cursors.push_back(params["cursor"].get<std::uint64_t>());
      json a = answers.front();
      if (answers.size() > 1) answers.pop_front();
      return a;
    };
    AutomationOps ops;
    ops.automation_call = [&](DeviceLink&, std::string method, json params,
                              std::string) -> AsyncResult<RemoteReply> {
      if (method == "grant.info") co_return RemoteReply{{{"id", "grant-1"}}, {}};
      co_return RemoteReply{next(params), {}};
    };
    ops.local_job_operation = [&](std::string, std::string, json params) -> AsyncResult<json> {
      co_return next(params);
    };
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    boost::asio::io_context io;
    DeviceLink link{"1", "", "", nullptr};
    auto job = quillon_testing::run_async(io, follow_job(ops, link, id, fds[1]));
    ::close(fds[1]);
    char buf[16] = {};
    const auto n = ::read(fds[0], buf, sizeof buf);
    ::close(fds[0]);
    ASSERT_TRUE(job) << job.error().message;
    EXPECT_EQ((*job)["status"], "succeeded");
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "abcd");
    EXPECT_EQ(cursors, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  }
}

}  // namespace
}  // namespace automation_client
