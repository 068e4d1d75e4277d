#include "device_double/files_device.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "automation/file_access.hpp"
#include "jvq_common/base/sha256.hpp"
#include "jvq_common/base/uuid.hpp"

namespace quillon_testing {
namespace {

namespace stdfs = std::filesystem;
using json = nlohmann::json;
using Answer = FilesDevice::Answer;

constexpr std::size_t kHashRead = 65536;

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

template <class T>
Answer refuse_or(const jvq_common::Result<T>& r, json result) {
  return r ? reply(std::move(result)) : refuse(r.error().message);
}

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// The file's bytes [offset, offset + length), fewer at its end.
[[nodiscard]] jvq_common::Result<std::string> read_range(const automation::GrantInfo& grant,
                                                         const std::string& path,
                                                         std::uint64_t offset, std::size_t length) {
  auto fd = automation::open_regular_file(grant, path);
  if (!fd) return std::unexpected(fd.error());
  std::string out(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    ssize_t n =
        ::pread(fd->get(), out.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

struct Prefix {
  std::uint64_t length = 0;
  std::string sha256;
};

// The length and SHA-256 of the file's first `length` bytes (fewer at its end), read a
// piece at a time as a device would rather than held whole.
jvq_common::Result<Prefix> hash_prefix(const automation::GrantInfo& grant, const std::string& path,
                                       std::uint64_t length) {
  auto fd = automation::open_regular_file(grant, path);
  if (!fd) return std::unexpected(fd.error());
  jvq_common::Sha256 hash;
  std::string buf(kHashRead, '\0');
  Prefix p;
  while (p.length < length) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length - p.length));
    ssize_t n = ::pread(fd->get(), buf.data(), want, static_cast<off_t>(p.length));
    if (n <= 0) break;
    hash.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    p.length += static_cast<std::uint64_t>(n);
  }
  p.sha256 = hash.hex_digest();
  return p;
}

}  // namespace

FilesDevice::FilesDevice(automation::GrantInfo grant, stdfs::path store_dir)
    : grant_(std::move(grant)) {
  auto store = automation::open_transfer_store(store_dir);
  if (!store) throw std::runtime_error(store.error().message);
  store_ = *store;
}

void FilesDevice::connection_opened() {
  std::lock_guard lock(mu_);
  chunks_on_connection_ = 0;
}

Answer FilesDevice::handle(const std::string& method, const json& params, std::string_view raw) {
  return handle(grant_, method, params, raw);
}

Answer FilesDevice::handle(const automation::GrantInfo& grant, const std::string& method,
                           const json& params, std::string_view raw) {
  std::lock_guard lock(mu_);
  ++calls[method];
  try {
    return handle_locked(grant, method, params, raw);
  } catch (const json::exception& e) {
    return refuse(std::string("invalid parameters: ") + e.what());
  }
}

Answer FilesDevice::handle_locked(const automation::GrantInfo& grant, const std::string& method,
                                  const json& params, std::string_view raw) {
  const bool chunk = method == "files.upload.chunk" || method == "files.download.chunk";
  if (chunk && faults.drop_after_chunks >= 0 && faults.drops > 0 &&
      chunks_on_connection_++ >= faults.drop_after_chunks) {
    --faults.drops;
    Answer a;
    a.kind = Answer::Drop;
    return a;
  }
  if (method == "files.stat") {
    auto r = automation::stat_file_entry(grant, params.at("path").get<std::string>());
    if (!r) return refuse(r.error().message);
    if (faults.stat_path) {
      if (faults.stat_path->is_null())
        r->erase("path");
      else
        (*r)["path"] = *faults.stat_path;
    }
    return reply(*r);
  }
  if (method == "files.list") {
    auto r = automation::list_directory_entries(grant, params.at("path").get<std::string>(),
                                                params.at("offset").get<std::uint64_t>(),
                                                params.at("limit").get<std::uint64_t>());
    if (!r) return refuse(r.error().message);
    for (const auto& e : faults.extra_list_entries) (*r)["entries"].push_back(e);
    return reply(*r);
  }
  if (method == "files.mkdir") {
    auto r = automation::make_directory_entry(grant, params.at("path").get<std::string>());
    return refuse_or(r, json::object());
  }
  if (method == "files.upload.begin") {
    auto r = automation::begin_upload(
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
        automation::write_upload_chunk(*store_, grant, params.at("transfer_id").get<std::string>(),
                                       params.at("offset").get<std::uint64_t>(), data);
    if (!r) return refuse(r.error().message);
    json result = {{"transfer", *automation::transfer_to_json(*r)}};
    if (!faults.omit_transferred) result["transferred"] = r->transferred;
    return reply(std::move(result));
  }
  if (method == "files.upload.finish") {
    auto r = automation::finish_upload(*store_, grant, params.at("transfer_id").get<std::string>());
    if (!r) return refuse(r.error().message);
    return reply(*automation::transfer_to_json(*r));
  }
  if (method == "files.download.begin") {
    std::string path = params.at("path").get<std::string>();
    // A repeated begin of a path gets its first transfer back, as announced then: a
    // source changed in between shows up at the prefix check.
    if (auto known = download_by_path_.find(path); known != download_by_path_.end())
      return reply(*automation::transfer_to_json(downloads_.at(known->second).transfer));
    auto st = automation::stat_file_entry(grant, path);
    if (!st) return refuse(st.error().message);
    if ((*st)["kind"] != "file") return refuse("path is not a regular file");
    auto whole = hash_prefix(grant, path, (*st)["size"].get<std::uint64_t>());
    if (!whole) return refuse(whole.error().message);
    automation::Transfer t;
    t.id = jvq_common::Uuid::new_v4().to_string();
    t.kind = "download";
    t.status = "running";
    t.path = path;
    t.total_bytes = whole->length;
    t.sha256 = whole->sha256;
    t.created_ms = t.updated_ms = now_ms();
    downloads_[t.id] = Download{path, t};
    download_by_path_[path] = t.id;
    return reply(*automation::transfer_to_json(t));
  }
  if (method.starts_with("files.download.")) {
    auto it = downloads_.find(params.at("transfer_id").get<std::string>());
    if (it == downloads_.end()) return refuse("transfer not found");
    Download& d = it->second;
    if (method == "files.download.prefix") {
      auto prefix = hash_prefix(grant, d.path, params.at("length").get<std::uint64_t>());
      if (!prefix) return refuse(prefix.error().message);
      return reply({{"sha256", prefix->sha256}});
    }
    if (method == "files.download.chunk") {
      std::uint64_t offset = params.at("offset").get<std::uint64_t>();
      std::size_t length = faults.oversized_download_chunk ? automation::kMaxTransferChunk + 1
                                                           : automation::kMaxTransferChunk;
      auto bytes = read_range(grant, d.path, offset, length);
      if (!bytes) return refuse(bytes.error().message);
      if (faults.oversized_download_chunk) bytes->resize(length, 'x');
      if (faults.empty_download_chunk) bytes->clear();
      return reply({{"transferred", offset + bytes->size()}}, std::move(*bytes));
    }
    if (method == "files.download.finish") {
      if (params.at("sha256") != d.transfer.sha256) return refuse("file SHA-256 does not match");
      d.transfer.status = "succeeded";
      download_by_path_.erase(d.path);
      return reply(*automation::transfer_to_json(d.transfer));
    }
  }
  return refuse("unknown method " + method);
}

void add_files_methods(AutomationAgentOptions& options, FilesDevice& device) {
  using Answered = std::optional<jvq_common::Result<AutomationAgentOptions::MethodAnswer>>;
  add_methods(
      options, "files.",
      [&device](const automation::Credential& grant, const std::string& method, const json& params,
                const std::vector<std::uint8_t>& raw) -> boost::asio::awaitable<Answered> {
        auto a =
            device.handle(grant.info, method, params,
                          std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
        if (a.kind == Answer::Drop) {
          jvq_common::Error dropped("connection dropped");
          dropped.detail = DropConnection{};
          co_return jvq_common::Result<AutomationAgentOptions::MethodAnswer>(
              std::unexpected(std::move(dropped)));
        }
        if (a.kind == Answer::Refuse)
          co_return jvq_common::Result<AutomationAgentOptions::MethodAnswer>(
              jvq_common::fail(a.error));
        co_return jvq_common::Result<AutomationAgentOptions::MethodAnswer>(
            AutomationAgentOptions::MethodAnswer{
                std::move(a.result), std::vector<std::uint8_t>(a.raw.begin(), a.raw.end())});
      });
  auto opened = std::move(options.stream_opened);
  options.stream_opened = [&device, opened] {
    device.connection_opened();
    if (opened) opened();
  };
}

}  // namespace quillon_testing
