#pragma once
// Builders of test documents, and a check that reads one content in all three forms.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ipc/data.hpp"

namespace ipc::testing {

inline std::string doc_t_first(std::string_view tag, std::string_view content) {
  return fmt::format(R"({{"t":"{}","c":{}}})", tag, content);
}
inline std::string doc_c_first(std::string_view tag, std::string_view content) {
  return fmt::format(R"({{"c":{},"t":"{}"}})", content, tag);
}
inline std::string doc_array(std::string_view tag, std::string_view content) {
  return fmt::format(R"(["{}",{}])", tag, content);
}

// The other two forms of a document the writer produced: "c" before "t", and the array.
inline std::pair<std::string, std::string> other_forms(const std::string& text) {
  auto q = text.find('"', 6);
  std::string tag = text.substr(6, q - 6);
  if (text.size() == q + 2) return {text, doc_array(tag, "null")};
  std::string content = text.substr(q + 6, text.size() - q - 7);
  return {doc_c_first(tag, content), doc_array(tag, content)};
}

// Contents by variant: each case is read with "t" first, with "c" first and in the array
// form, and all three must agree.
struct ContentCase {
  std::string_view tag;
  std::string_view content;
  bool ok;
};

inline void check_all_orders(const ContentCase& c) {
  std::string docs[] = {doc_t_first(c.tag, c.content), doc_c_first(c.tag, c.content),
                        doc_array(c.tag, c.content)};
  auto first = decode_ipc_data(docs[0]);
  EXPECT_EQ(bool(first), c.ok) << docs[0] << (first ? "" : ": " + first.error().message);
  for (int i = 1; i < 3; ++i) {
    auto r = decode_ipc_data(docs[i]);
    EXPECT_EQ(bool(r), c.ok) << docs[i] << (r ? "" : ": " + r.error().message);
    if (r && first) {
      EXPECT_EQ(*r, *first) << docs[i];
    }
  }
}

}  // namespace ipc::testing
