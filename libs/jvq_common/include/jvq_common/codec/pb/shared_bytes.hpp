#pragma once
// An immutable, reference-counted byte slice. Copies share the storage, so a bytes
// field parsed from a received frame can point into that frame instead of copying.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jvq_common::pb {

class SharedBytes {
 public:
  SharedBytes() = default;
  // Takes over the vector's storage without copying it.
  explicit SharedBytes(std::vector<std::uint8_t>&& v);
  // Refers to `n` bytes at `p` that `owner` keeps alive.
  SharedBytes(std::shared_ptr<const void> owner, const std::uint8_t* p, std::size_t n) noexcept
      : owner_(std::move(owner)), data_(p), size_(n) {}

  static SharedBytes copy_of(std::span<const std::uint8_t> s);
  static SharedBytes copy_of(std::string_view s) {
    return copy_of(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }

  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const std::uint8_t* begin() const noexcept { return data_; }
  const std::uint8_t* end() const noexcept { return data_ + size_; }
  std::uint8_t operator[](std::size_t i) const noexcept { return data_[i]; }
  std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }
  std::string_view view() const noexcept { return {reinterpret_cast<const char*>(data_), size_}; }
  std::vector<std::uint8_t> to_vector() const { return {begin(), end()}; }
  const std::shared_ptr<const void>& owner() const noexcept { return owner_; }

  // The sub-range [offset, offset + n), sharing this storage; the caller checks bounds.
  SharedBytes slice(std::size_t offset, std::size_t n) const noexcept {
    return SharedBytes(owner_, data_ + offset, n);
  }

  bool operator==(const SharedBytes& o) const noexcept {
    return size_ == o.size_ && (size_ == 0 || std::memcmp(data_, o.data_, size_) == 0);
  }

 private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace jvq_common::pb
