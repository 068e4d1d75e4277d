#include "job_store/records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "testing/testing.hpp"

namespace job_store {
namespace {

const char* kGrant =
    R"({"id":"6f1c3a52-8d47-4b1e-9a0c-2b7d5e4f1a90","name":"laptop","account":"ann","controller":"c1",)"
    R"("device":"d1","scopes":["files_read","exec"],"file_roots":["/srv/a","/srv/a"],"expires_ms":99})";

using quillon_testing::err;

std::string secret_json(int count, int value = 7) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(value);
  return s + "]";
}

std::string grant_with(const std::string& key, const std::string& value) {
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(kGrant);
  j[key] = nlohmann::ordered_json::parse(value);
  return j.dump();
}

TEST(Records, GrantInfoRoundTripsInDeclarationOrder) {
  auto g = parse_grant_info(kGrant);
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_EQ(g->scopes, (ScopeSet{Scope::FilesRead, Scope::Exec}));
  EXPECT_EQ(g->file_roots.size(), 2u);  // duplicates kept
  EXPECT_EQ(*to_json(*g), kGrant);

  // Reversed keys, an unknown key and whitespace read the same; the unknown key is dropped.
  const char* shuffled =
      "{ \"expires_ms\": 99, \"file_roots\": [\"/srv/a\", \"/srv/a\"],\n \"extra\": {\"x\": [1, "
      "2]},"
      " \"scopes\": [\"exec\", \"files_read\"], \"device\": \"d1\", \"controller\": \"c1\","
      " \"account\": \"ann\", \"name\": \"laptop\", \"id\": "
      "\"6f1c3a52-8d47-4b1e-9a0c-2b7d5e4f1a90\" }";
  auto s = parse_grant_info(shuffled);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(*s, *g);
  EXPECT_EQ(*to_json(*s), kGrant);

  std::string deep = grant_with("expires_ms", "99");
  deep.insert(1, "\"x\":" + std::string(127, '[') + std::string(127, ']') + ",");
  EXPECT_TRUE(parse_grant_info(deep)) << err(parse_grant_info(deep));

  auto v = grant_info_from_json(nlohmann::json::parse(kGrant));
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(*v, *g);
}

TEST(Records, ScopeSetsCollapseAndSort) {
  auto s = parse_scope_set(R"(["input","files_read",{"input":null}])");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(to_json(*s), R"(["files_read","input"])");
  EXPECT_EQ(*scope_from_name("screenshot"), Scope::Screenshot);
  EXPECT_EQ(scope_name(Scope::FilesWrite), "files_write");
  EXPECT_EQ(err(scope_from_name("admin")),
            "unknown variant `admin`, expected one of `files_read`, `files_write`, `exec`, "
            "`screenshot`, `input`");
  auto empty = scope_set_from_json(nlohmann::json::array());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Records, CredentialFormsAndSecretRules) {
  std::string grant = kGrant;
  auto c = parse_credential(R"({"info":)" + grant + R"(,"secret":)" + secret_json(32, 0) + "}");
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(*to_json(*c), R"({"info":)" + grant + R"(,"secret":)" + secret_json(32, 0) + "}");
  auto arr = parse_credential("[" + grant + "," + secret_json(32, 0) + "]");
  ASSERT_TRUE(arr) << arr.error().message;
  EXPECT_EQ(*arr, *c);
  auto from_value =
      credential_from_json(nlohmann::json::parse("[" + grant + "," + secret_json(32, 9) + "]"));
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(from_value->secret[31], 9);
}

TEST(Records, WipingACredentialValueZeroesOnlyItsSecret) {
  const std::string grant = kGrant;
  const std::string object = R"({"info":)" + grant + R"(,"secret":)" + secret_json(32, 9) + "}";
  const std::string array = "[" + grant + "," + secret_json(32, 9) + "]";
  for (const auto& text : {object, array}) {
    auto value = nlohmann::json::parse(text);
    wipe_credential_secret(value);
    // Still a credential: the same grant, a secret of zeros.
    auto wiped = credential_from_json(value);
    ASSERT_TRUE(wiped) << wiped.error().message;
    EXPECT_EQ(wiped->info, *parse_grant_info(kGrant));
    EXPECT_EQ(wiped->secret, decltype(wiped->secret){});
  }
  // What is no credential stays as it was.
  for (const char* text : {R"({"secret":"abc"})", "[1,[2,3],4]", "null", R"({"info":{}})"}) {
    auto value = nlohmann::json::parse(text);
    wipe_credential_secret(value);
    EXPECT_EQ(value, nlohmann::json::parse(text)) << text;
  }
}

TEST(Records, PairingCredentialIsOptionalOnlyInObjectForm) {
  auto p = parse_pairing(
      R"({"id":"0b7a4c8e-1111-4c2d-8e3f-123456789abc","account":"a","controller":"c","name":"n",)"
      R"("scopes":["screenshot"],"expires_ms":5})");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_FALSE(p->credential);
  EXPECT_EQ(
      *to_json(*p),
      R"({"id":"0b7a4c8e-1111-4c2d-8e3f-123456789abc","account":"a","controller":"c","name":"n",)"
      R"("scopes":["screenshot"],"expires_ms":5,"credential":null})");
  auto seven = parse_pairing(R"(["i","a","c","n",[],5,null])");
  ASSERT_TRUE(seven) << seven.error().message;
  EXPECT_FALSE(seven->credential);
}

TEST(Records, CommandSpecDefaultsAndCanonicalOrder) {
  auto s = parse_command_spec(R"(["/bin/echo",["hi"],"/tmp",{"b":"2","a":"1"},1000])");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(s->label.empty());
  EXPECT_TRUE(s->depends_on.empty());
  EXPECT_FALSE(s->resource_group);
  EXPECT_EQ(*to_json(*s),
            R"({"program":"/bin/echo","args":["hi"],"cwd":"/tmp","env":{"a":"1","b":"2"},)"
            R"("timeout_ms":1000,"label":"","depends_on":[],"resource_group":null})");
  auto obj = parse_command_spec(
      R"({"timeout_ms":1,"cwd":"/","program":"x","env":{"k":"1","k":"2"},"resource_group":"g"})");
  ASSERT_TRUE(obj) << obj.error().message;
  EXPECT_EQ(obj->env.at("k"), "2");  // a repeated variable keeps the later value
  EXPECT_EQ(obj->resource_group, "g");
  auto big = parse_command_spec(R"({"program":"x","cwd":"/","timeout_ms":18446744073709551615})");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->timeout_ms, 18446744073709551615u);
}

TEST(Records, WritingRefusesInvalidUtf8) {
  CommandSpec s;
  s.program = "x";
  s.cwd = std::string("/tmp/\xff");
  EXPECT_EQ(err(to_json(s)), "path contains invalid UTF-8 characters");
  s.cwd = "/tmp";
  s.label = "\xc3";
  EXPECT_EQ(err(to_json(s)), "text contains invalid UTF-8 characters");
  s.label = "tab\t\"q\"\\ \x01 é";
  EXPECT_NE(to_json(s)->find(R"("label":"tab\t\"q\"\\ \u0001 é")"), std::string::npos);
}

// Each case: which reader, the text, and the start of the message (the whole message
// where the column is easy to see).
TEST(Records, ReadErrors) {
  enum Kind { Grant, Cred, Pair, Spec };
  const std::string g = kGrant;
  const std::string g7 = R"(["i","n","a","c","d",[],[])";
  struct Case {
    Kind kind;
    std::string text, start;
  } cases[] = {
      {Grant, R"({"id":"x"})", "missing field `name` at line 1 column 10"},
      {Grant,
       R"({"id":"i","name":"n","account":"a","controller":"c","device":"d","file_roots":[]})",
       "missing field `scopes` at line 1 column 81"},
      {Grant, g7 + "]",
       "invalid length 7, expected struct GrantInfo with 8 elements at line 1 column 27"},
      {Grant, g7 + ",1,2]", "trailing characters at line 1 column 30"},
      {Grant, g7 + ",1,]", "trailing comma at line 1 column 30"},
      {Grant, R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 15"},
      {Grant, "5", "invalid type: integer `5`, expected struct GrantInfo at line 1 column 1"},
      {Grant, g + " x", "trailing characters at line 1 column "},
      {Grant, grant_with("expires_ms", "-1"),
       "invalid value: integer `-1`, expected u64 at line 1 column "},
      {Grant, grant_with("expires_ms", "1.5"),
       "invalid type: floating point `1.5`, expected u64 at line 1"},
      {Grant, grant_with("expires_ms", "\"9\""),
       "invalid type: string \"9\", expected u64 at line 1"},
      {Grant, grant_with("scopes", R"(["exec","admin"])"),
       "unknown variant `admin`, expected one of `files_read`, `files_write`, `exec`, "
       "`screenshot`, "
       "`input` at line 1"},
      {Grant, grant_with("name", "7"), "invalid type: integer `7`, expected a string at line 1"},
      {Grant, grant_with("file_roots", "[1]"),
       "invalid type: integer `1`, expected path string at line 1"},
      {Grant, grant_with("scopes", "{}"), "invalid type: map, expected a sequence at line 1"},
      // The record's own object is the first of at most 128 levels.
      {Grant, "{\"x\":" + std::string(128, '[') + std::string(128, ']') + "}",
       "recursion limit exceeded at line 1"},
      {Grant, R"({"id":"x",)", "EOF while parsing a value at line 1 column 10"},
      {Grant, R"({"id":nul})", "expected ident at line 1 column 10"},
      {Grant, "{\"id\":\"a\nb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2"},
      {Cred, "[" + g + "," + secret_json(31) + "]",
       "invalid length 31, expected an array of length 32 at"},
      {Cred, "[" + g + "," + secret_json(33) + "]", "trailing characters at"},
      {Cred, "[" + g + ",[256]]", "invalid value: integer `256`, expected u8 at"},
      {Pair, R"(["i","a","c","n",[],5])",
       "invalid length 6, expected struct Pairing with 7 elements at"},
      {Spec, R"(["p",[]])", "invalid length 2, expected struct CommandSpec with 8 elements at"},
      {Spec, R"({"program":"p","cwd":"/","timeout_ms":1,"env":{"a":1}})",
       "invalid type: integer `1`, expected a string at"},
      {Spec, R"({"program":"p","cwd":"/","timeout_ms":1,"env":[]})",
       "invalid type: sequence, expected a map at"},
  };
  for (const auto& c : cases) {
    std::string got;
    switch (c.kind) {
      case Grant:
        got = err(parse_grant_info(c.text));
        break;
      case Cred:
        got = err(parse_credential(c.text));
        break;
      case Pair:
        got = err(parse_pairing(c.text));
        break;
      case Spec:
        got = err(parse_command_spec(c.text));
        break;
    }
    EXPECT_EQ(got.rfind(c.start, 0), 0u) << "text: " << c.text << "\n got: " << got;
  }
}

TEST(Records, ErrorsFromParsedValuesCarryNoPosition) {
  auto j = nlohmann::json::parse(R"(["i","n","a","c","d",[],[],1,2])");
  EXPECT_EQ(err(grant_info_from_json(j)), "invalid length 9, expected fewer elements in array");
  j = nlohmann::json::parse(R"({"program":"p","timeout_ms":1})");
  EXPECT_EQ(err(command_spec_from_json(j)), "missing field `cwd`");
  EXPECT_EQ(err(command_spec_from_json(nullptr)),
            "invalid type: null, expected struct CommandSpec");
  EXPECT_EQ(err(scope_set_from_json(nlohmann::json::parse(R"([{"exec":null,"input":null}])"))),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(err(scope_set_from_json(nlohmann::json::parse("[3]"))),
            "invalid type: integer `3`, expected string or map");
}

}  // namespace
}  // namespace job_store
