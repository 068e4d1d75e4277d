#include <gtest/gtest.h>

#include "job_store/reply.hpp"

namespace job_store {
namespace {

TEST(Reply, ReadsBothFormsStrictly) {
  struct Case {
    std::string text;
    std::optional<std::string> result;  // compact JSON of the result
    std::optional<std::string> error;
    std::string failure;  // the start of the error message, empty for success
  };
  const Case cases[] = {
      {R"({"result":{"b":1,"a":[true]}})", R"({"a":[true],"b":1})", std::nullopt, ""},
      {R"( {"error":"no such job","result":5} )", "5", "no such job", ""},
      {R"({"result":null,"error":null})", std::nullopt, std::nullopt, ""},
      {R"({"extra":{"x":[1,2]},"result":"ok"})", R"("ok")", std::nullopt, ""},
      {R"({})", std::nullopt, std::nullopt, ""},
      {R"([7,null])", "7", std::nullopt, ""},
      {R"([null,"refused"])", std::nullopt, "refused", ""},
      {R"([1])", "1", std::nullopt, ""},
      {R"({"result":1,"result":2})", {}, {}, "duplicate field `result`"},
      {R"({"error":"a","error":"b"})", {}, {}, "duplicate field `error`"},
      {R"({"result":1} x)", {}, {}, "trailing characters"},
      {R"({"error":5})", {}, {}, "invalid type: integer `5`, expected a string"},
      {R"([1,null,3])", {}, {}, "trailing characters"},
      {R"("result")", {}, {}, "invalid type: string \"result\", expected struct Reply"},
      {R"("a\u0000\u0001\u007f\"\\\n\t\u00e9")",
       {},
       {},
       R"(invalid type: string "a\0\u{1}\u{7f}\"\\\n\té", expected struct Reply)"},
      {R"({"result":)", {}, {}, "EOF while parsing a value"},
      {"", {}, {}, "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    auto r = parse_reply(c.text);
    if (!c.failure.empty()) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_TRUE(r.error().message.starts_with(c.failure))
          << c.text << " -> " << r.error().message;
      EXPECT_NE(r.error().message.find(" at line 1 column "), std::string::npos)
          << r.error().message;
      continue;
    }
    ASSERT_TRUE(r) << c.text << " -> " << r.error().message;
    EXPECT_EQ(r->result ? std::optional(r->result->dump()) : std::nullopt, c.result) << c.text;
    EXPECT_EQ(r->error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace job_store
