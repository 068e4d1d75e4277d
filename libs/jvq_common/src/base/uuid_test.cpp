#include "jvq_common/base/uuid.hpp"

#include <gtest/gtest.h>

#include "jvq_common/base/digest.hpp"

namespace jvq_common {
namespace {

TEST(Uuid, ParsesEveryStandardFormToOneCanonicalText) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  for (const char* text :
       {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E55044-10B1-426F-9247-BB680E5FE0C8",
        "67e5504410b1426f9247bb680e5fe0c8", "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}) {
    auto c = canonical_uuid(text);
    ASSERT_TRUE(c) << text << ": " << c.error().message;
    EXPECT_EQ(*c, canonical) << text;
  }
  for (const char* bad :
       {"", "67e55044", "67e55044-10b1-426f-9247-bb680e5fe0cx",
        "67e5504410b1-426f-9247-bb680e5fe0c8-", "67e55044-10b1-426f-9247bb680e5fe0c8",
        "[67e55044-10b1-426f-9247-bb680e5fe0c8]", "67e55044_10b1_426f_9247_bb680e5fe0c8"}) {
    auto c = canonical_uuid(bad);
    EXPECT_FALSE(c) << bad;
    if (!c) {
      EXPECT_FALSE(c.error().message.empty());
    }
  }
}

TEST(Uuid, NewOnesAreRandomVersionFour) {
  Uuid a = Uuid::new_v4(), b = Uuid::new_v4();
  EXPECT_NE(a, b);
  std::string s = a.to_string();
  ASSERT_EQ(s.size(), 36u);
  EXPECT_EQ(s[14], '4');
  EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos);
  EXPECT_EQ(*canonical_uuid(s), s);
}

TEST(Digest, Sha256Hex) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace jvq_common
