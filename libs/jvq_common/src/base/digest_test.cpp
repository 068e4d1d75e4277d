/*
 * Checks Sha256 and HmacSha256 against fixed digests, turning raw MAC bytes into lowercase hex for
 * comparison. Inputs are fed whole and in fragments, because a hasher that buffers partial blocks
 * can go wrong only at certain split points. The SHA-256 test keeps one hasher through all piece
 * sizes of a case, so it also depends on the hasher resetting after a digest, while the HMAC test
 * builds a new object for each MAC.
 */
#include "jvq_common/base/digest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "jvq_common/base/sha256.hpp"

namespace jvq_common {
namespace {

// Two digits per byte, high half first: 0x3f gives 3 and 15, so "3f".
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (auto b : bytes) {
    s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 15]);
  }
  return s;
}

// The span borrows the characters, so the string behind the view must outlive its use.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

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
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.text), c.digest) << c.text.size();
    Sha256 h;
    // Sizes 1 and 7 leave partly filled 64-byte blocks, 64 fits exactly, and 65537 ends one byte
    // past a block boundary. For the million-byte text that last size makes 15 full pieces and one
    // of 16945 bytes; the empty text makes no update call at all.
    for (std::size_t piece : {1u, 7u, 64u, 65537u}) {
      for (std::size_t at = 0; at < c.text.size(); at += piece)
        h.update(std::string_view(c.text).substr(at, piece));
      EXPECT_EQ(h.hex_digest(), c.digest) << c.text.size() << " in pieces of " << piece;
    }
    // A digest taken midway leaves the hasher where it stood.
    const std::size_t half = c.text.size() / 2;
    h.update(std::string_view(c.text).substr(0, half));
    EXPECT_EQ(h.hex_digest_so_far(), sha256_hex(c.text.substr(0, half)));
    h.update(std::string_view(c.text).substr(half));
    // Asked twice in a row, once without and once with the reset, to show that the first call
    // leaves the state intact.
    EXPECT_EQ(h.hex_digest_so_far(), c.digest);
    EXPECT_EQ(h.hex_digest(), c.digest);
  }
}

// RFC 4231 test cases 1, 2, 3 and 6 (a key longer than the block), and an empty key.
TEST(Digest, HmacSha256MatchesPublishedVectors) {
  const struct {
    std::string key, data;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    HmacSha256 whole(bytes_of(c.key));
    whole.update(bytes_of(c.data));
    EXPECT_EQ(hex(whole.finish()), c.mac) << c.data;
    HmacSha256 pieces(bytes_of(c.key));
    // The one-byte view points at the loop variable, so it is valid just for this update.
    for (char ch : c.data) pieces.update(bytes_of(std::string_view(&ch, 1)));
    EXPECT_EQ(hex(pieces.finish()), c.mac) << c.data << " byte by byte";
  }
}

}  // namespace
}  // namespace jvq_common
