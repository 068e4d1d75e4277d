#include <sodium.h>

#include "config/config_test_fixture.hpp"

namespace jvq_common::config::testing {
namespace {

namespace ps = password_security;
using nlohmann::json;

class ConfigRecord : public ConfigTest {
 protected:
  std::string sealed(std::string_view v) { return *ps::encrypt_secret_or_keep(v, 128); }
  static KeyPair fresh_pair() {
    unsigned char pk[32], sk[64];
    crypto_sign_ed25519_keypair(pk, sk);
    return KeyPair{SecretBytes(sk, sk + 64), ByteVector(pk, pk + 32)};
  }
};

TEST_F(ConfigRecord, FirstStartGeneratesAndStoresAnId) {
  EXPECT_EQ(get_id(), "188501342");
  EXPECT_TRUE(logged("ID is invalid, generating new one"));
  const std::string text = read("");
  EXPECT_EQ(text.find("\nid ="), std::string::npos);
  EXPECT_TRUE(text.find("password = ''\nsalt = ''\nkey_pair = [\n    [],\n    [],\n]\n"
                        "key_confirmed = false\n\n[keys_confirmed]\n") != std::string::npos)
      << text;
  auto j = python_toml(file(""));
  EXPECT_FALSE(j.contains("id"));
  EXPECT_EQ(ps::decrypt_secret_or_keep(j["enc_id"].get<std::string>()).text, "188501342");
  EXPECT_EQ(j["keys_confirmed"], json::object());
}

TEST_F(ConfigRecord, IdRules) {
  write("", "id = '123456789'\n");
  EXPECT_EQ(get_id(), "123456789");
  auto j = python_toml(file(""));
  EXPECT_FALSE(j.contains("id"));
  EXPECT_EQ(ps::decrypt_secret_or_keep(j["enc_id"].get<std::string>()).text, "123456789");

  restart();
  write("", "id = '123'\nenc_id = '" + sealed("987654321") + "'\n");
  EXPECT_EQ(get_id(), "987654321");

  // An enc_id sealed on another machine does not open: a new ID, the key pair kept.
  restart();
  const KeyPair pair = fresh_pair();
  Config c;
  c.id = "555";
  c.key_pair = pair;
  ASSERT_TRUE(store_config(c));
  sys->set_uid("another-machine-entirely-00000000");
  restart();
  EXPECT_EQ(get_id(), "188501342");
  EXPECT_EQ(load_config().key_pair, pair);
}

TEST_F(ConfigRecord, OverlongIdIsDroppedAndRegenerated) {
  ASSERT_TRUE(set_id(std::string(129, '7')));
  EXPECT_EQ(python_toml(file(""))["enc_id"], "");
  restart();
  EXPECT_EQ(get_id(), "188501342");
}

TEST_F(ConfigRecord, RepeatedStoresKeepCiphertexts) {
  write("", "id = '42'\npassword = 'plain pw'\n");
  (void)get_id();  // converts the plain id and seals the password
  restart();
  const Config c = get_config();  // as loaded: with enc_id and the sealed password
  ASSERT_TRUE(store_config(c));
  auto first = python_toml(file(""));
  ASSERT_TRUE(store_config(c));
  auto second = python_toml(file(""));
  EXPECT_EQ(first["enc_id"], second["enc_id"]);
  EXPECT_EQ(first["password"], second["password"]);
  EXPECT_TRUE(first["password"].get<std::string>().starts_with("00"));
  EXPECT_EQ(ps::decrypt_secret_or_keep(first["password"].get<std::string>()).text, "plain pw");
}

TEST_F(ConfigRecord, SetConfigComparesAndInvalidatesTheKeyPairCache) {
  Config c = get_config();
  std::filesystem::remove(file(""));
  EXPECT_EQ(set_config(c), false);
  EXPECT_FALSE(std::filesystem::exists(file("")));

  const KeyPair cached = get_key_pair();
  quillon_testing::wait_for_background_stores();
  c = get_config();
  c.salt = "new salt";
  EXPECT_EQ(set_config(c), true);
  EXPECT_EQ(python_toml(file(""))["salt"], "new salt");
  EXPECT_FALSE(logged("key pair cache invalidated"));

  c.key_pair = fresh_pair();
  EXPECT_EQ(set_config(c), true);
  EXPECT_TRUE(logged("key pair cache invalidated"));
  EXPECT_EQ(get_key_pair(), c.key_pair);
  EXPECT_NE(get_key_pair(), cached);
}

TEST_F(ConfigRecord, KeyConfirmed) {
  Config c = get_config();
  c.key_confirmed = true;
  c.keys_confirmed = {{"a", true}, {"b", false}};
  ASSERT_EQ(set_config(c), true);
  ASSERT_TRUE(set_key_confirmed(true));
  EXPECT_EQ(get_config().keys_confirmed.size(), 2u);
  std::filesystem::remove(file(""));
  ASSERT_TRUE(set_key_confirmed(true));  // unchanged: nothing written
  EXPECT_FALSE(std::filesystem::exists(file("")));
  ASSERT_TRUE(set_key_confirmed(false));
  EXPECT_FALSE(get_key_confirmed());
  EXPECT_TRUE(get_config().keys_confirmed.empty());
  EXPECT_EQ(python_toml(file(""))["key_confirmed"], false);
}

TEST_F(ConfigRecord, KeyPairIsCreatedOnceAndStoredInTheBackground) {
  const KeyPair pair = get_key_pair();
  EXPECT_TRUE(logged("Generated new keypair for id: "));
  ASSERT_EQ(pair.secret_key.size(), 64u);
  ASSERT_EQ(pair.public_key.size(), 32u);
  EXPECT_TRUE(
      std::equal(pair.public_key.begin(), pair.public_key.end(), pair.secret_key.begin() + 32));
  quillon_testing::wait_for_background_stores();
  EXPECT_EQ(load_config().key_pair, pair);
  EXPECT_EQ(get_config().key_pair, pair);
  std::filesystem::remove(file(""));  // the cache answers without the file
  EXPECT_EQ(get_key_pair(), pair);
}

// A pair found in the file is read once: later calls answer from the cache, even when
// the file changes underneath without set_config or goes away.
TEST_F(ConfigRecord, AStoredKeyPairIsCachedAtTheFirstCall) {
  const KeyPair stored = fresh_pair();
  Config c;
  c.key_pair = stored;
  ASSERT_TRUE(store_config(c));
  restart();
  EXPECT_EQ(get_key_pair(), stored);
  c.key_pair = fresh_pair();
  ASSERT_TRUE(store_config(c));
  EXPECT_EQ(get_key_pair(), stored);
  std::filesystem::remove(file(""));
  EXPECT_EQ(get_key_pair(), stored);
  EXPECT_FALSE(logged("Generated new keypair"));
}

TEST_F(ConfigRecord, KeyPairValuesThatAreNotBytesLoadAsEmpty) {
  for (const char* text : {"key_pair = [[1, 256], [2]]\n", "key_pair = [[1], [2], [3]]\n",
                           "key_pair = 'x'\n", "key_pair = [[1, 'a'], []]\n"}) {
    write("", text);
    EXPECT_EQ(load_config().key_pair, KeyPair{}) << text;
  }
  write("", "key_pair = [[1, 2], [3]]\nkey_confirmed = 'yes'\nsalt = 's'\n");
  Config c = load_config();
  EXPECT_EQ(c.key_pair.public_key, ByteVector{3});
  EXPECT_FALSE(c.key_confirmed);
  EXPECT_EQ(c.salt, "s");
}

// A hostile or damaged identity file never crashes the loader; it reads as defaults.
TEST_F(ConfigRecord, HostileFilesLoadAsDefaults) {
  std::string deep(100000, '[');
  std::string many = "key_pair = [[";
  for (int i = 0; i < 200000; ++i) many += "1,";
  many += "]]\n";
  const std::vector<std::string> texts = {"enc_id = 'trunc",
                                          "\x00\x01\x02garbage",
                                          "a = 1\na = 2\n",
                                          "key_pair = " + deep,
                                          std::string("salt = '\xc3\x28'\n"),
                                          "[keys_confirmed]\nx = 1\n",
                                          many};
  for (const auto& t : texts) {
    write("", t);
    Config c = load_config();
    if (t != many) {
      EXPECT_EQ(c, Config{}) << t.substr(0, 20);
    }
  }
}

// The TOML parser recurses once per key segment: a long dotted key or table header must
// fail the load (logged, defaults used) instead of exhausting the stack.
TEST_F(ConfigTest, DeepKeyPathsFailTheLoadOfEveryRecordFile) {
  std::string dotted, header = "[", quoted;
  for (int i = 0; i < 50000; ++i) {
    dotted += i ? ".a" : "a";
    header += i ? ".a" : "a";
    quoted += i ? " . 'a'" : "'a'";
  }
  for (std::string text : {dotted + " = 1\n", header + "]\nx = 1\n",
                           "[[" + header.substr(1) + "]]\n", "x = { " + quoted + " = 1 }\n"}) {
    SCOPED_TRACE(text.substr(0, 12));
    for (std::string_view suffix : {"", "2", "_local"}) {
      write(suffix, "salt = 's'\nrendezvous_server = 'r'\nremote_id = 'r'\n" + text);
    }
    restart();
    logs->clear();
    EXPECT_EQ(load_config().salt, "");
    EXPECT_EQ(load_config2().rendezvous_server, "");
    EXPECT_EQ(load_local_config().remote_id, "");
    for (std::string_view suffix : {"", "2", "_local"})
      EXPECT_TRUE(logged("Failed to load config '" + file(suffix).string() + "'")) << suffix;
  }
  // A few segments, as hand-written files have them, still load.
  write("2", "rendezvous_server = 'r'\n[options.more]\nx = 1\n[a.b.c.d]\ne.f.g = 1\n");
  restart();
  EXPECT_EQ(load_config2().rendezvous_server, "r");
}

TEST_F(ConfigRecord, WithoutTheMachineIdentityTheFileIsNeverReplaced) {
  const KeyPair pair = fresh_pair();
  Config c;
  c.id = "777";
  c.key_pair = pair;
  ASSERT_TRUE(store_config(c));
  const std::string before = read("");
  sys->set_uid(std::nullopt);
  restart();
  // The ID cannot be opened now; the regenerated one cannot be sealed, so the file
  // with the device's identity and key pair stays as it was.
  (void)get_id();
  EXPECT_EQ(read(""), before);
  EXPECT_EQ(get_key_pair(), pair);
}

}  // namespace
}  // namespace jvq_common::config::testing
