#include "jvq_common/transport/bytes_codec.hpp"

#include <sodium.h>

#include <algorithm>
#include <new>

namespace jvq_common {
namespace {

using detail::SpareStorage;

struct SpareStorageCleanup {
  SpareStorageCleanup() { detail::t_spare_storage.state = SpareStorage::kInUse; }
  ~SpareStorageCleanup() {
    auto& s = detail::t_spare_storage;
    ::operator delete(std::exchange(s.mem, nullptr));
    s.cap = 0;
    s.state = SpareStorage::kEnded;  // buffers dropped later are freed
  }
};

void keep_storage(std::uint8_t* mem, std::size_t cap) noexcept {
  auto& s = detail::t_spare_storage;
  if (cap > detail::kSpareStorageMax || s.state == SpareStorage::kEnded) {
    ::operator delete(mem);
    return;
  }
  static thread_local SpareStorageCleanup cleanup;  // frees the kept storage at thread end
  // The most recent one is kept: it predicts the next request best.
  if (s.mem) ::operator delete(s.mem);
  s.mem = mem;
  s.cap = cap;
}

// Storage of at least `need` bytes, `want` when fresh; its size goes to `cap`.
std::uint8_t* take_storage(std::size_t need, std::size_t want, std::size_t& cap) {
  auto& s = detail::t_spare_storage;
  if (s.mem && detail::spare_storage_fits(s.cap, need, want)) {
    cap = s.cap;
    return std::exchange(s.mem, nullptr);
  }
  cap = want;
  return static_cast<std::uint8_t*>(::operator new(want));
}

}  // namespace

std::unexpected<Error> detail::frame_overflow() {
  return fail(ErrorKind::InvalidInput, "Overflow");
}

std::unexpected<Error> detail::frame_too_big() {
  return fail(ErrorKind::InvalidData, "Too big packet");
}

constinit thread_local SpareStorage detail::t_spare_storage{nullptr, 0, SpareStorage::kUnused};

void ByteBuf::drop_storage() noexcept { keep_storage(mem_, cap_); }

void ByteBuf::wipe() noexcept {
  if (mem_) sodium_memzero(mem_, cap_);
  clear();
}

void ByteBuf::make_room(std::size_t n) {
  std::size_t live = size();
  if (cap_ - live >= n) {
    // Reusing the consumed front is enough.
    if (live) std::memmove(mem_, data(), live);
    head_ = 0;
    tail_ = live;
    return;
  }
  std::size_t want = std::max(live + n, std::min(2 * cap_, live + std::max(n, live)));
  std::size_t cap = 0;
  std::uint8_t* fresh = take_storage(live + n, want, cap);
  if (live) std::memcpy(fresh, data(), live);
  free_storage();
  mem_ = fresh;
  cap_ = cap;
  head_ = 0;
  tail_ = live;
}

}  // namespace jvq_common
