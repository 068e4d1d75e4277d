// The wire names and field orders of IPC messages, pinned as text: a round trip alone
// cannot see two names swapped or two fields written in the other order, but the
// other end of the channel reads them by name and position.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ipc/data.hpp"
#include "schema/samples.hpp"
#include "testing/testing.hpp"

namespace {

using namespace ipc;
using namespace ipc::data;

std::vector<std::string> golden_lines() {
  std::ifstream in(std::filesystem::path(QUILLON_SOURCE_DIR) /
                   "src/ipc/src/schema/samples_golden.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(IpcGoldenText, EverySampleIsWrittenAsItsGoldenText) {
  const auto samples = ipc::testing::all_samples();
  const auto golden = golden_lines();
  ASSERT_EQ(golden.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(encode_ipc_data(samples[i]), golden[i]) << "sample " << i;
}

TEST(IpcGoldenText, EveryButtonAndKeyNameInDeclarationOrder) {
  const std::vector<std::string> buttons = {"Left",       "Middle",     "Right",
                                            "Back",       "Forward",    "ScrollUp",
                                            "ScrollDown", "ScrollLeft", "ScrollRight"};
  for (std::size_t i = 0; i < buttons.size(); ++i)
    EXPECT_EQ(encode_ipc_data(Mouse{mouse::Down{static_cast<MouseButton>(i)}}),
              R"({"t":"Mouse","c":{"t":"Down","c":")" + buttons[i] + "\"}}");
  const std::vector<std::string> keys = {
      "Alt",        "Backspace",    "CapsLock", "Command", "Control",  "Delete",  "DownArrow",
      "End",        "Escape",       "F1",       "F10",     "F11",      "F12",     "F2",
      "F3",         "F4",           "F5",       "F6",      "F7",       "F8",      "F9",
      "Home",       "LeftArrow",    "Meta",     "Option",  "PageDown", "PageUp",  "Return",
      "RightArrow", "Shift",        "Space",    "Super",   "Tab",      "UpArrow", "Windows",
      "Numpad0",    "Numpad1",      "Numpad2",  "Numpad3", "Numpad4",  "Numpad5", "Numpad6",
      "Numpad7",    "Numpad8",      "Numpad9",  "Cancel",  "Clear",    "Pause",   "Kana",
      "Hangul",     "Junja",        "Final",    "Hanja",   "Kanji",    "Convert", "Select",
      "Print",      "Execute",      "Snapshot", "Insert",  "Help",     "Sleep",   "Separator",
      "VolumeUp",   "VolumeDown",   "Mute",     "Scroll",  "NumLock",  "RWin",    "Apps",
      "Multiply",   "Add",          "Subtract", "Decimal", "Divide",   "Equals",  "NumpadEnter",
      "RightShift", "RightControl", "RightAlt"};
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(encode_ipc_data(
                  Keyboard{keyboard::KeyDown{InputKey::plain(static_cast<InputKey::Name>(i))}}),
              R"({"t":"Keyboard","c":{"t":"KeyDown","c":")" + keys[i] + "\"}}");
}

}  // namespace
