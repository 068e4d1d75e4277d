// The tool table: names are the automation methods themselves.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "mcp/protocol.hpp"
#include "mcp/tools.hpp"

namespace automation_cli::mcp {

using nlohmann::json;

namespace {

json text() { return {{"type", "string"}}; }
json count() { return {{"type", "integer"}, {"minimum", 0}}; }
json signed_int() { return {{"type", "integer"}}; }
json size() { return {{"type", "integer"}, {"minimum", 1}}; }
json flag() { return {{"type", "boolean"}}; }
json text_list() { return {{"type", "array"}, {"items", text()}}; }
json text_map() { return {{"type", "object"}, {"additionalProperties", text()}}; }
json choice(std::initializer_list<const char*> values) {
  json e = json::array();
  for (const char* v : values) e.push_back(v);
  return {{"type", "string"}, {"enum", std::move(e)}};
}

using Props = std::vector<std::pair<const char*, json>>;

// How a tool runs: most are the device's method of that name.
struct ToolRun {
  Tool::Handler handler = handlers::remote_method;
  bool on_device = true;
  Tool::AfterHook after = nullptr;
};

json tool_entry(const std::string& name, const char* description, const Props& own,
                std::initializer_list<const char*> own_required, bool on_device) {
  json properties = json::object();
  for (const auto& [k, v] : own) properties[k] = v;
  json required = json::array();
  for (const char* r : own_required) required.push_back(r);
  if (on_device) {
    properties["device"] = {{"type", "string"},
                            {"description", "Stable Quillon device ID or exact device name"}};
    required.push_back("device");
  }
  if (name.starts_with("desktop.") && name != "desktop.open" && name != "desktop.displays" &&
      name != "desktop.screenshot") {
    properties["session_id"] = text();
    required.push_back("session_id");
  }
  return {{"name", name},
          {"description", description},
          {"inputSchema",
           {{"type", "object"},
            {"properties", std::move(properties)},
            {"required", std::move(required)},
            {"additionalProperties", false}}}};
}

ToolTable build_table() {
  json jobs_wait_ids = text_list();
  jobs_wait_ids["minItems"] = 1;
  jobs_wait_ids["maxItems"] = 16;
  json region = {
      {"type", "object"},
      {"properties", {{"x", count()}, {"y", count()}, {"width", count()}, {"height", count()}}},
      {"required", {"x", "y", "width", "height"}},
      {"additionalProperties", false}};
  json click_count = {{"type", "integer"}, {"minimum", 1}, {"maximum", 2}};
  json buttons = choice({"left", "right", "middle"});

  std::vector<Tool> tools;
  auto add = [&](const char* name, const char* description, const Props& own,
                 std::initializer_list<const char*> required, ToolRun run = {}) {
    tools.push_back(Tool{tool_entry(name, description, own, required, run.on_device), run.handler,
                         run.on_device, run.after});
  };
  add("terminal.list", "List interactive terminals belonging to this grant.", {}, {});
  add("devices.list", "List devices accessible to the signed-in Quillon account.", {}, {},
      {handlers::devices_list, false});
  add("devices.info", "Connect and report device identity and platform.", {}, {},
      {handlers::devices_info});
  add("exec.start",
      "Start a remote command without a desktop video session. Save its job ID; retry submission "
      "only with the "
      "same request_key.",
      {{"command", text()},
       {"shell", text()},
       {"cwd", text()},
       {"label", text()},
       {"timeout_ms", count()},
       {"request_key", text()},
       {"program", text()},
       {"args", text_list()},
       {"env", text_map()},
       {"depends_on", text_list()},
       {"resource_group", text()}},
      {"request_key"});
  add("jobs.list", "List this grant's command jobs.", {}, {}, {handlers::jobs_list});
  add("jobs.get",
      "Get independent incremental output. Preserve next_cursor; wait_ms waits for output or state "
      "change, up to "
      "25000ms.",
      {{"job_id", text()}, {"cursor", count()}, {"wait_ms", count()}}, {"job_id"},
      {handlers::job_method});
  add("jobs.cancel", "Cancel only the specified command job and its owned subprocesses.",
      {{"job_id", text()}}, {"job_id"}, {handlers::job_method});
  add("jobs.wait",
      "Wait for any of up to 16 remote command jobs to produce incremental output or change state. "
      "Use jobs.get "
      "for local file-transfer jobs.",
      {{"job_ids", jobs_wait_ids},
       {"cursors", {{"type", "object"}, {"additionalProperties", count()}}},
       {"wait_ms", count()}},
      {"job_ids"});
  add("jobs.logs",
      "Read bounded raw retained stdout or stderr. offset is a byte cursor; raw bytes are in "
      "data_base64. "
      "output_truncated explicitly reports the retention limit.",
      {{"job_id", text()}, {"stream", choice({"stdout", "stderr"})}, {"offset", count()}},
      {"job_id"}, {handlers::job_logs});
  add("jobs.archive",
      "Remove a completed job, its retained logs and its request-key history. Never reuse the "
      "forgotten "
      "request_key. Cancellation must finish first.",
      {{"job_id", text()}}, {"job_id"}, {handlers::job_method});
  add("files.list",
      "List an authorized remote directory. Use desktop for the remote user's Desktop.",
      {{"path", text()}, {"offset", count()}, {"limit", count()}}, {"path"});
  add("files.stat", "Inspect an authorized remote file or directory.", {{"path", text()}},
      {"path"});
  add("files.upload",
      "Upload a file or directory from this MCP process's computer. File bytes stay out of model "
      "context. "
      "Same-name files are not overwritten by default.",
      {{"local_path", text()},
       {"remote_path", text()},
       {"overwrite", flag()},
       {"request_key", text()}},
      {"local_path", "remote_path", "request_key"}, {handlers::file_transfer});
  add("files.download",
      "Download an authorized remote file or directory to this MCP process's computer.",
      {{"remote_path", text()},
       {"local_path", text()},
       {"overwrite", flag()},
       {"request_key", text()}},
      {"remote_path", "local_path", "request_key"}, {handlers::file_transfer});
  add("desktop.displays", "List displays and their native and logical geometry.", {}, {});
  add("desktop.button", "Press or release a mouse button owned by this desktop session.",
      {{"screenshot_id", text()},
       {"x", count()},
       {"y", count()},
       {"button", buttons},
       {"action", choice({"down", "up"})}},
      {"screenshot_id", "x", "y", "action"});
  add("desktop.open",
      "Acquire exclusive AI keyboard/mouse control; screenshots can be read separately. Release "
      "control when "
      "finished.",
      {}, {}, {handlers::remote_method, true, handlers::note_desktop_session});
  add("desktop.screenshot",
      "Return a screenshot and its coordinate metadata. Use its screenshot_id for following input; "
      "expired "
      "geometry is rejected.",
      {{"display", count()}, {"max_width", count()}, {"region", region}}, {},
      {handlers::remote_method, true, handlers::attach_screenshot});
  add("desktop.click",
      "Click coordinates in a referenced screenshot. Receipt means injected, not business success; "
      "confirm with a "
      "new screenshot.",
      {{"screenshot_id", text()},
       {"x", count()},
       {"y", count()},
       {"button", buttons},
       {"count", click_count}},
      {"screenshot_id", "x", "y"});
  add("desktop.move", "Move the pointer to screenshot coordinates.",
      {{"screenshot_id", text()}, {"x", count()}, {"y", count()}}, {"screenshot_id", "x", "y"});
  add("desktop.drag", "Drag between two screenshot coordinates using the left button.",
      {{"screenshot_id", text()},
       {"x", count()},
       {"y", count()},
       {"to_x", count()},
       {"to_y", count()},
       {"duration_ms", count()}},
      {"screenshot_id", "x", "y", "to_x", "to_y"});
  add("desktop.scroll", "Scroll; positive dy scrolls down and positive dx scrolls right.",
      {{"dx", signed_int()}, {"dy", signed_int()}}, {});
  add("desktop.key", "Press a key or combination such as CTRL+C or CMD+L.",
      {{"key", text()}, {"action", choice({"press", "down", "up"})}}, {"key"});
  add("desktop.type_text", "Type Unicode text without silently replacing the user's clipboard.",
      {{"text", text()}}, {"text"});
  add("desktop.close", "Release this grant's exclusive keyboard/mouse control.", {}, {},
      {handlers::remote_method, true, handlers::forget_desktop_session});
  add("terminal.open", "Create an interactive remote terminal with independent session ID.",
      {{"cwd", text()}, {"shell", text()}, {"env", text_map()}, {"rows", size()}, {"cols", size()}},
      {});
  add("terminal.read", "Read incremental terminal output using a per-reader cursor.",
      {{"terminal_id", text()}, {"cursor", count()}, {"wait_ms", count()}}, {"terminal_id"});
  add("terminal.write",
      "Send text or base64 raw terminal input to exactly one terminal session. Provide exactly one "
      "input field.",
      {{"terminal_id", text()}, {"text", text()}, {"data_base64", text()}}, {"terminal_id"});
  add("terminal.resize", "Resize an interactive terminal.",
      {{"terminal_id", text()}, {"rows", size()}, {"cols", size()}},
      {"terminal_id", "rows", "cols"});
  add("terminal.close", "Close exactly one terminal session.", {{"terminal_id", text()}},
      {"terminal_id"});
  return ToolTable(std::move(tools));
}

}  // namespace

const ToolTable& tool_table() {
  // Fixed for the life of the program: built once, copied for each answer.
  static const ToolTable table = build_table();
  return table;
}

const json& catalogue() { return tool_table().listing(); }

json tool_catalogue() { return catalogue(); }

}  // namespace automation_cli::mcp
