#pragma once
// The device's answers to the file methods ("files.stat", "files.list", "files.mkdir",
// "files.upload.*", "files.download.*") under one grant's roots, with switches for the
// faults a real device or a broken connection shows. Transport-free: whoever carries
// the requests (an in-process remote or the device double's connection) asks it.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation_host/downloads.hpp"
#include "device_double/automation_agent.hpp"
#include "job_store/records.hpp"
#include "job_store/transfer_store.hpp"

namespace quillon_testing {

struct FilesFaults {
  // The chunk request after this many on one connection drops the connection (-1:
  // never), at most `drops` times.
  int drop_after_chunks = -1;
  int drops = 1 << 30;
  bool empty_download_chunk = false;      // an empty chunk before the announced length
  bool oversized_download_chunk = false;  // 131073 bytes
  bool omit_transferred = false;          // upload chunk replies without "transferred"
  bool omit_prefix_sha256 = false;        // upload begin replies without "prefix_sha256"
  // Appended to every listing page (hostile names and kinds).
  std::vector<nlohmann::json> extra_list_entries;
  // Replaces "path" in stat results (null: the member is left out).
  std::optional<nlohmann::json> stat_path;
};

class FilesDevice {
 public:
  struct Answer {
    enum Kind { Reply, Refuse, Drop } kind = Reply;
    nlohmann::json result;
    std::string raw;
    std::string error;
  };

  // `grant` authorises every local access; uploads land through a transfer store in
  // `store_dir`.
  FilesDevice(job_store::GrantInfo grant, std::filesystem::path store_dir);

  // A new connection: its chunk count starts at 0.
  void connection_opened();
  // Under the device's own grant, or the grant the request came with.
  Answer handle(const std::string& method, const nlohmann::json& params, std::string_view raw);
  Answer handle(const job_store::GrantInfo& grant, const std::string& method,
                const nlohmann::json& params, std::string_view raw);

  FilesFaults faults;
  // Changes `faults` under the device's lock: it may be serving a connection meanwhile,
  // whose only order with the caller is the socket's.
  template <class F>
  void change_faults(F change) {
    std::lock_guard lock(mu_);
    change(faults);
  }
  // Requests seen, by method.
  std::map<std::string, int> calls;

 private:
  Answer handle_locked(const job_store::GrantInfo& grant, const std::string& method,
                       const nlohmann::json& params, std::string_view raw);

  std::mutex mu_;
  job_store::GrantInfo grant_;
  std::shared_ptr<job_store::TransferStore> store_;
  automation_host::DownloadTable downloads_;
  int chunks_on_connection_ = 0;
};

// The file methods as the automation agent's added methods: each under the grant of
// its request, a new connection for each served stream.
void add_files_methods(AutomationAgentOptions& options, FilesDevice& device);

}  // namespace quillon_testing
