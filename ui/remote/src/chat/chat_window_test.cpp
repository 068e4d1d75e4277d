// A session's chat window in the page's overlay, offscreen: the model's toggle puts it in
// and takes it out, it blocks the page while focused, a press outside closes it in the
// product look and only unfocuses it in the classic one, a press inside focuses it again;
// and what a chat view reads of its model (the input's send rule, the read-only rule).
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include "overlay_testing.hpp"
#include "recording_core.hpp"
#include "remote_items.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/chat.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/blockable_overlay.hpp"
#include "ui_remote/chat_page.hpp"
#include "ui_remote/draggable_positions.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

using testing::overlay_view;

void press_at(QQuickWindow* view, QPoint at) {
  QTest::mousePress(view, Qt::LeftButton, {}, at);
  QTest::mouseRelease(view, Qt::LeftButton, {}, at);
}

TEST(ChatWindowOverlay, APressOutsideClosesItInTheProductLookAndOnlyUnfocusesItInTheClassicOne) {
  for (const bool product : {true, false}) {
    SCOPED_TRACE(product ? "product" : "classic");
    ui_core::testing::RecordingCore core;
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
    ui_core::testing::TestWindow t("remote", 7);
    ASSERT_TRUE(t.show());
    BlockableOverlayState state;
    ui_models::FFI ffi(*t.w);
    state.applyFfi(ffi);
    ChatWindowOverlay chat(ffi, state);
    auto view = overlay_view(t, state);
    ASSERT_TRUE(view);
    ui_models::ChatModel& m = *ffi.chatModel();

    m.toggleChatOverlay(QPointF(20, 30));
    ASSERT_TRUE(chat.entry());
    EXPECT_EQ(state.layer().entries().size(), 1);
    EXPECT_TRUE(state.middleBlocked());
    QQuickItem* frame = nullptr;
    ASSERT_TRUE(process_until([&] {
      return (frame = ui_core::testing::shown_item(t.view.get(), product ? "vqkChatWindowFrame"
                                                                          : "classicChatWindowFrame")) != nullptr;
    }));
    EXPECT_EQ(frame->mapToScene(QPointF(0, 0)), QPointF(20, 30));
    EXPECT_EQ(DraggablePositions::of(*t.w).chat.position(), QPointF(20, 30));

    press_at(t.view.get(), QPoint(390, 200));
    if (product) {
      ASSERT_TRUE(process_until([&] { return chat.entry() == nullptr; }));
      EXPECT_TRUE(m.isChatOverlayHide());
      EXPECT_FALSE(state.middleBlocked());
      EXPECT_TRUE(state.layer().entries().isEmpty());
      continue;
    }
    // Classic: still there, unfocused, the page no longer blocked.
    ASSERT_TRUE(process_until([&] { return !m.chatWindowFocused(); }));
    EXPECT_TRUE(chat.entry());
    EXPECT_FALSE(state.middleBlocked());
    // A press inside takes the focus back.
    press_at(t.view.get(), QPoint(20 + 120, 30 + 200));
    EXPECT_TRUE(process_until([&] { return m.chatWindowFocused() && state.middleBlocked(); }));
    ASSERT_TRUE(ui_core::testing::shown_item(t.view.get(), "chatWindowClose"));
    ui_core::testing::click_item(t.view.get(), ui_core::testing::shown_item(t.view.get(), "chatWindowClose"));
    EXPECT_TRUE(process_until([&] { return chat.entry() == nullptr; }));
    EXPECT_FALSE(state.middleBlocked());
  }
}

TEST(ChatPage, SendsOnlyTextThatIsNotBlankAndIsReadOnlyOnlyForAnEndedClientsConnectionManagerPage) {
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t("remote", 8);
  ui_models::FFI ffi(*t.w);
  ui_models::ChatModel& m = *ffi.chatModel();
  m.changeCurrentKey({QStringLiteral("one"), ui_models::clientModeID});
  ChatPage page(*t.w, m);
  const struct {
    const char* text;
    bool hasText;
  } inputs[] = {{"", false}, {"   ", false}, {" \n\t ", false}, {"  a", true}, {"<b>x</b>", true}};
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.text);
    page.setInputText(QString::fromUtf8(in.text));
    EXPECT_EQ(page.hasText(), in.hasText);
    const std::size_t before = page.rows().size();
    page.send();
    EXPECT_EQ(page.rows().size(), before + (in.hasText ? 1 : 0));
    // Sent text leaves the input; blank text stays as typed.
    EXPECT_EQ(page.inputText(), in.hasText ? QString() : QString::fromUtf8(in.text));
  }
  EXPECT_EQ(core.calls_of("sessionSendChat").size(), 2u);
  EXPECT_EQ(page.rows().front().toMap().value("text").toString(), "<b>x</b>");

  std::vector<ui_models::ChatClient> clients;
  m.cm.clients = [&] { return clients; };
  m.changeCurrentKey({QStringLiteral("two"), 4});
  const struct {
    ChatPageType type;
    std::vector<ui_models::ChatClient> clients;
    bool readOnly;
  } cases[] = {
      {ChatPageType::desktopCM, {{4, "two", "Two", true}}, true},
      {ChatPageType::desktopCM, {{4, "two", "Two", false}}, false},
      // No client of that connection.
      {ChatPageType::desktopCM, {{5, "two", "Two", true}}, false},
      {ChatPageType::none, {{4, "two", "Two", true}}, false},
  };
  for (const auto& c : cases) {
    clients = c.clients;
    ChatPage p(*t.w, m, c.type);
    EXPECT_EQ(p.readOnly(), c.readOnly);
  }
}

}  // namespace
}  // namespace ui_remote
