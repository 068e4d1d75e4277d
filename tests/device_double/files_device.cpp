/*
 * Answers file requests through job_store and a DownloadTable, then bends the outcome where a
 * switch in faults says so. A request enters through handle, which holds mu_ for the whole call,
 * and handle_locked picks the branch by method name; the outcome is one Answer: a reply, a refusal
 * or a drop. Upload state lives in store_ and download state in downloads_, so transfers outlast
 * connection_opened, which clears only the chunk count. add_files_methods plugs this into an
 * automation agent and turns each Answer into the agent's result or error.
 */
#include "device_double/files_device.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "automation_host/remote_automation.hpp"
#include "job_store/file_access.hpp"
#include "jvq_common/base/uuid.hpp"

namespace quillon_testing {
namespace {

namespace stdfs = std::filesystem;
using json = nlohmann::json;
using Answer = FilesDevice::Answer;

// Leaves kind at its default, Reply.
Answer reply(json result, std::string raw = {}) {
  Answer a;
  a.result = std::move(result);
  a.raw = std::move(raw);
  return a;
}

Answer refuse(std::string error) {
  Answer a;
  a.kind = Answer::Refuse;
  a.error = std::move(error);
  return a;
}

// For calls whose own success value is not sent: r is only tested, and the prepared result goes
// out in its place.
template <class T>
Answer refuse_or(const jvq_common::Result<T>& r, json result) {
  return r ? reply(std::move(result)) : refuse(r.error().message);
}

}  // namespace

// Throws when the store cannot be opened, so no device exists without one.
FilesDevice::FilesDevice(job_store::GrantInfo grant, stdfs::path store_dir)
    : grant_(std::move(grant)) {
  // As a device's host agent receives uploads: synced once, at the finish.
  auto store = job_store::open_transfer_store(store_dir, job_store::ChunkDurability::AtFinish);
  if (!store) throw std::runtime_error(store.error().message);
  store_ = *store;
}

// The count belongs to the device, not to a connection object, so a new connection restarts it for
// any other still open.
void FilesDevice::connection_opened() {
  std::lock_guard lock(mu_);
  chunks_on_connection_ = 0;
}

// Takes no lock itself: the overload it calls locks mu_, which is not recursive, and grant_ is not
// changed after construction.
Answer FilesDevice::handle(const std::string& method, const json& params, std::string_view raw) {
  return handle(grant_, method, params, raw);
}

Answer FilesDevice::handle(const job_store::GrantInfo& grant, const std::string& method,
                           const json& params, std::string_view raw) {
  std::lock_guard lock(mu_);
  // Counted before the outcome is known, so refused, dropped and unknown methods are counted too.
  ++calls[method];
  try {
    return handle_locked(grant, method, params, raw);
  } catch (const json::exception& e) {
    // A missing member or a wrong type makes at() or get() throw; that becomes a refusal, while
    // exceptions of other kinds pass to the caller.
    return refuse(std::string("invalid parameters: ") + e.what());
  }
}

Answer FilesDevice::handle_locked(const job_store::GrantInfo& grant, const std::string& method,
                                  const json& params, std::string_view raw) {
  const bool chunk = method == "files.upload.chunk" || method == "files.download.chunk";
  // With drop_after_chunks at 2, the first two chunks see counts 0 and 1 and pass; the third sees
  // 2 and is dropped before any transfer code runs. Upload and download chunks share the count.
  // The increment stands last in the condition, so the count moves only while the fault is armed.
  // Further chunks on that connection drop too, until drops reaches 0.
  if (chunk && faults.drop_after_chunks >= 0 && faults.drops > 0 &&
      chunks_on_connection_++ >= faults.drop_after_chunks) {
    --faults.drops;
    Answer a;
    a.kind = Answer::Drop;
    return a;
  }
  if (method == "files.stat") {
    auto r = job_store::stat_file_entry(grant, params.at("path").get<std::string>());
    if (!r) return refuse(r.error().message);
    // An unset optional keeps the real path; one that holds a JSON null counts as set and erases
    // it.
    if (faults.stat_path) {
      if (faults.stat_path->is_null())
        r->erase("path");
      else
        (*r)["path"] = *faults.stat_path;
    }
    return reply(*r);
  }
  if (method == "files.list") {
    auto r = job_store::list_directory_entries(grant, params.at("path").get<std::string>(),
                                               params.at("offset").get<std::uint64_t>(),
                                               params.at("limit").get<std::uint64_t>());
    if (!r) return refuse(r.error().message);
    // Added after the listing has been given its limit, so a page can exceed it: two entries under
    // a limit of 2 plus one extra make three.
    for (const auto& e : faults.extra_list_entries) (*r)["entries"].push_back(e);
    return reply(*r);
  }
  if (method == "files.mkdir") {
    auto r = job_store::make_directory_entry(grant, params.at("path").get<std::string>());
    return refuse_or(r, json::object());
  }
  if (method == "files.upload.begin") {
    auto r = job_store::begin_upload(
        *store_, grant, params.at("request_key").get<std::string>(),
        params.at("path").get<std::string>(), params.at("size").get<std::uint64_t>(),
        params.at("sha256").get<std::string>(), params.at("overwrite").get<bool>());
    if (!r) return refuse(r.error().message);
    if (faults.omit_prefix_sha256) r->erase("prefix_sha256");
    return reply(*r);
  }
  if (method == "files.upload.chunk") {
    std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(raw.data()),
                                       raw.size());
    auto r =
        job_store::write_upload_chunk(*store_, grant, params.at("transfer_id").get<std::string>(),
                                      params.at("offset").get<std::uint64_t>(), data);
    if (!r) return refuse(r.error().message);
    json result = {{"transfer", *job_store::transfer_to_json(*r)}};
    // The chunk is already written here, so the switch changes only the reply.
    if (!faults.omit_transferred) result["transferred"] = r->transferred;
    return reply(std::move(result));
  }
  if (method == "files.upload.finish") {
    auto r = job_store::finish_upload(*store_, grant, params.at("transfer_id").get<std::string>());
    if (!r) return refuse(r.error().message);
    return reply(*job_store::transfer_to_json(*r));
  }
  if (method == "files.download.begin") {
    auto announced = downloads_.begin(grant, params.at("path").get<std::string>());
    if (!announced) return refuse(announced.error().message);
    return reply(*job_store::transfer_to_json(*announced));
  }
  // Must stay below the files.download.begin branch, which shares this prefix but carries no
  // transfer_id: at() would throw and the begin would be refused.
  if (method.starts_with("files.download.")) {
    const std::string id = params.at("transfer_id").get<std::string>();
    if (!downloads_.has(grant, id)) return refuse("transfer not found");
    if (method == "files.download.prefix") {
      auto prefix = downloads_.prefix(grant, id, params.at("length").get<std::uint64_t>());
      if (!prefix) return refuse(prefix.error().message);
      return reply({{"sha256", prefix->second}});
    }
    if (method == "files.download.chunk") {
      std::uint64_t offset = params.at("offset").get<std::uint64_t>();
      // Starts at the largest chunk size so the read can fill it, and is then cut to the length
      // read.
      std::string bytes(job_store::kMaxTransferChunk, '\0');
      auto got =
          downloads_.read(grant, id, offset,
                          std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
      if (!got) return refuse(got.error().message);
      bytes.resize(*got);
      // One byte over the limit, padded with 'x' after whatever was read. If both switches are on,
      // the empty chunk wins because it is applied last.
      if (faults.oversized_download_chunk) bytes.resize(job_store::kMaxTransferChunk + 1, 'x');
      if (faults.empty_download_chunk) bytes.clear();
      return reply({{"transferred", offset + bytes.size()}}, std::move(bytes));
    }
    if (method == "files.download.finish") {
      auto r = downloads_.finish(grant, id, params.at("sha256").get<std::string>());
      if (!r) return refuse(r.error().message);
      return reply(*job_store::transfer_to_json(*r));
    }
  }
  // Also reached by a files.download. name that has a known transfer but no branch of its own.
  return refuse("unknown method " + method);
}

// The handlers keep a reference to device, so it must outlive the options and any agent built from
// them.
void add_files_methods(AutomationAgentOptions& options, FilesDevice& device) {
  using Answered = std::optional<jvq_common::Result<AutomationAgentOptions::MethodAnswer>>;
  add_methods(
      options, "files.",
      [&device](const job_store::Credential& grant, const std::string& method, const json& params,
                const std::vector<std::uint8_t>& raw) -> boost::asio::awaitable<Answered> {
        // handle runs to its end without suspending, so mu_ is not held across a co_await.
        auto a =
            device.handle(grant.info, method, params,
                          std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
        if (a.kind == Answer::Drop) {
          jvq_common::Error dropped("connection dropped");
          // The detail is what tells a drop from a refusal, which carries only its message.
          dropped.detail = DropConnection{};
          co_return jvq_common::Result<AutomationAgentOptions::MethodAnswer>(
              std::unexpected(std::move(dropped)));
        }
        if (a.kind == Answer::Refuse)
          co_return jvq_common::Result<AutomationAgentOptions::MethodAnswer>(
              jvq_common::fail(a.error));
        // A pointer range of the vector's own byte type: one block copy of the chunk.
        const auto* first = reinterpret_cast<const std::uint8_t*>(a.raw.data());
        co_return jvq_common::Result<AutomationAgentOptions::MethodAnswer>(
            AutomationAgentOptions::MethodAnswer{
                std::move(a.result), std::vector<std::uint8_t>(first, first + a.raw.size())});
      });
  // The earlier hook is moved out before the member is overwritten, then called after the count is
  // reset, so both run; an empty one is skipped.
  auto opened = std::move(options.stream_opened);
  options.stream_opened = [&device, opened] {
    device.connection_opened();
    if (opened) opened();
  };
}

}  // namespace quillon_testing
