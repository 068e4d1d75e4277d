#pragma once
// SHA-256 over data that arrives in pieces.
#include <memory>
#include <string>
#include <string_view>

namespace jvq_common {

// SHA-256 fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  // The digest of everything fed so far as 64 lower-case hexadecimal digits; the hasher
  // starts over afterwards.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace jvq_common
