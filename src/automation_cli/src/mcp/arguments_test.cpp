// Tool arguments against the published schemas, through the JSON-RPC layer: a refused call
// never reaches the tool.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "mcp/protocol.hpp"

namespace automation_cli::mcp {
namespace {

using nlohmann::json;

struct Outcome {
  json reply;
  int calls = 0;
};

Outcome call(const std::string& tool, const json& arguments) {
  Outcome out;
  DesktopSessions sessions;
  // A device that grants everything; a call reaches the tool when it asks for the account's
  // devices or for a connection.
  AutomationOps ops;
  ops.fetch_account_devices = [&]() -> AsyncResult<json> {
    ++out.calls;
    co_return json::array();
  };
  ops.find_account_device = [](std::string device) -> AsyncResult<std::string> {
    co_return device;
  };
  ops.connect_automation = [&](std::string id) -> AsyncResult<DeviceLink> {
    ++out.calls;
    co_return DeviceLink{id, "demo", "Linux", nullptr};
  };
  ops.automation_call = [](DeviceLink&, std::string method, json,
                           std::string) -> AsyncResult<RemoteReply> {
    if (method == "grant.info")
      co_return RemoteReply{{{"id", "g"}, {"scopes", {"files_read", "files_write"}}}, {}};
    co_return RemoteReply{json::object(), {}};
  };
  ops.local_job_operation = [](std::string, std::string, json) -> AsyncResult<json> {
    co_return json::array();
  };
  ops.query_background_process = [](json) -> AsyncResult<json> { co_return json::object(); };
  ops.authorize_local_transfer = [](std::string) -> Result<void> { return {}; };
  json request = {{"jsonrpc", "2.0"},
                  {"id", 1},
                  {"method", "tools/call"},
                  {"params", {{"name", tool}, {"arguments", arguments}}}};
  boost::asio::io_context io;
  auto f =
      boost::asio::co_spawn(io, handle_json_rpc(request, sessions, ops), boost::asio::use_future);
  io.run();
  out.reply = f.get();
  return out;
}

std::string refusal(const Outcome& o) {
  const json& r = o.reply["result"];
  if (r.value("isError", false) != true) return "<accepted>";
  return r["content"][0]["text"].get<std::string>();
}

// A value the schema accepts: the smallest of each kind.
json valid(const json& schema) {
  if (auto e = schema.find("enum"); e != schema.end()) return (*e)[0];
  const std::string type = schema["type"];
  if (type == "string") return "s";
  if (type == "integer") return schema.value("minimum", 0);
  if (type == "boolean") return true;
  if (type == "array") {
    json a = json::array();
    for (int i = 0; i < schema.value("minItems", 0); ++i) a.push_back(valid(schema["items"]));
    return a;
  }
  json o = json::object();
  for (const auto& name : schema.value("required", json::array()))
    o[name.get<std::string>()] = valid(schema["properties"][name.get<std::string>()]);
  return o;
}

// Values the schema refuses, each with the refusal's wording after the argument's name.
std::vector<std::pair<json, std::string>> invalid(const json& schema) {
  std::vector<std::pair<json, std::string>> out;
  const std::string type = schema["type"];
  if (auto e = schema.find("enum"); e != schema.end()) {
    out.push_back({"both", " must be one of "});
    out.push_back({1, " must be a string"});
    return out;
  }
  if (type == "string") out.push_back({5, " must be a string"});
  if (type == "boolean") out.push_back({"true", " must be true or false"});
  if (type == "integer") {
    out.push_back({"1000", " must be an integer"});
    out.push_back({1.5, " must be an integer"});
    if (auto m = schema.find("minimum"); m != schema.end())
      out.push_back({m->get<std::int64_t>() - 1, " must be at least " + m->dump()});
    if (auto m = schema.find("maximum"); m != schema.end())
      out.push_back({m->get<std::int64_t>() + 1, " must be at most " + m->dump()});
  }
  if (type == "array") {
    out.push_back({"x", " must be an array"});
    json bad_item = json::array({json(7)});
    out.push_back({bad_item, "[0] must be a string"});
    if (auto m = schema.find("maxItems"); m != schema.end())
      out.push_back({json(std::vector<std::string>(m->get<std::size_t>() + 1, "j")),
                     " must hold at most " + m->dump() + " items"});
  }
  if (type == "object") {
    out.push_back({json::array(), " must be an object"});
    if (schema.contains("properties")) {
      json extra = valid(schema);
      extra["zz"] = 1;
      out.push_back({extra, ".zz is not an argument of this tool"});
    } else {
      auto [member, wording] = invalid(schema["additionalProperties"])[0];
      out.push_back({json{{"K", member}}, ".K" + wording});
    }
  }
  return out;
}

// The device is checked first ("device is required" for any value but text); the other
// arguments before the device is reached, except for the file tools, which check theirs
// at their own steps after the sign-in and the grant, the schema last.
TEST(ToolArguments, EveryToolTakesItsValidArgumentsAndRefusesAWrongValueOfEachField) {
  int checked = 0;
  for (const auto& tool : tool_catalogue()) {
    const std::string name = tool["name"];
    const json& schema = tool["inputSchema"];
    const bool file_tool = name == "files.upload" || name == "files.download";
    const json good = valid(schema);
    auto ok = call(name, good);
    EXPECT_EQ(refusal(ok), "<accepted>") << name << " " << good.dump();
    EXPECT_EQ(ok.calls, 1) << name;
    for (const auto& [field, field_schema] : schema["properties"].items()) {
      for (const auto& [value, wording] : invalid(field_schema)) {
        json args = good;
        args[field] = value;
        auto o = call(name, args);
        if (field == "device") {
          EXPECT_EQ(refusal(o), "device is required") << name << " " << args.dump();
          EXPECT_EQ(o.calls, 0) << name << " " << args.dump();
        } else {
          EXPECT_TRUE(refusal(o).starts_with(field + wording))
              << name << " " << args.dump() << " -> " << refusal(o);
          EXPECT_EQ(o.calls, file_tool ? 1 : 0) << name << " " << args.dump();
        }
        ++checked;
      }
    }
    for (const auto& required : schema["required"]) {
      json args = good;
      args.erase(required.get<std::string>());
      auto o = call(name, args);
      EXPECT_EQ(refusal(o), required.get<std::string>() + " is required") << name;
      EXPECT_EQ(o.calls, file_tool && required != "device" ? 1 : 0) << name;
    }
    json extra = good;
    extra["surprise"] = 1;
    EXPECT_EQ(refusal(call(name, extra)), "surprise is not an argument of this tool") << name;
  }
  EXPECT_GT(checked, 0);  // the walk reached the fields
}

TEST(ToolArguments, ValuesAgentsSentThatWereCoercedBefore) {
  const json d = {{"device", "demo"}};
  auto with = [&](json extra) {
    json a = d;
    a.update(extra);
    return a;
  };
  struct Case {
    std::string tool;
    json arguments;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"exec.start", with({{"request_key", "r"}, {"timeout_ms", "1000"}}),
       "timeout_ms must be an integer"},
      {"exec.start", with({{"request_key", "r"}, {"timeout_ms", -1}}),
       "timeout_ms must be at least 0"},
      {"jobs.get", with({{"job_id", "j"}, {"cursor", -1}}), "cursor must be at least 0"},
      {"jobs.get", with({{"job_id", "j"}, {"cursor", "x"}}), "cursor must be an integer"},
      {"jobs.logs", with({{"job_id", "j"}, {"offset", -5}}), "offset must be at least 0"},
      {"jobs.logs", with({{"job_id", "j"}, {"stream", "both"}}),
       "stream must be one of stdout, stderr"},
      {"terminal.open", with({{"rows", 0}}), "rows must be at least 1"},
      {"jobs.wait", with({{"job_ids", std::vector<std::string>(17, "j")}}),
       "job_ids must hold at most 16 items"},
      {"jobs.wait", with({{"job_ids", json::array()}}), "job_ids must hold at least 1 item"},
      {"jobs.wait", with({{"job_ids", {"a"}}, {"cursors", {{"a", -1}}}}),
       "cursors.a must be at least 0"},
      {"desktop.screenshot",
       with({{"region", {{"x", 0}, {"y", 0}, {"width", "9"}, {"height", 1}}}}),
       "region.width must be an integer"},
      {"desktop.screenshot", with({{"region", {{"x", 0}, {"y", 0}}}}), "region.width is required"},
      {"desktop.click",
       with({{"session_id", "s"}, {"screenshot_id", "p"}, {"x", 1}, {"y", 1}, {"count", 3}}),
       "count must be at most 2"},
      {"exec.start", with({{"request_key", "r"}, {"env", {{"A", 1}}}}), "env.A must be a string"},
      {"exec.start", with({{"request_key", "r"}, {"args", {"a", false}}}),
       "args[1] must be a string"},
      {"exec.start", with({{"request_key", "r"}, {"timeout_ms", 18446744073709551615u}}),
       "<accepted>"},
      {"desktop.scroll", with({{"session_id", "s"}, {"dy", -9223372036854775807LL - 1}}),
       "<accepted>"},
      {"devices.info", json::array({1}), "device is required"},
      {"devices.list", nullptr, "<accepted>"},
  };
  for (const auto& c : cases) {
    auto o = call(c.tool, c.arguments);
    EXPECT_EQ(refusal(o), c.refusal) << c.tool << " " << c.arguments.dump();
    EXPECT_EQ(o.calls, c.refusal == "<accepted>" ? 1 : 0) << c.tool;
  }
}

// The first failing step of each kind, in the order the tools take them: the device
// before any other argument and before the schema; for the file tools the sign-in, the
// grant and the local path before the remote path.
TEST(ToolArguments, EachToolsChecksComeInItsStepsOrder) {
  struct Case {
    std::string tool;
    json arguments;
    std::string refusal;
    int calls;  // the connection opened before the refusal
  };
  const json transfer = {{"device", "123"}, {"request_key", "k"}, {"local_path", "l"}};
  const std::vector<Case> cases = {
      {"terminal.list", {{"device", nullptr}}, "device is required", 0},
      {"jobs.get", {{"device", 5}, {"job_id", 7}}, "device is required", 0},
      {"jobs.get", {{"device", "d"}, {"job_id", 7}}, "job_id must be a string", 0},
      {"files.upload", json::array({1}), "device is required", 0},
      {"files.upload", "text", "device is required", 0},
      {"files.download", {{"device", "123"}}, "request_key is required", 1},
      {"files.download", {{"device", "123"}, {"request_key", "k"}}, "local_path is required", 1},
      {"files.download", transfer, "remote_path is required", 1},
      {"files.download", {{"device", "123"}, {"request_key", 5}}, "request_key must be a string", 1},
      {"files.upload", {{"device", "123"}, {"request_key", "k"}, {"local_path", false}},
       "local_path must be a string", 1},
  };
  for (const auto& c : cases) {
    auto o = call(c.tool, c.arguments);
    EXPECT_EQ(refusal(o), c.refusal) << c.tool << " " << c.arguments.dump();
    EXPECT_EQ(o.calls, c.calls) << c.tool << " " << c.arguments.dump();
  }
}

}  // namespace
}  // namespace automation_cli::mcp
