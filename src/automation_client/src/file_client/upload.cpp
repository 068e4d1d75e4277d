// Sending a local file or tree to the device. The receiver keeps a partial file per
// request key; an attempt proves that what it holds is the start of this file, sends
// the rest one chunk at a time and asks it to finish.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "automation_client/file_client.hpp"
#include "file_client/transfer_steps.hpp"
#include "job_store/file_access.hpp"
#include "job_store/transfer_store.hpp"
#include "jvq_common/base/digest.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/sha256.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace automation_client {
namespace {

namespace stdfs = std::filesystem;
using boost::asio::awaitable;
using file_client_detail::kListPage;
using file_client_detail::kMaxDirectoryQueue;
using file_client_detail::remote_child;
using jvq_common::fail;
using json = nlohmann::json;

constexpr std::size_t kSourceHashRead = 65536;

// The open source, with the size and digest fixed for every attempt.
struct UploadSource {
  jvq_common::fs::UniqueFd fd;
  std::uint64_t size = 0;
  std::string sha256;
};

[[nodiscard]] Result<std::size_t> read_at(int fd, char* buf, std::size_t len,
                                          std::uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd, buf, len, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return file_client_detail::os_error(errno);
  }
}

[[nodiscard]] Result<UploadSource> open_upload_source(const job_store::GrantInfo& grant,
                                                      const stdfs::path& path) {
  auto fd = job_store::open_regular_file(grant, path);
  if (!fd) return std::unexpected(fd.error());
  struct ::stat st {};
  if (::fstat(fd->get(), &st) != 0) return file_client_detail::os_error(errno);
  jvq_common::Sha256 hash;
  std::vector<char> buf(kSourceHashRead);
  for (std::uint64_t offset = 0;;) {
    auto n = read_at(fd->get(), buf.data(), buf.size(), offset);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    hash.update(std::string_view(buf.data(), *n));
    offset += *n;
  }
  return UploadSource{std::move(*fd), static_cast<std::uint64_t>(st.st_size), hash.hex_digest()};
}

// SHA-256 of exactly the first `length` bytes: "early eof" when the file is shorter.
[[nodiscard]] Result<std::string> hash_prefix(int fd, std::uint64_t length) {
  jvq_common::Sha256 hash;
  std::vector<char> buf(job_store::kMaxTransferChunk);
  for (std::uint64_t offset = 0; offset < length;) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length - offset));
    auto n = read_at(fd, buf.data(), want, offset);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return fail(jvq_common::ErrorKind::Io, "early eof");
    hash.update(std::string_view(buf.data(), *n));
    offset += *n;
  }
  return hash.hex_digest();
}

awaitable<Result<json>> upload_attempt(TransferContext& ctx,
                                       const std::shared_ptr<UploadSource>& source,
                                       const std::string& remote_path,
                                       const std::string& request_key) {
  auto& rt = jvq_common::Runtime::current_or_process();
  json begin_params = {{"path", remote_path},
                       {"request_key", request_key},
                       {"size", source->size},
                       {"sha256", source->sha256},
                       {"overwrite", ctx.overwrite}};
  std::string no_raw;
  auto begun = co_await ctx.remote.call("files.upload.begin", std::move(begin_params), no_raw);
  if (!begun) co_return std::unexpected(begun.error());
  auto transfer =
      job_store::transfer_from_json(file_client_detail::member(begun->result, "transfer"));
  if (!transfer) co_return std::unexpected(transfer.error());
  if (transfer->status == "succeeded") co_return job_store::transfer_to_json(*transfer);

  auto prefix_work = [source, length = transfer->transferred] {
    return hash_prefix(source->fd.get(), length);
  };
  auto prefix = co_await rt.spawn_blocking(std::move(prefix_work));
  if (!prefix) co_return std::unexpected(prefix.error());
  const json& theirs = file_client_detail::member(begun->result, "prefix_sha256");
  if (!theirs.is_string()) co_return fail("receiver prefix hash is missing");
  if (theirs.get<std::string>() != *prefix)
    co_return fail("partial file does not match this source; cancel it and use a new request key");

  std::uint64_t offset = transfer->transferred;
  std::uint64_t position = offset;  // the local file's own position
  file_client_detail::Progress progress(ctx.timing.progress_interval);
  while (offset < source->size) {
    // The chunk is read straight into the text that carries it: no fill, no copy.
    auto read_work = [source, position]() -> Result<std::string> {
      std::string data;
      Result<std::size_t> n = 0;
      data.resize_and_overwrite(job_store::kMaxTransferChunk, [&](char* p, std::size_t len) {
        n = read_at(source->fd.get(), p, len, position);
        return n ? *n : 0;
      });
      if (!n) return std::unexpected(n.error());
      return data;
    };
    auto data = co_await rt.spawn_blocking(std::move(read_work));
    if (!data) co_return std::unexpected(data.error());
    if (data->empty()) co_return fail("source changed during transfer");
    position += data->size();
    json chunk_params = {{"transfer_id", transfer->id}, {"offset", offset}};
    auto sent =
        co_await ctx.remote.call("files.upload.chunk", std::move(chunk_params), std::move(*data));
    if (!sent) co_return std::unexpected(sent.error());
    const json& transferred = file_client_detail::member(sent->result, "transferred");
    if (!transferred.is_number_unsigned()) co_return fail("receiver progress is missing");
    offset = transferred.get<std::uint64_t>();
    progress.chunk_done(ctx.line, transfer->id, offset, source->size);
  }
  json finish_params = {{"transfer_id", transfer->id}};
  auto finished = co_await ctx.remote.call("files.upload.finish", std::move(finish_params), no_raw);
  if (!finished) co_return std::unexpected(finished.error());
  co_return std::move(finished->result);
}

awaitable<Result<json>> upload_tree(TransferContext& ctx, const stdfs::path& source,
                                    const std::string& remote_root) {
  auto& rt = jvq_common::Runtime::current_or_process();
  std::vector<std::pair<stdfs::path, std::string>> pending = {{source, remote_root}};
  std::uint64_t file_count = 0, total_bytes = 0;
  FailureList failures;
  failures.line = ctx.line;
  while (!pending.empty()) {
    auto [local_dir, remote_dir] = std::move(pending.back());
    pending.pop_back();
    json mkdir_params = {{"path", remote_dir}};
    std::string no_raw;
    if (auto made = co_await ctx.remote.call("files.mkdir", std::move(mkdir_params), no_raw);
        !made) {
      push_path_error(failures, remote_dir, made.error());
      continue;
    }
    for (std::uint64_t offset = 0;;) {
      auto list_work = [grant = ctx.grant, local_dir, offset] {
        return job_store::list_directory_entries(grant, local_dir, offset, kListPage);
      };
      auto page = co_await rt.spawn_blocking(std::move(list_work));
      if (!page) {
        push_path_error(failures, jvq_common::utf8::to_lossy(local_dir.native()), page.error());
        break;
      }
      const json& entries = file_client_detail::member(*page, "entries");
      if (!entries.is_array()) co_return fail("invalid directory listing");
      for (const auto& entry : entries) {
        const json& name = file_client_detail::member(entry, "name");
        if (!name.is_string()) co_return fail("missing file name");
        stdfs::path local_child = local_dir / name.get<std::string>();
        std::string child = remote_child(remote_dir, name.get<std::string>());
        const json& kind = file_client_detail::member(entry, "kind");
        if (kind == "file") {
          auto sent = co_await transfer_files(ctx, local_child, child,
                                              child_request_key(ctx.request_key, child));
          if (!sent) {
            push_path_error(failures, child, sent.error());
            continue;
          }
          ++file_count;
          if (const json& n = file_client_detail::member(*sent, "total_bytes");
              n.is_number_unsigned())
            total_bytes += n.get<std::uint64_t>();
        } else if (kind == "directory" && pending.size() < kMaxDirectoryQueue) {
          pending.emplace_back(std::move(local_child), std::move(child));
        } else {
          // Links are never followed inside a tree.
          push_skipped_path(failures, child);
        }
      }
      const json& next = file_client_detail::member(*page, "next_offset");
      if (!next.is_number_unsigned()) break;
      offset = next.get<std::uint64_t>();
    }
  }
  co_return transfer_summary("upload", remote_root, file_count, total_bytes, failures);
}

}  // namespace

awaitable<Result<json>> transfer_files(TransferContext& ctx, const stdfs::path& local_path,
                                       std::string remote_path, std::string request_key) {
  auto open_work = [grant = ctx.grant, local_path] {
    return open_upload_source(grant, local_path);
  };
  auto opened =
      co_await jvq_common::Runtime::current_or_process().spawn_blocking(std::move(open_work));
  if (!opened) co_return std::unexpected(opened.error());
  auto source = std::make_shared<UploadSource>(std::move(*opened));
  std::function<awaitable<Result<json>>()> attempt = [&ctx, source, &remote_path, &request_key] {
    return upload_attempt(ctx, source, remote_path, request_key);
  };
  co_return co_await run_transfer_attempts(ctx.remote, attempt, ctx.timing);
}

namespace {

awaitable<Result<json>> upload_path_here(FileRemote& remote, stdfs::path source_text,
                                         std::string destination, std::string request_key,
                                         bool overwrite, bool saved_client_roots, LineSink line,
                                         TransferTiming timing) {
  auto source = absolute_local_path(source_text);
  if (!source) co_return std::unexpected(source.error());
  auto grant = local_transfer_grant(*source, saved_client_roots);
  if (!grant) co_return std::unexpected(grant.error());
  auto name = local_file_name(*source);
  if (!name) co_return std::unexpected(name.error());
  std::string remote_root = destination;
  if (destination == "desktop" || (!destination.empty() && destination.back() == '/')) {
    while (!remote_root.empty() && remote_root.back() == '/') remote_root.pop_back();
    remote_root += "/" + *name;
  }
  TransferContext ctx{remote, *grant, std::move(request_key), overwrite, std::move(line),
                      timing, {}};
  auto stat_work = [grant = ctx.grant, path = *source] {
    return job_store::stat_file_entry(grant, path);
  };
  auto stat =
      co_await jvq_common::Runtime::current_or_process().spawn_blocking(std::move(stat_work));
  if (!stat) co_return std::unexpected(stat.error());
  const json& kind = file_client_detail::member(*stat, "kind");
  if (kind == "file") co_return co_await transfer_files(ctx, *source, remote_root, ctx.request_key);
  if (kind == "directory") co_return co_await upload_tree(ctx, *source, remote_root);
  co_return fail("source is not a regular file or directory");
}

}  // namespace

awaitable<Result<json>> upload_path(FileRemote& remote, const stdfs::path& source_text,
                                    std::string destination, std::string request_key,
                                    bool overwrite, bool saved_client_roots, LineSink line,
                                    TransferTiming timing) {
  auto here = upload_path_here(remote, source_text, std::move(destination), std::move(request_key),
                               overwrite, saved_client_roots, std::move(line), timing);
  co_return co_await jvq_common::on_strand(remote.executor(), std::move(here));
}

}  // namespace automation_client
