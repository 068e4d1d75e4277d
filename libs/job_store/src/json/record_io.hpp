#pragma once
// Entry points that run the reader or the writer over one whole record and turn their
// failures into error values.
#include <string>
#include <string_view>
#include <utility>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "jvq_common/base/error.hpp"

namespace job_store::json {

// Reads one value that fills the whole text (whitespace around it allowed).
template <class T, class F>
[[nodiscard]] jvq_common::Result<T> read_record(std::string_view text, Reader::Origin origin,
                                                F&& read) {
  Reader r(text, origin);
  try {
    T value{};
    read(r, value);
    r.finish();
    return value;
  } catch (ReadFailure& f) {
    return jvq_common::fail(std::move(f.message));
  }
}

template <class F>
[[nodiscard]] jvq_common::Result<std::string> write_record(F&& write) {
  Writer w;
  try {
    write(w);
  } catch (WriteFailure& f) {
    return jvq_common::fail(std::move(f.message));
  }
  return w.take();
}

}  // namespace job_store::json
