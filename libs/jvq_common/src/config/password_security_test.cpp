/*
 * Tests the sealed form of secrets from both sides: round trips and odd inputs through the
 * library's own functions, and exchange with PyNaCl in a Python process. Other tests take the
 * machine identity away through the fake system `sys` and check that sealing stops, that logging
 * is capped and that a later identity is picked up. The last one builds a value by hand under the
 * device's public key to reach the fallback in symmetric_crypt.
 */
#include "jvq_common/config/password_security.hpp"

#include <sodium.h>

#include "config/config_test_fixture.hpp"
#include "jvq_common/base/base64.hpp"

namespace jvq_common::config::testing {
namespace {

namespace ps = password_security;

class Secrets : public ConfigTest {
 protected:
  // Dereferences the result unchecked, so it is for tests in which the machine identity is
  // readable.
  std::string seal(std::string_view v) { return *ps::encrypt_secret_or_keep(v, 128); }
  // The arguments arrive as sys.argv[1] onwards. A failed assert in the script ends Python with a
  // non-zero code, which is reported here together with the script.
  std::string python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {quillon_testing::system_python(), "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = quillon_testing::run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << script;
    return r.out;
  }
};

TEST_F(Secrets, SealAndOpenEdgeCases) {
  EXPECT_EQ(seal(""), "");
  EXPECT_EQ(ps::decrypt_secret_or_keep(""), (ps::Opened{"", false, false}));
  const std::string s1 = seal("secret"), s2 = seal("secret");
  // Each seal draws its own nonce, so equal secrets give different texts that both open.
  EXPECT_NE(s1, s2);
  EXPECT_EQ(ps::decrypt_secret_or_keep(s1), (ps::Opened{"secret", true, false}));
  EXPECT_EQ(ps::decrypt_secret_or_keep(s2).text, "secret");
  EXPECT_EQ(*jvq_common::base64::decode(s1.substr(2)), *jvq_common::base64::decode(s1.substr(2)));
  // Six bytes of text plus the fixed 41: version 1, nonce 24, tag 16.
  EXPECT_EQ(jvq_common::base64::decode(s1.substr(2))->size(), 6u + 41u);

  EXPECT_EQ(seal(s1), s1);  // already sealed: kept, and reported
  EXPECT_TRUE(logged("Duplicate encryption!"));

  std::string c128, c129;
  // "é" takes two bytes in UTF-8, so c128 is 256 bytes long and still fits: the limit of 128
  // counts characters. One more character gives an empty result.
  for (int i = 0; i < 128; ++i) c128 += "é";
  c129 = c128 + "x";
  EXPECT_EQ(ps::decrypt_secret_or_keep(seal(c128)).text, c128);
  EXPECT_EQ(seal(c129), "");

  // "00" with a rest that is no Base64 is plain text.
  EXPECT_EQ(ps::decrypt_secret_or_keep("00zz!"), (ps::Opened{"00zz!", false, true}));
  EXPECT_TRUE(seal("00zz!").starts_with("00"));
  // The input itself starts with "00", so the prefix alone would not show that it was sealed.
  EXPECT_NE(seal("00zz!"), "00zz!");
  // Valid Base64 of fewer than 16 bytes that does not open: plain as well.
  EXPECT_TRUE(ps::decrypt_secret_or_keep("00AAAA").needs_store);
  // The sealed shape that does not open (another machine): kept, not sealed again.
  const std::string foreign = "00" + jvq_common::base64::encode(ByteVector(60, 7));
  // The 60 bytes are long enough for both layouts but open under neither. The last field stays
  // false, which keeps the value from being sealed over.
  EXPECT_EQ(ps::decrypt_secret_or_keep(foreign), (ps::Opened{foreign, false, false}));
  // An unchanged secret returns the very same text, despite the random nonce a new seal would
  // bring.
  EXPECT_EQ(*ps::encrypt_secret_if_changed("secret", s1), s1);
  EXPECT_NE(*ps::encrypt_secret_if_changed("other", s1), s1);
}

TEST_F(Secrets, EmptyPlainTextSealedIsFortyOneBytes) {
  auto sealed = ps::symmetric_crypt("", true);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 41u);
  // Opening yields an empty vector inside a successful result, which is distinct from a failure to
  // open.
  auto opened = ps::symmetric_crypt(sealed->data(), sealed->size(), false);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

// libsodium as Python sees it: our seal opens there, and its seal (both layouts)
// opens here.
TEST_F(Secrets, PythonNaclAgreesOnTheSealedForm) {
  // SecretBox takes exactly 32 bytes, so the identity is cut to the same leading bytes that the
  // library uses as its key.
  const std::string key = sys->uid->substr(0, 32);
  const std::string sealed = seal("pässword 'x'");
  // Takes the layout apart independently: byte 0 is the version, bytes 1 to 24 the nonce, the rest
  // the box. The umlaut, blank and quotes in the secret check that its bytes come through
  // unchanged.
  const std::string script =
      "import sys, base64, nacl.secret\n"
      "key, text = sys.argv[1].encode(), sys.argv[2]\n"
      "raw = base64.b64decode(text[2:], validate=True)\n"
      "assert text.startswith('00') and raw[0] == 1\n"
      "box = nacl.secret.SecretBox(key)\n"
      "print(box.decrypt(raw[25:], raw[1:25]).decode(), end='')\n";
  EXPECT_EQ(python(script, {key, sealed}), "pässword 'x'");

  // Prints two lines, first the versioned layout, then a bare box under 24 zero bytes as nonce.
  // The second print adds no newline, so the text after the first one is the value alone.
  const std::string make =
      "import sys, base64, nacl.secret, nacl.utils\n"
      "box = nacl.secret.SecretBox(sys.argv[1].encode())\n"
      "nonce = nacl.utils.random(24)\n"
      "v1 = b'\\x01' + nonce + box.encrypt(b'from python', nonce).ciphertext\n"
      "legacy = box.encrypt(b'legacy form', bytes(24)).ciphertext\n"
      "print('00' + base64.b64encode(v1).decode())\n"
      "print('00' + base64.b64encode(legacy).decode(), end='')\n";
  const std::string out = python(make, {key});
  const auto nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(ps::decrypt_secret_or_keep(out.substr(0, nl)).text, "from python");
  EXPECT_EQ(ps::decrypt_secret_or_keep(out.substr(nl + 1)).text, "legacy form");
}

TEST_F(Secrets, WithoutTheMachineIdentityNothingIsSealed) {
  // Has to come before the first seal, since an identity once cached would still be answered
  // afterwards.
  sys->set_uid(std::nullopt);
  EXPECT_FALSE(ps::encrypt_secret_or_keep("pin", 128));
  EXPECT_TRUE(logged("Failed to get machine uid in macOS retry #"));
  // A record with a secret is then not stored at all, never stored in the clear.
  auto r = set_unlock_pin("1234");
  EXPECT_FALSE(r);
  EXPECT_FALSE(std::filesystem::exists(file("2")));
  EXPECT_TRUE(logged("Failed to store 2 config: Failed to encrypt configuration secret"));
}

// The first call also logs its retries, but their text goes on with "in macOS retry" and does not
// match the counted prefix. All 40 calls fail, and 30 of them leave the counted message.
TEST_F(Secrets, OnlyThirtyFailuresAreLogged) {
  sys->set_uid(std::nullopt);
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(ps::machine_secret_key());
  int n = 0;
  for (const auto& e : logs->entries())
    if (e.message.starts_with("Failed to get machine uid: ")) ++n;
  EXPECT_EQ(n, 30);
  // The retries are over by now, yet each call still makes one attempt, so the new identity is
  // found.
  sys->set_uid("later-readable-machine-id-0000000");
  EXPECT_EQ(*ps::machine_secret_key(), "later-readable-machine-id-0000000");
}

// Values that older versions sealed under the device's public key still open.
TEST_F(Secrets, ValueSealedUnderThePublicKeyOpens) {
  unsigned char pk[32], sk[64];
  crypto_sign_ed25519_keypair(pk, sk);
  Config c;
  // Both halves are stored because a pair with an empty secret key is ignored when the public key
  // is looked up.
  c.key_pair = KeyPair{SecretBytes(sk, sk + 64), ByteVector(pk, pk + 32)};
  c.id = "1";
  ASSERT_TRUE(store_config(c));
  // Seal as an older version did: the public key as key material.
  unsigned char nonce[24];
  randombytes_buf(nonce, sizeof nonce);
  const std::string plain = "old secret";
  ByteVector raw(1 + 24 + 16 + plain.size());
  raw[0] = 1;
  std::copy(nonce, nonce + 24, raw.begin() + 1);
  // The machine identity is readable here, so opening first fails under it and then succeeds with
  // the public key.
  crypto_secretbox_easy(raw.data() + 25, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, pk);
  EXPECT_EQ(ps::decrypt_secret_or_keep("00" + jvq_common::base64::encode(raw)).text, plain);
}

}  // namespace
}  // namespace jvq_common::config::testing
