#include "json/writer.hpp"

#include "jvq_common/base/utf8.hpp"

namespace job_store::json {

void Writer::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (need_comma_) out_.raw(',');
}

void Writer::open(char c) {
  separate();
  out_.raw(c);
  need_comma_ = false;
}

void Writer::close(char c) {
  out_.raw(c);
  need_comma_ = true;
}

void Writer::key(std::string_view k) {
  separate();
  checked_string(k);
  out_.raw(':');
  after_key_ = true;
}

void Writer::checked_string(std::string_view s) {
  if (!jvq_common::utf8::is_valid(s)) throw WriteFailure{"text contains invalid UTF-8 characters"};
  out_.string(s);
}

void Writer::string(std::string_view s) {
  separate();
  checked_string(s);
  need_comma_ = true;
}

void Writer::path(const std::filesystem::path& p) {
  const std::string& s = p.native();
  if (!jvq_common::utf8::is_valid(s)) throw WriteFailure{"path contains invalid UTF-8 characters"};
  string(s);
}

void Writer::u64(std::uint64_t v) {
  separate();
  out_.u64(v);
  need_comma_ = true;
}

void Writer::i64(std::int64_t v) {
  separate();
  out_.i64(v);
  need_comma_ = true;
}

void Writer::boolean(bool b) {
  separate();
  out_.boolean(b);
  need_comma_ = true;
}

void Writer::null() {
  separate();
  out_.null();
  need_comma_ = true;
}

}  // namespace job_store::json
