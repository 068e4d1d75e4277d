#pragma once
// The JSON layer of the IPC schema: the shared strict readers and writer, with the
// frames' rules (no positions in messages, the frame checked as UTF-8 before it is read).
#include "jvq_common/json/reader.hpp"
#include "jvq_common/json/writer.hpp"

namespace ipc::json {

using jvq_common::json::BufferedEntry;
using jvq_common::json::BufferedValue;
using jvq_common::json::Kind;
using jvq_common::json::Number;
using jvq_common::json::Writer;

// The rules every IPC frame is read with.
const jvq_common::json::Rules& rules();

// The readers over a frame's text and over a buffered content, with those rules.
struct Stream : jvq_common::json::Stream {
  explicit Stream(std::string_view text) : jvq_common::json::Stream(text, rules()) {}
};
struct Tree : jvq_common::json::Tree {
  explicit Tree(BufferedValue& root) : jvq_common::json::Tree(root, rules()) {}
};

}  // namespace ipc::json
