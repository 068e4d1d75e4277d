/*
 * Checks the nonce layout, the treatment of very short frames, and that sealing and key derivation
 * agree byte for byte with Python implementations. The comparisons run a script, then match its
 * hex output against what StreamKey and derive_session_keys produce. They hold only while
 * test_key() equals the scripts' bytes(range(32)). If its script fails, the sealing comparison is
 * skipped, but the derivation one, which needs just hashlib, fails.
 */
#include "jvq_common/base/hex.hpp"
#include "jvq_common/transport/stream_key.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/testing.hpp"
#include "transport/transport_test_fixture.hpp"

namespace jvq_common {
namespace {

using testing::as_bytes;
using testing::test_key;

TEST(StreamKey, NoncesAndShortFrames) {
  auto n1 = StreamKey::nonce(1), n2 = StreamKey::nonce(2);
  std::array<std::uint8_t, 24> e1{}, e2{};
  e1[0] = 1;
  e2[0] = 2;
  EXPECT_EQ(n1, e1);
  EXPECT_EQ(n2, e2);

  StreamKey a(test_key()), b(test_key());
  // Sealing nothing still gives a 16-byte tag, and opening that uses up a number.
  ByteBuf empty = a.seal({});
  EXPECT_EQ(empty.size(), 16u);
  ASSERT_TRUE(b.decrypt_frame(empty));
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(b.recv_seq(), 1u);

  // A single byte comes back unchanged and the counter stays at 1.
  ByteBuf one(as_bytes("z"));
  ASSERT_TRUE(b.decrypt_frame(one));
  EXPECT_EQ(one.view(), "z");
  EXPECT_EQ(b.recv_seq(), 1u);

  for (std::size_t n = 2; n < 16; ++n) {
    ByteBuf f(std::vector<std::uint8_t>(n, 3));
    auto r = b.decrypt_frame(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "decryption error");
  }
  // Frames refused for their length are counted too: 1 from before plus 14 for the sizes 2 to 15.
  EXPECT_EQ(b.recv_seq(), 15u);
}

TEST(StreamKey, MatchesPyNaClSecretBox) {
  auto py = quillon_testing::system_python();
  const char* script = R"(
import nacl.secret, sys
key = bytes(range(32))
box = nacl.secret.SecretBox(key)
for i, m in ((1, b"hello"), (2, b""), (3, b"x" * 300)):
    nonce = i.to_bytes(8, "little") + bytes(16)
    print(box.encrypt(m, nonce).ciphertext.hex())
)";
  auto out = quillon_testing::run_command({py, "-c", script});
  if (out.exit_code != 0) GTEST_SKIP() << "python3-nacl not available";
  std::vector<std::string> lines;
  std::string cur;
  for (char c : out.out) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  ASSERT_EQ(lines.size(), 3u);
  // Both keys start fresh and go through the messages in order, so message i uses counter i + 1,
  // the nonces 1, 2 and 3 of the script.
  StreamKey ours(test_key()), theirs(test_key());
  std::string msgs[] = {"hello", "", std::string(300, 'x')};
  for (int i = 0; i < 3; ++i) {
    ByteBuf sealed = ours.seal(as_bytes(msgs[i]));
    EXPECT_EQ(jvq_common::hex::encode(sealed.span()), lines[i]);
    // And what PyNaCl sealed opens here with the same counter.
    ByteBuf in;
    for (std::size_t j = 0; j + 1 < lines[i].size(); j += 2)
      in.append(std::vector<std::uint8_t>{
          static_cast<std::uint8_t>(std::stoi(lines[i].substr(j, 2), nullptr, 16))});
    ASSERT_TRUE(theirs.decrypt_frame(in));
    EXPECT_EQ(in.view(), msgs[i]);
  }
}

TEST(DeriveSessionKeys, MatchesKeyedBlake2bOfTheTranscript) {
  auto py = quillon_testing::system_python();
  std::string label(kSessionKeyLabel.begin(), kSessionKeyLabel.end());
  std::string script =
      "import hashlib\n"
      "k = bytes(range(32))\n"
      "for d in (1, 2):\n"
      "    h = hashlib.blake2b(key=k, digest_size=32)\n"
      "    h.update(b'" +
      label +
      "' + bytes([d]) + (7).to_bytes(4,'little') + (1).to_bytes(4,'little')"
      " + bytes([1])*32 + bytes([2])*32)\n"
      "    print(h.hexdigest())\n";
  auto out = quillon_testing::run_command({py, "-c", script});
  ASSERT_EQ(out.exit_code, 0);
  Key32 shared = test_key();
  KeyTranscript t{std::vector<std::uint8_t>(32, 1), std::vector<std::uint8_t>(32, 2), 7, 1};
  auto k = derive_session_keys(shared, true, t);
  ASSERT_TRUE(k);
  // With role true, direction 1 is the send key and direction 2 the receive key, the order in
  // which the script prints them.
  EXPECT_EQ(jvq_common::hex::encode(k->key()) + "\n" + jvq_common::hex::encode(*k->recv_key()) + "\n", out.out);
  // The shared secret is zeroed in the caller's own variable.
  EXPECT_EQ(shared, Key32{});
}

}  // namespace
}  // namespace jvq_common
