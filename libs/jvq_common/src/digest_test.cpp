#include "jvq_common/digest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "jvq_common/sha256.hpp"

namespace jvq_common {
namespace {

// FIPS 180-2 examples; the hasher fed whole, in pieces of several sizes, and again
// after a digest (it starts over).
TEST(Digest, Sha256MatchesPublishedVectorsInAnyPieces) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.text), c.digest) << c.text.size();
    Sha256 h;
    for (std::size_t piece : {1u, 7u, 64u, 65537u}) {
      for (std::size_t at = 0; at < c.text.size(); at += piece)
        h.update(std::string_view(c.text).substr(at, piece));
      EXPECT_EQ(h.hex_digest(), c.digest) << c.text.size() << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace jvq_common
