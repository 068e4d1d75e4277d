// The automation settings: each request goes, as it is, to the logged-in user's host
// agent over its main IPC channel, and its answer comes back as text; every failure is
// an answer with "error", which the settings show.
#include <boost/asio/co_spawn.hpp>

#include "automation_client/local_job_client.hpp"
#include "identity/part.hpp"
#include "jvq_common/json/value.hpp"

namespace app_core::identity {

namespace {

std::string error_answer(std::string message) { return json{{"error", std::move(message)}}.dump(); }

}  // namespace

void IdentityPart::automation_control(Reply reply, std::string request) {
  auto doc = jvq_common::json::parse_value(request);
  if (!doc || !doc->is_object())
    return reply.ok(Value{error_answer("automation request is not a JSON object")});
  boost::asio::co_spawn(core_.runtime().executor(),
                        automation_client::query_background_process(std::move(*doc)),
                        [reply = std::move(reply)](std::exception_ptr failed,
                                                   jvq_common::Result<json> answer) mutable {
                          if (failed)
                            return reply.ok(Value{error_answer("automation request failed")});
                          if (!answer) return reply.ok(Value{error_answer(answer.error().message)});
                          reply.ok(Value{answer->dump()});
                        });
}

}  // namespace app_core::identity
