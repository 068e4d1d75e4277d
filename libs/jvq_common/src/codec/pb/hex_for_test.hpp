#pragma once
// Hex helpers for the codec tests: "2A 00" <-> bytes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "jvq_common/codec/pb/wire.hpp"

namespace jvq_common::pb::testing {

// int32 and int64 -1 as ten varint bytes.
inline const std::string kMinus1 = "FF FF FF FF FF FF FF FF FF 01";

inline std::vector<std::uint8_t> hex(std::string_view s) {
  std::vector<std::uint8_t> out;
  int hi = -1;
  for (char c : s) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      continue;
    }
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

inline std::string to_hex(std::span<const std::uint8_t> b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(digits[b[i] >> 4]);
    out.push_back(digits[b[i] & 15]);
  }
  return out;
}

template <class M>
std::string encode_hex(const M& m) {
  return to_hex(encode(m));
}

// Parses `in` as M and encodes it again: the hex of the result, or "FAIL: <error>".
template <class M>
std::string reencode_hex(std::string_view in) {
  auto bytes = hex(in);
  auto m = decode<M>(bytes);
  if (!m) return "FAIL: " + m.error().message;
  return encode_hex(*m);
}

// One row of a parse table: `want` is the re-encoded hex, or "FAIL" for a refusal.
struct ReencodeCase {
  const char* name;
  std::string (*fn)(std::string_view);
  std::string in;
  std::string want;
};

inline void expect_reencodes(std::span<const ReencodeCase> cases) {
  for (const ReencodeCase& c : cases) {
    std::string got = c.fn(c.in);
    if (c.want == "FAIL") {
      EXPECT_TRUE(got.starts_with("FAIL")) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

}  // namespace jvq_common::pb::testing
