// Fetching a file or tree from the device. Each target is received through a transfer
// store of its own under "received" in the automation home, so an interrupted download
// resumes from the local partial file once the device confirms that its prefix still
// matches, and the target appears only complete and verified.
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "automation_client/file_client.hpp"
#include "automation_host/home.hpp"
#include "file_client/transfer_steps.hpp"
#include "job_store/file_access.hpp"
#include "job_store/job_records.hpp"
#include "job_store/transfer_store.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace automation_client {
namespace {

namespace stdfs = std::filesystem;
using boost::asio::awaitable;
using file_client_detail::kListPage;
using file_client_detail::kMaxDirectoryQueue;
using file_client_detail::member;
using file_client_detail::remote_child;
using jvq_common::fail;
using json = nlohmann::json;

// Pages of one directory listing: a device whose "next_offset" never ends cannot hold the
// download for ever.
constexpr int kMaxListPages = 1000;

// A name from the device that becomes part of a local path: never one that walks
// elsewhere, and no NUL that would cut it short at the system call.
bool is_plain_remote_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string path_text(const stdfs::path& p) { return jvq_common::utf8::to_lossy(p.native()); }

awaitable<Result<json>> download_attempt(TransferContext& ctx,
                                         const std::shared_ptr<job_store::TransferStore>& store,
                                         const std::string& remote_path,
                                         const stdfs::path& local_path,
                                         const std::string& store_key) {
  auto& rt = jvq_common::Runtime::current_or_process();
  std::string no_raw;
  json begin_params = {{"path", remote_path}};
  auto begun = co_await ctx.remote.call("files.download.begin", std::move(begin_params), no_raw);
  if (!begun) co_return std::unexpected(begun.error());
  auto remote = job_store::transfer_from_json(begun->result);
  if (!remote) co_return std::unexpected(remote.error());

  auto begin_work = [store, grant = ctx.grant, store_key, local_path, size = remote->total_bytes,
                     sha = remote->sha256, overwrite = ctx.overwrite] {
    return job_store::begin_upload(*store, grant, store_key, local_path, size, sha, overwrite);
  };
  auto local_begun = co_await rt.spawn_blocking(std::move(begin_work));
  if (!local_begun) co_return std::unexpected(local_begun.error());
  auto local = job_store::transfer_from_json(member(*local_begun, "transfer"));
  if (!local) co_return std::unexpected(local.error());

  if (local->status == "succeeded") {
    // Lets the device close its side of a transfer the target already holds.
    json end_params = {{"transfer_id", remote->id}, {"offset", remote->total_bytes}};
    auto ended = co_await ctx.remote.call("files.download.chunk", std::move(end_params), no_raw);
    if (!ended) co_return std::unexpected(ended.error());
  } else {
    std::uint64_t offset = 0;
    if (local->transferred != 0) {
      json prefix_params = {{"transfer_id", remote->id}, {"length", local->transferred}};
      auto prefix =
          co_await ctx.remote.call("files.download.prefix", std::move(prefix_params), no_raw);
      if (!prefix) co_return std::unexpected(prefix.error());
      if (member(prefix->result, "sha256") != member(*local_begun, "prefix_sha256"))
        co_return fail("local partial file no longer matches this source; use a new request key");
      offset = local->transferred;
    }
    file_client_detail::Progress progress(ctx.timing.progress_interval);
    while (offset < remote->total_bytes) {
      json chunk_params = {{"transfer_id", remote->id}, {"offset", offset}};
      auto chunk =
          co_await ctx.remote.call("files.download.chunk", std::move(chunk_params), no_raw);
      if (!chunk) co_return std::unexpected(chunk.error());
      if (chunk->raw.empty()) co_return fail("source ended before its declared length");
      auto data = std::make_shared<std::string>(std::move(chunk->raw));
      auto write_work = [store, grant = ctx.grant, id = local->id, offset, data] {
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data->data()),
                                            data->size());
        return job_store::write_upload_chunk(*store, grant, id, offset, bytes);
      };
      auto written = co_await rt.spawn_blocking(std::move(write_work));
      if (!written) co_return std::unexpected(written.error());
      offset = written->transferred;
      progress.chunk_done(ctx.line, remote->id, offset, remote->total_bytes);
    }
    auto finish_work = [store, grant = ctx.grant, id = local->id] {
      return job_store::finish_upload(*store, grant, id);
    };
    auto finished = co_await rt.spawn_blocking(std::move(finish_work));
    if (!finished) co_return std::unexpected(finished.error());
  }
  json finish_params = {{"transfer_id", remote->id}, {"sha256", remote->sha256}};
  auto done = co_await ctx.remote.call("files.download.finish", std::move(finish_params), no_raw);
  if (!done) co_return std::unexpected(done.error());
  co_return json{{"kind", "download"},
                 {"status", "succeeded"},
                 {"path", path_text(local_path)},
                 {"total_bytes", remote->total_bytes},
                 {"sha256", remote->sha256}};
}

awaitable<Result<json>> download_tree(TransferContext& ctx, const std::string& source,
                                      const stdfs::path& target) {
  auto& rt = jvq_common::Runtime::current_or_process();
  std::vector<std::pair<std::string, stdfs::path>> pending = {{source, target}};
  std::uint64_t file_count = 0, total_bytes = 0;
  FailureList failures;
  failures.line = ctx.line;
  std::string no_raw;
  while (!pending.empty()) {
    auto [remote_dir, local_dir] = std::move(pending.back());
    pending.pop_back();
    auto mkdir_work = [grant = ctx.grant, local_dir] {
      return job_store::make_directory_entry(grant, local_dir);
    };
    if (auto made = co_await rt.spawn_blocking(std::move(mkdir_work)); !made) {
      push_path_error(failures, path_text(local_dir), made.error());
      continue;
    }
    for (std::uint64_t offset = 0, pages = 0;; ++pages) {
      if (pages == kMaxListPages)
        co_return fail("remote directory listing exceeds " + std::to_string(kMaxListPages) +
                       " pages");
      json list_params = {{"path", remote_dir}, {"offset", offset}, {"limit", kListPage}};
      auto page = co_await ctx.remote.call("files.list", std::move(list_params), no_raw);
      if (!page) {
        push_path_error(failures, remote_dir, page.error());
        break;
      }
      const json& entries = member(page->result, "entries");
      if (!entries.is_array()) co_return fail("invalid remote directory");
      for (const auto& entry : entries) {
        const json& name_value = member(entry, "name");
        if (!name_value.is_string()) co_return fail("remote filename is missing");
        const auto& name = name_value.get_ref<const std::string&>();
        if (!is_plain_remote_name(name)) co_return fail("invalid remote filename");
        std::string child = remote_child(remote_dir, name);
        stdfs::path local_child = local_dir / name;
        const json& kind = member(entry, "kind");
        if (kind == "file") {
          auto got = co_await run_file_download(ctx, child, local_child);
          if (!got) {
            push_path_error(failures, child, got.error());
            continue;
          }
          ++file_count;
          if (const json& n = member(*got, "total_bytes"); n.is_number_unsigned())
            total_bytes += n.get<std::uint64_t>();
        } else if (kind == "directory" && pending.size() < kMaxDirectoryQueue) {
          pending.emplace_back(std::move(child), std::move(local_child));
        } else {
          push_skipped_path(failures, child);
        }
      }
      const json& next = member(page->result, "next_offset");
      if (!next.is_number_unsigned()) break;
      offset = next.get<std::uint64_t>();
    }
  }
  co_return transfer_summary("download", path_text(target), file_count, total_bytes, failures);
}

// The stores under "received" of other downloads: what nobody resumed within the retention
// period goes, with its partial files, and so does a store left empty. A store in use is a
// running download's and stays as it is.
void expire_received_stores(const stdfs::path& received, const std::string& own) {
  constexpr std::size_t kMaxStores = 4096;
  const auto expiry = automation_host::transfer_expiry(job_store::unix_time_ms());
  if (expiry.records_before_ms == 0) return;
  std::error_code ec;
  stdfs::directory_iterator it(received, ec);
  for (std::size_t seen = 0; !ec && it != stdfs::directory_iterator() && seen < kMaxStores;
       it.increment(ec), ++seen) {
    const std::string name = it->path().filename().native();
    if (name == own || !it->is_directory(ec) || it->is_symlink(ec)) continue;
    auto store = job_store::open_transfer_store(it->path());
    if (!store) continue;
    if (auto expired = job_store::expire_transfers(**store, expiry); !expired) continue;
    // Empty but for its lock file: the store itself goes (its lock still held).
    std::error_code list_ec;
    bool empty = true;
    for (const auto& entry : stdfs::directory_iterator(it->path(), list_ec))
      empty = empty && entry.path().filename() == "store.lock";
    if (list_ec || !empty) continue;
    stdfs::remove(it->path() / "store.lock", list_ec);
    stdfs::remove(it->path(), list_ec);
  }
}

}  // namespace

awaitable<Result<json>> run_file_download(TransferContext& ctx, std::string remote_path,
                                          const stdfs::path& local_path) {
  std::string store_key =
      download_store_key(ctx.remote.device_id(), remote_path, local_path, ctx.request_key);
  stdfs::path home = ctx.home.empty() ? automation_host::automation_home_dir() : ctx.home;
  auto& rt = jvq_common::Runtime::current_or_process();
  auto open_work = [received = home / "received", store_key] {
    expire_received_stores(received, store_key);
    return job_store::open_transfer_store(received / store_key);
  };
  auto store = co_await rt.spawn_blocking(std::move(open_work));
  if (!store) co_return std::unexpected(store.error());
  std::function<awaitable<Result<json>>()> attempt = [&ctx, store = *store, &remote_path,
                                                      &local_path, &store_key] {
    return download_attempt(ctx, store, remote_path, local_path, store_key);
  };
  auto result = co_await run_transfer_attempts(ctx.remote, attempt, ctx.timing);
  // A download that lost the device resumes from its partial file when retried; one that
  // failed otherwise ends for good, and its partial file and record with it.
  if (!result && !is_lost_link(result.error())) {
    auto discard = [store = *store] {
      return job_store::expire_transfers(*store, {UINT64_MAX, 0});
    };
    if (auto discarded = co_await rt.spawn_blocking(std::move(discard)); !discarded)
      JVQ_WARN("automation_client::download", "the failed download's partial file stays: {}",
               discarded.error().message);
  }
  // The store, and with it its lock, goes when the download returns.
  co_return result;
}

namespace {

awaitable<Result<json>> download_path_here(FileRemote& remote, std::string source,
                                           stdfs::path target_text, std::string request_key,
                                           bool overwrite, bool saved_client_roots, LineSink line,
                                           TransferTiming timing) {
  std::string no_raw;
  json stat_params = {{"path", source}};
  auto stat = co_await remote.call("files.stat", std::move(stat_params), no_raw);
  if (!stat) co_return std::unexpected(stat.error());
  const json& remote_path = member(stat->result, "path");
  if (!remote_path.is_string()) co_return fail("remote path is missing");
  auto target = absolute_local_path(target_text);
  if (!target) co_return std::unexpected(target.error());
  struct ::stat st {};
  if (::stat(target->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    auto name = remote_source_name(remote_path.get_ref<const std::string&>());
    if (!name) co_return std::unexpected(name.error());
    if (!is_plain_remote_name(*name)) co_return fail("invalid remote filename");
    *target /= *name;
  }
  auto grant = local_transfer_grant(*target, saved_client_roots);
  if (!grant) co_return std::unexpected(grant.error());
  TransferContext ctx{remote, *grant, std::move(request_key), overwrite, std::move(line),
                      timing, {}};
  const json& kind = member(stat->result, "kind");
  if (kind == "file") co_return co_await run_file_download(ctx, source, *target);
  if (kind == "directory") co_return co_await download_tree(ctx, source, *target);
  co_return fail("source is not a regular file or directory");
}

}  // namespace

awaitable<Result<json>> download_path(FileRemote& remote, std::string source,
                                      const stdfs::path& target_text, std::string request_key,
                                      bool overwrite, bool saved_client_roots, LineSink line,
                                      TransferTiming timing) {
  auto here = download_path_here(remote, std::move(source), target_text, std::move(request_key),
                                 overwrite, saved_client_roots, std::move(line), timing);
  co_return co_await jvq_common::on_strand(remote.executor(), std::move(here));
}

}  // namespace automation_client
