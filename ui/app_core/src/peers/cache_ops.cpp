// The address-book and group caches: documents the UI keeps for the next start. They
// hold the account's access token, so they are sealed on disk.
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/config/paths.hpp"
#include "log_target.hpp"
#include "peers/peers_internal.hpp"

namespace app_core::peers {

namespace {

using core_abi::Call;
using jvq_common::Result;
using ui_abi::Op;
using ui_abi::Value;
namespace ps = jvq_common::password_security;

constexpr std::size_t kMaxCacheDocument = 4u << 20;
// Sealing adds a version byte, a nonce and a tag.
constexpr std::size_t kMaxSealedCache = kMaxCacheDocument + 256;

struct Cache {
  const char* file;
  const char* what;
  // Its line of blocking work.
  std::size_t line;
};
constexpr Cache kAbCache{"ab_cache", "address book", 0};
constexpr Cache kGroupCache{"group_cache", "group", 1};

std::filesystem::path cache_path(const Cache& c) { return jvq_common::config::settings_dir() / c.file; }

Result<void> save(const Cache& c, const std::string& doc) {
  if (doc.size() > kMaxCacheDocument)
    return jvq_common::fail(fmt::format("the {} cache is larger than 4 MiB", c.what));
  auto sealed = ps::symmetric_crypt(doc, true);
  if (!sealed) return jvq_common::fail(fmt::format("the {} cache could not be sealed: {}", c.what, sealed.error().message));
  const auto path = cache_path(c);
  if (path.empty()) return jvq_common::fail("no settings directory");
  if (auto r = jvq_common::fs::ensure_private_dir(path.parent_path()); !r) return r;
  return jvq_common::fs::write_file_atomic(
      path, std::string_view(reinterpret_cast<const char*>(sealed->data()), sealed->size()));
}

Result<std::string> load(const Cache& c) {
  const auto path = cache_path(c);
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return std::string();
  auto bytes = jvq_common::fs::read_file(path, kMaxSealedCache);
  if (!bytes) return std::unexpected(bytes.error());
  auto opened = ps::symmetric_crypt(*bytes, false);
  if (!opened) {
    // Sealed on another machine, or damaged: the UI pulls the data afresh.
    JVQ_WARN(kTarget, "the {} cache does not open: {}", c.what, opened.error().message);
    return std::string();
  }
  return std::string(opened->begin(), opened->end());
}

Result<void> clear(const Cache& c) {
  const auto path = cache_path(c);
  std::error_code ec;
  if (!path.empty() && !std::filesystem::remove(path, ec) && ec)
    return jvq_common::fail(fmt::format("the {} cache: {}", c.what, ec.message()));
  return {};
}

// The cache's operations run in call order: a save asked for after a clear lands after it.
template <class Work>
void in_line(PeersContext& ctx, const Cache& c, Reply reply, Work work) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  if (!ctx.in_line(c.line, [shared, work = std::move(work)]() mutable { work(*shared); }))
    shared->error("the core is stopping");
}

void add_cache(TablePart& part, PeersContext& ctx, const Cache& c, Op save_op, Op load_op, Op clear_op) {
  part.async(save_op, [&ctx, &c](Reply reply, const Call& call) {
    in_line(ctx, c, std::move(reply), [&c, doc = call.text("json")](Reply& r) {
      if (auto saved = save(c, doc); !saved) return r.error(saved.error().message);
      r.ok_default();
    });
  });
  part.async(load_op, [&ctx, &c](Reply reply, const Call&) {
    in_line(ctx, c, std::move(reply), [&c](Reply& r) {
      auto doc = load(c);
      if (!doc) return r.error(doc.error().message);
      r.ok(Value{std::move(*doc)});
    });
  });
  part.async(clear_op, [&ctx, &c](Reply reply, const Call&) {
    in_line(ctx, c, std::move(reply), [&c](Reply& r) {
      if (auto cleared = clear(c); !cleared) return r.error(cleared.error().message);
      r.ok_default();
    });
  });
}

}  // namespace

void add_cache_ops(TablePart& part, PeersContext& ctx) {
  add_cache(part, ctx, kAbCache, Op::mainSaveAb, Op::mainLoadAb, Op::mainClearAb);
  add_cache(part, ctx, kGroupCache, Op::mainSaveGroup, Op::mainLoadGroup, Op::mainClearGroup);
}

}  // namespace app_core::peers
