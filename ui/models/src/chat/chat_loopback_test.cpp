// Chat and a voice call with the stand-in core's loopback peer, which echoes every chat
// line and takes every call.
#include <gtest/gtest.h>

#include "session/loopback_testing.hpp"
#include "ui_models/chat.hpp"

namespace ui_models {
namespace chat_loopback_test {

using session_testing::LoopbackSession;
using ui_core::testing::process_until;

TEST(ChatLoopback, AMessageEchoesBackAndACallGoesWaitingConnectedClosed) {
  LoopbackSession s;
  ASSERT_TRUE(s.connected());
  ChatModel& m = *s.ffi->chatModel();
  m.changeCurrentKey({"one", clientModeID});
  m.inputText = "  hello <b>there</b> ";
  ASSERT_TRUE(m.handleInputKey(true, false));
  const MessageKey key{"one", clientModeID};
  ASSERT_TRUE(process_until([&] { return m.find(key) && m.find(key)->chatMessages.size() == 2; }));
  const auto& entries = m.find(key)->chatMessages;
  EXPECT_EQ(entries[0].text, "hello <b>there</b>");
  EXPECT_EQ(entries[0].sender.id, "one");
  EXPECT_EQ(entries[1].sender.id, m.localUser().id);

  std::vector<VoiceCallStatus> seen;
  QObject::connect(&m, &ChatModel::voiceCallStatusChanged, [&] { seen.push_back(m.voiceCallStatus()); });
  const QUuid session = s.ffi->session();
  (void)s.ffi->impl().sessionRequestVoiceCall(session);
  ASSERT_TRUE(process_until([&] { return m.voiceCallStatus() == VoiceCallStatus::connected; }));
  (void)s.ffi->impl().sessionCloseVoiceCall(session);
  ASSERT_TRUE(process_until([&] { return m.voiceCallStatus() == VoiceCallStatus::notStarted; }));
  EXPECT_EQ(seen, (std::vector<VoiceCallStatus>{VoiceCallStatus::waitingForResponse, VoiceCallStatus::connected,
                                                VoiceCallStatus::notStarted}));
}

}  // namespace chat_loopback_test
}  // namespace ui_models
