// The clipboard consent rules of the terminal window: when a window takes blocked writes,
// the one notice's request and steps, and the write that counts only when it took.
#include <gtest/gtest.h>

#include "ui_core/services.hpp"
#include "ui_terminal/terminal_clipboard.hpp"

namespace ui_terminal {
namespace clipboard_test {

const TerminalClipboardSource kOne{QStringLiteral("peer"), QStringLiteral("peer_1"), 1};
const TerminalClipboardSource kTwo{QStringLiteral("peer"), QStringLiteral("peer_2"), 2};

TEST(TerminalClipboardRules, AWindowTakesBlockedWritesWhenItCanConfigureOrTheyAreAllowed) {
  EXPECT_TRUE(canHandleTerminalClipboardWriteRequest(true, QString()));
  EXPECT_TRUE(canHandleTerminalClipboardWriteRequest(true, QStringLiteral("N")));
  EXPECT_TRUE(canHandleTerminalClipboardWriteRequest(false, QStringLiteral("Y")));
  EXPECT_FALSE(canHandleTerminalClipboardWriteRequest(false, QString()));
  EXPECT_FALSE(canHandleTerminalClipboardWriteRequest(false, QStringLiteral("N")));
}

TEST(TerminalClipboardNotice, OneNoticeTakesTheNewestRequestAndKeepsItsKind) {
  TerminalClipboardNoticeCoordinator c;
  int changes = 0;
  QObject::connect(&c, &TerminalClipboardNoticeCoordinator::changed, [&] { ++changes; });
  auto yes = [](const TerminalClipboardSource&) { return true; };
  auto no = [](const TerminalClipboardSource&) { return false; };

  EXPECT_FALSE(c.recordBlocked(no, QString(), kOne, "a"));
  EXPECT_FALSE(c.recordBlocked(yes, QStringLiteral("N"), kOne, "a"));
  EXPECT_FALSE(c.isShowing());

  const auto shown = c.recordBlocked(yes, QString(), kOne, "first");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->canConfigure);
  EXPECT_TRUE(c.isShowing());
  // A second write while shown: no second notice; the shown one acts on it, still asking.
  EXPECT_FALSE(c.recordBlocked(yes, QStringLiteral("Y"), kTwo, "second"));
  ASSERT_TRUE(c.request());
  EXPECT_EQ(c.request()->text, "second");
  EXPECT_TRUE(c.request()->canConfigure);
  EXPECT_FALSE(c.currentForSource(kOne));
  EXPECT_TRUE(c.currentForSource(kTwo));

  // Busy: a button runs; another press and any new write are refused.
  const auto claimed = c.claimCurrentAction();
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->text, "second");
  EXPECT_FALSE(c.actionsEnabled());
  EXPECT_FALSE(c.claimCurrentAction());
  EXPECT_FALSE(c.recordBlocked(yes, QString(), kOne, "third"));
  EXPECT_EQ(c.request()->text, "second");
  c.releaseAction();
  EXPECT_TRUE(c.actionsEnabled());

  EXPECT_TRUE(c.beginClose());
  EXPECT_TRUE(c.isBusy());
  const int before = changes;
  c.clear();
  EXPECT_EQ(changes, before) << "clear tells no one";
  EXPECT_FALSE(c.isShowing());
  EXPECT_FALSE(c.request());
  EXPECT_FALSE(c.beginClose());
  EXPECT_FALSE(c.claimCurrentAction());
}

TEST(TerminalClipboardNotice, PreviewShowsAtMostEightyCharacters) {
  TerminalClipboardNoticeCoordinator c;
  const QString longText = QString(79, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "tail";
  ASSERT_TRUE(c.recordBlocked([](const auto&) { return true; }, QStringLiteral("Y"), kOne, longText));
  EXPECT_EQ(c.textLength(), longText.size());
  EXPECT_EQ(c.preview(), QString(79, u'a') + QChar(0x2026)) << "never half an emoji";
  EXPECT_EQ(c.peerId(), "peer");
  EXPECT_FALSE(c.canConfigure());
}

// A write counts only when the clipboard reads the text back; the consent is stored only
// after a write that took.
TEST(TerminalClipboardWrite, CountsOnlyWhenTheClipboardTookIt) {
  struct Case {
    const char* name;
    bool check;
    std::optional<QString> taken;
    bool result, stored;
  };
  const Case cases[] = {
      {"written", true, std::nullopt, true, true},
      {"the check fails", false, std::nullopt, false, false},
      {"the clipboard keeps another text", true, QStringLiteral("other"), false, false},
  };
  for (const Case& c : cases) {
    ui_core::RecordingClipboard clipboard;
    clipboard.taken = c.taken;
    bool stored = false;
    QFuture<bool> done = completeTerminalClipboardWrite([&] { return c.check; }, QStringLiteral("hello"), clipboard,
                                                        [&] {
                                                          stored = true;
                                                          return QtFuture::makeReadyFuture();
                                                        });
    ASSERT_TRUE(done.isFinished()) << c.name;
    EXPECT_EQ(done.result(), c.result) << c.name;
    EXPECT_EQ(stored, c.stored) << c.name;
    EXPECT_EQ(clipboard.texts.size(), c.check ? 1u : 0u) << c.name;
  }
}

}  // namespace clipboard_test
}  // namespace ui_terminal
