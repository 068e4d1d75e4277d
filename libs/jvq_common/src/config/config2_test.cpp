#include "config/config_test_fixture.hpp"

namespace jvq_common::config::testing {
namespace {

namespace ps = password_security;

class Config2Test : public ConfigTest {};

TEST_F(Config2Test, MissingFileGivesDefaultsAndWritesNothing) {
  EXPECT_EQ(get_config2(), Config2{});
  EXPECT_EQ(get_option("anything"), "");
  EXPECT_TRUE(get_options().empty());
  EXPECT_FALSE(std::filesystem::exists(file("2")));
  EXPECT_TRUE(logs->entries().empty());
}

TEST_F(Config2Test, StoredFileReadsBackInPythonWithSealedSecrets) {
  Config2 c;
  c.rendezvous_server = "rs.example:21116";
  c.nat_type = 2;
  c.serial = -7;
  c.unlock_pin = "1234";
  c.trusted_devices = "";
  c.socks = Socks5Server{"socks5://127.0.0.1:1080", "üser 'x'", "p\"w\nd"};
  c.options = {{"enable-audio", "N"}, {"weird key.x", "multi\nline 'q'"}};
  ASSERT_EQ(set_config2(c), true);
  auto json = python_toml(file("2"));
  EXPECT_EQ(json["rendezvous_server"], "rs.example:21116");
  EXPECT_EQ(json["nat_type"], 2);
  EXPECT_EQ(json["serial"], -7);
  EXPECT_EQ(json["socks"]["proxy"], "socks5://127.0.0.1:1080");
  EXPECT_EQ(json["socks"]["username"], "üser 'x'");
  EXPECT_EQ(json["options"]["weird key.x"], "multi\nline 'q'");
  const std::string pin = json["unlock_pin"], pw = json["socks"]["password"];
  EXPECT_TRUE(pin.starts_with("00"));
  EXPECT_EQ(ps::decrypt_secret_or_keep(pin).text, "1234");
  EXPECT_EQ(ps::decrypt_secret_or_keep(pw).text, "p\"w\nd");

  // A new process sees the same record, and an unchanged secret keeps its ciphertext.
  restart();
  EXPECT_EQ(get_config2(), c);
  c.nat_type = 1;
  ASSERT_EQ(set_config2(c), true);
  auto again = python_toml(file("2"));
  EXPECT_EQ(again["unlock_pin"], pin);
  EXPECT_EQ(again["socks"]["password"], pw);
  EXPECT_EQ(set_config2(c), false);
}

TEST_F(Config2Test, LayoutOfAMinimalRecord) {
  ASSERT_TRUE(set_option("k", "v"));
  EXPECT_EQ(read(""), "");  // Config untouched
  EXPECT_EQ(read("2"),
            "rendezvous_server = ''\nnat_type = 0\nserial = 0\nunlock_pin = ''\n"
            "trusted_devices = ''\n\n[options]\nk = 'v'\n");
}

TEST_F(Config2Test, TolerantReading) {
  struct Case {
    const char* text;
    Config2 want;
    bool logs_failure;
  } cases[] = {
      {"nat_type = 'x'\nserial = 5\n",
       [] {
         Config2 c;
         c.serial = 5;
         return c;
       }(),
       false},
      {"serial = 2147483648\nrendezvous_server = 'r'\n",
       [] {
         Config2 c;
         c.rendezvous_server = "r";
         return c;
       }(),
       false},
      {"rendezvous_server = 'r'\n[options]\na = 'x'\nb = 1\n",
       [] {
         Config2 c;
         c.rendezvous_server = "r";
         return c;
       }(),
       false},
      {"rendezvous_server = 'r'\nsocks = 5\n", Config2{}, true},
      {"[socks]\nproxy = 'p'\nextra = 'e'\nusername = 3\n",
       [] {
         Config2 c;
         c.socks = Socks5Server{"p", "", ""};
         return c;
       }(),
       false},
      {"\xEF\xBB\xBFserial = 9\n",
       [] {
         Config2 c;
         c.serial = 9;
         return c;
       }(),
       false},
      {"serial = 1\nserial = 2\n", Config2{}, true},
      {"this is [ not toml", Config2{}, true},
      {"socks = { proxy = 'inline' }\n",
       [] {
         Config2 c;
         c.socks = Socks5Server{"inline", "", ""};
         return c;
       }(),
       false},
  };
  for (const auto& c : cases) {
    restart();
    logs->clear();
    write("2", c.text);
    EXPECT_EQ(get_config2(), c.want) << c.text;
    EXPECT_EQ(logged("Failed to load config '"), c.logs_failure) << c.text;
    if (c.logs_failure) {
      EXPECT_TRUE(logged("': Bad TOML data"));
      EXPECT_EQ(read("2"), c.text);  // a broken file is not rewritten by loading
    }
  }
}

TEST_F(Config2Test, PlainSecretsAreSealedAtFirstUse) {
  write("2", "unlock_pin = '4321'\n[socks]\nproxy = 'p'\npassword = 'pw'\n");
  EXPECT_EQ(get_unlock_pin(), "4321");
  EXPECT_EQ(get_socks()->password, "pw");
  auto json = python_toml(file("2"));
  EXPECT_EQ(ps::decrypt_secret_or_keep(json["unlock_pin"].get<std::string>()).text, "4321");
  EXPECT_TRUE(json["socks"]["password"].get<std::string>().starts_with("00"));
}

// Proxy credentials are secrets like the others: nothing of them is in the file in the
// clear, every reader of the record gets them back, and an unchanged one keeps its
// ciphertext across stores.
TEST_F(Config2Test, ProxyCredentialsAreSealedInTheFile) {
  Config2 c;
  c.socks = Socks5Server{"http://alice:s3cret-url@proxy.example:3128", "bob", "s3cret-field"};
  c.options = {{"proxy-url", "socks5://carol:s3cret-option-url@10.0.0.1:1080"},
               {"proxy-password", "s3cret-option"},
               {"proxy-username", "dave"}};
  ASSERT_EQ(set_config2(c), true);
  const auto text = read("2");
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  auto json = python_toml(file("2"));
  const std::string address = json["socks"]["proxy"], url = json["options"]["proxy-url"],
                    password = json["options"]["proxy-password"];
  EXPECT_EQ(ps::decrypt_secret_or_keep(address).text, c.socks->proxy);
  EXPECT_EQ(ps::decrypt_secret_or_keep(url).text, "socks5://carol:s3cret-option-url@10.0.0.1:1080");
  EXPECT_EQ(ps::decrypt_secret_or_keep(password).text, "s3cret-option");
  EXPECT_EQ(json["options"]["proxy-username"], "dave");

  restart();
  EXPECT_EQ(get_config2(), c);
  EXPECT_EQ(get_socks(), c.socks);
  EXPECT_EQ(get_option("proxy-password"), "s3cret-option");
  ASSERT_TRUE(set_option("enable-audio", "N"));
  auto again = python_toml(file("2"));
  EXPECT_EQ(again["socks"]["proxy"], address);
  EXPECT_EQ(again["options"]["proxy-url"], url);
  EXPECT_EQ(again["options"]["proxy-password"], password);

  // An address without credentials is no secret and stays readable.
  ASSERT_TRUE(set_socks(Socks5Server{"socks5://127.0.0.1:1080", "", ""}));
  EXPECT_EQ(python_toml(file("2"))["socks"]["proxy"], "socks5://127.0.0.1:1080");
}

TEST_F(Config2Test, PlainProxyCredentialsOfOlderVersionsReadAndAreSealed) {
  write("2",
        "[socks]\nproxy = 'http://alice:pw1@proxy.example:3128'\nusername = ''\npassword = ''\n"
        "[options]\nproxy-url = 'http://carol:pw2@h:1'\nproxy-password = 'pw3'\nproxy-username = "
        "'dave'\n");
  EXPECT_EQ(get_socks()->proxy, "http://alice:pw1@proxy.example:3128");
  EXPECT_EQ(get_option("proxy-url"), "http://carol:pw2@h:1");
  EXPECT_EQ(get_option("proxy-password"), "pw3");
  const auto text = read("2");
  for (const char* secret : {"pw1", "pw2", "pw3"})
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  restart();
  EXPECT_EQ(get_socks()->proxy, "http://alice:pw1@proxy.example:3128");
  EXPECT_EQ(get_option("proxy-password"), "pw3");
  EXPECT_EQ(get_option("proxy-username"), "dave");
}

TEST_F(Config2Test, SetterReportsAFailedStore) {
  std::filesystem::create_directories(file("2") / "blocker");  // rename over it fails
  auto r = set_option("enable-audio", "N");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to write configuration file");
  EXPECT_TRUE(logged("Failed to store 2 config: Failed to write configuration file"));
  EXPECT_EQ(get_option("enable-audio"), "N");  // in memory as set
  Config2 c = get_config2();
  c.serial = 9;
  EXPECT_FALSE(set_config2(c));
}

}  // namespace
}  // namespace jvq_common::config::testing
