#pragma once
// `quillon-cli`: the command line and the MCP server above the automation client, which
// both reach only through `AutomationOps`.
#include <chrono>

#include "automation_client/ops.hpp"

namespace automation_cli {

// The front ends speak the client's table in its own types.
using automation_client::AsyncResult;
using automation_client::AutomationOps;
using automation_client::DeviceLink;
using automation_client::DownloadRequest;
using automation_client::RemoteReply;
using automation_client::UploadRequest;
using jvq_common::Result;

inline constexpr const char* kCliVersion = "2.18.2";

struct CliSettings {
  // How long pair waits for approval, and the pause between its polls.
  std::chrono::milliseconds pair_timeout{240'000};
  std::chrono::milliseconds pair_pause{1'000};
  // Fill the stored server settings and force the built-in servers (the shipped
  // program; a test program leaves the user's settings alone).
  bool apply_server_defaults = true;
};

// The whole process: argument words in, exit status out.
int cli_main(int argc, char** argv, const AutomationOps& ops, const CliSettings& settings);

}  // namespace automation_cli
