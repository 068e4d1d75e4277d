// The safety dialogs against the recording core on a fake clock: the new ID's rules, its
// status poll and its end after 30 s; what the whitelists store or refuse; setting the
// unlock PIN; asking for it with the back-off after five wrong PINs; the predicates.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_home/password_dialog.hpp"
#include "ui_home/security_dialogs.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

struct SecurityDialogsTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  int updates = 0;

  SecurityDialogsTest() {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string("Y")};
    core.answers["mainMaxEncryptLen"] = Value{std::int64_t{128}};
  }
  ~SecurityDialogsTest() override {
    if (t) t->w->dialogs().dismissAll();
    t.reset();
  }
  ui_core::WindowContext& w() {
    if (!t) {
      t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
      t->w->root_layer().setAttached(true);
    }
    return *t->w;
  }
  template <class T>
  T* content() {
    auto tags = w().dialogs().tags();
    return tags.isEmpty() ? nullptr : qobject_cast<T*>(w().dialogs().find(tags.back())->content());
  }
  bool open_now() { return t && !t->w->dialogs().tags().isEmpty(); }
  void enter() { w().dialogs().find(w().dialogs().tags().back())->key(Qt::Key_Return, true); }
  std::vector<std::string> sent(const std::string& op, std::size_t arg = 0) {
    std::vector<std::string> out;
    for (const auto& s : core.calls_of(op)) out.push_back(s.text(arg));
    return out;
  }
  std::size_t polls() { return core.calls_of("mainGetAsyncStatus").size(); }
  // The n-th status asked for and its answer taken: the next round is due, or none.
  bool polled(std::size_t n, const ChangeIdModel& m) {
    return process_until([&] { return polls() >= n && (clock.pending() == 1 || !m.inProgress()); });
  }
  ChangeIdModel& open_change_id() {
    w().dialogs().dismissAll();
    changeIdDialog(w());
    return *content<ChangeIdModel>();
  }
};

TEST_F(SecurityDialogsTest, NewIdRulesInOrderAndTheTrimmedIdSent) {
  struct Case {
    const char* typed;
    const char* counter;
    const char* message;  // after Enter; empty: sent
    bool met[3];
  };
  const Case cases[] = {
      {"abc12", "5/16", "Prompt:  length 6 to 16", {true, false, true}},
      {"1abcdef", "7/16", "Prompt:  starts with a letter", {false, true, true}},
      {"abc.def", "7/16", "Prompt:  allowed characters", {true, true, false}},
      {"", "0/16", "Prompt:  starts with a letter, length 6 to 16, allowed characters", {false, false, false}},
      {"   ", "0/16", "Prompt:  starts with a letter, length 6 to 16, allowed characters", {false, false, false}},
      {"ab cdef", "7/16", "Prompt:  allowed characters", {true, true, false}},
      {"abcdéf", "6/16", "Prompt:  allowed characters", {true, true, false}},
      {"a_b-c1", "6/16", "", {true, true, true}},
      {"  a_b-c1  ", "6/16", "", {true, true, true}},
      {"abcdefghijklmnop", "16/16", "", {true, true, true}},
      // A 17th character is not taken.
      {"abcdefghijklmnopq", "16/16", "", {true, true, true}},
  };
  for (const Case& c : cases) {
    core.seen.clear();
    ChangeIdModel& m = open_change_id();
    m.setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(m.counter(), c.counter) << c.typed;
    const QVariantList chips = m.chips();
    ASSERT_EQ(chips.size(), 3);
    for (int i = 0; i < 3; ++i) {
      const QVariantMap chip = chips[i].toMap();
      EXPECT_EQ(chip["met"].toBool(), c.met[i]) << c.typed << " rule " << i;
      EXPECT_EQ(chip["fill"].value<QColor>().rgba(), c.met[i] ? SetPasswordModel::kMetFill : SetPasswordModel::kUnmetFill);
      EXPECT_EQ(chip["text"].value<QColor>().rgba(), c.met[i] ? SetPasswordModel::kMetText : SetPasswordModel::kUnmetText);
    }
    enter();
    if (*c.message) {
      EXPECT_EQ(m.errorText(), c.message) << c.typed;
      EXPECT_TRUE(sent("mainChangeId").empty()) << c.typed;
      EXPECT_TRUE(open_now());
      // Typing again clears the message.
      m.setText(m.text() + "x");
      EXPECT_EQ(m.errorText(), "") << c.typed;
      continue;
    }
    // The recording core's empty status is a success.
    ASSERT_TRUE(process_until([&] { return !open_now(); })) << c.typed;
    EXPECT_EQ(sent("mainChangeId"), std::vector<std::string>{QString::fromUtf8(c.typed).trimmed().left(16).toStdString()});
  }
}

TEST_F(SecurityDialogsTest, TheStatusIsPolledEvery100msWithOkDisabledUntilTheCoreAnswers) {
  struct Case {
    const char* status;  // the core's status after three pending rounds
    const char* error;   // the field's error; empty: the dialog closed
  };
  const Case cases[] = {{"", ""}, {"Not available", "Prompt: Not available"}};
  for (const Case& c : cases) {
    core.seen.clear();
    core.answers["mainGetAsyncStatus"] = Value{std::string(" ")};
    ChangeIdModel& m = open_change_id();
    m.setText("quillon-1");
    m.okButton().press();
    ASSERT_TRUE(polled(1, m));
    EXPECT_TRUE(m.inProgress());
    EXPECT_FALSE(m.okButton().enabled());
    // A second OK or Enter meanwhile starts nothing.
    m.submit();
    enter();
    for (std::size_t round = 2; round <= 3; ++round) {
      clock.advance(ChangeIdModel::kPollMs - 1);
      EXPECT_EQ(polls(), round - 1);
      clock.advance(1);
      ASSERT_TRUE(polled(round, m)) << round;
      EXPECT_EQ(polls(), round);
    }
    EXPECT_EQ(sent("mainChangeId").size(), 1u);
    core.answers["mainGetAsyncStatus"] = Value{std::string(c.status)};
    clock.advance(ChangeIdModel::kPollMs);
    if (!*c.error) {
      ASSERT_TRUE(process_until([&] { return !open_now(); }));
      continue;
    }
    ASSERT_TRUE(process_until([&] { return !m.inProgress(); }));
    EXPECT_EQ(m.errorText(), c.error);
    EXPECT_TRUE(m.okButton().enabled());
    EXPECT_TRUE(open_now());
    EXPECT_EQ(clock.pending(), 0u);
  }
}

TEST_F(SecurityDialogsTest, APendingStatusEndsAfter30sAsFailed) {
  core.answers["mainGetAsyncStatus"] = Value{std::string(" ")};
  ChangeIdModel& m = open_change_id();
  m.setText("quillon-1");
  m.submit();
  ASSERT_TRUE(polled(1, m));
  // 300 rounds of 100 ms at most: the bound of this loop is the limit under test.
  for (int i = 0; i < 310 && m.inProgress(); ++i) {
    const std::size_t before = polls();
    clock.advance(ChangeIdModel::kPollMs);
    ASSERT_TRUE(polled(before + 1, m)) << i;
  }
  ASSERT_FALSE(m.inProgress());
  EXPECT_EQ(m.errorText(), "Prompt: Failed");
  EXPECT_LE(polls(), 301u);
  EXPECT_GE(polls(), 299u);
  EXPECT_TRUE(m.okButton().enabled());
  EXPECT_TRUE(open_now());
  EXPECT_EQ(clock.pending(), 0u);

  // A status that cannot be read fails at once; so does a request the core refused.
  for (const char* failing : {"mainGetAsyncStatus", "mainChangeId"}) {
    core.failures.clear();
    core.failures[failing] = "gone";
    m.submit();
    ASSERT_TRUE(process_until([&] { return !m.inProgress(); })) << failing;
    EXPECT_EQ(m.errorText(), "Prompt: Failed") << failing;
  }
}

TEST_F(SecurityDialogsTest, CancelDuringThePollStopsIt) {
  core.answers["mainGetAsyncStatus"] = Value{std::string(" ")};
  ChangeIdModel& m = open_change_id();
  m.setText("quillon-1");
  m.submit();
  ASSERT_TRUE(process_until([&] { return polls() == 1; }));
  w().dialogs().find(w().dialogs().tags().back())->key(Qt::Key_Escape, true);
  ASSERT_TRUE(process_until([&] { return !open_now(); }));
  // The dialog's timer went with it.
  EXPECT_EQ(clock.pending(), 0u);
  clock.advance(10 * ChangeIdModel::kPollMs);
  QCoreApplication::processEvents();
  EXPECT_EQ(polls(), 1u);
}

TEST_F(SecurityDialogsTest, WhitelistsStoreTheCheckedListOrShowTheFirstBadEntry) {
  struct Case {
    bool id;
    bool custom;
    const char* typed;
    const char* stored;  // null: refused
    const char* message;
  };
  const Case cases[] = {
      {false, false, "192.168.1.0/24\n::1", "192.168.1.0/24,::1", ""},
      {false, false, "1.2.3.4 5.6.7.8;9.9.9.9", "1.2.3.4,5.6.7.8,9.9.9.9", ""},
      {false, false, "10.0.0.1/0", nullptr, "Invalid IP 10.0.0.1/0"},
      {false, false, "1.1.1.1\n01.2.3.4\n256.1.1.1", nullptr, "Invalid IP 01.2.3.4"},
      {false, false, "1.2.3.4,", nullptr, "Invalid IP "},
      {false, false, ",1.2.3.4", nullptr, "Invalid IP "},
      {false, false, "aaaaaaaaaaaa::aaaaaaaaaaaa!", nullptr, "Invalid IP aaaaaaaaaaaa::aaaaaaaaaaaa!"},
      {false, false, "  \n ", "", ""},
      {false, true, "", ",", ""},
      {true, false, ",123456789;abc*", "123456789,abc*", ""},
      {true, false, "a\u0090b\n123", nullptr, "Invalid ID a\u0090b"},
      {true, false, "12\u007f", nullptr, "Invalid ID 12\u007f"},
      {true, false, "12\u00013", nullptr, "Invalid ID 12\u00013"},
      {true, false, "\u4e2d\u6587 *99", "\u4e2d\u6587,*99", ""},
      {true, true, " ,; ", ",", ""},
  };
  for (const Case& c : cases) {
    t.reset();
    core.seen.clear();
    core.answers["isCustomClient"] = Value{c.custom};
    updates = 0;
    QFuture<void> shown = c.id ? changeIdWhiteList(w(), [this] { ++updates; }) : changeWhiteList(w(), [this] { ++updates; });
    ASSERT_TRUE(process_until([&] { return shown.isFinished(); }));
    auto* m = content<WhitelistModel>();
    ASSERT_NE(m, nullptr) << c.typed;
    EXPECT_EQ(m->key(), c.id ? "id-whitelist" : "whitelist");
    EXPECT_EQ(m->buttons().size(), 3);
    m->setText(QString::fromUtf8(c.typed));
    enter();  // only a new line
    EXPECT_TRUE(sent("mainSetOption").empty());
    m->submit();
    if (!c.stored) {
      EXPECT_EQ(m->message(), QString::fromUtf8(c.message)) << c.typed;
      EXPECT_FALSE(m->inProgress());
      EXPECT_TRUE(open_now());
      EXPECT_TRUE(sent("mainSetOption").empty()) << c.typed;
      EXPECT_EQ(updates, 0);
      continue;
    }
    ASSERT_TRUE(process_until([&] { return !open_now(); })) << c.typed;
    EXPECT_EQ(sent("mainSetOption", 0), std::vector<std::string>{c.id ? "id-whitelist" : "whitelist"});
    EXPECT_EQ(sent("mainSetOption", 1), std::vector<std::string>{c.stored}) << c.typed;
    EXPECT_EQ(updates, 1);
  }
}

TEST_F(SecurityDialogsTest, WhitelistFieldStartFixedOptionClearAndRefusal) {
  struct Start {
    bool custom;
    const char* stored;
    const char* field;
  };
  const Start starts[] = {
      {false, "", ""}, {false, ",", "\n"}, {true, ",", ""}, {false, "1.2.3.4,::1", "1.2.3.4\n::1"}};
  for (const Start& s : starts) {
    t.reset();
    core.answers["isCustomClient"] = Value{s.custom};
    core.answers["mainGetOption:whitelist"] = Value{std::string(s.stored)};
    QFuture<void> shown = changeWhiteList(w());
    ASSERT_TRUE(process_until([&] { return shown.isFinished(); }));
    ASSERT_NE(content<WhitelistModel>(), nullptr);
    EXPECT_EQ(content<WhitelistModel>()->text(), s.field) << s.stored;
  }

  // Clear stores the client's no-list value.
  for (bool custom : {false, true}) {
    t.reset();
    core.seen.clear();
    core.answers["isCustomClient"] = Value{custom};
    updates = 0;
    QFuture<void> shown = changeIdWhiteList(w(), [this] { ++updates; });
    ASSERT_TRUE(process_until([&] { return shown.isFinished(); }));
    content<WhitelistModel>()->clear();
    ASSERT_TRUE(process_until([&] { return !open_now(); }));
    EXPECT_EQ(sent("mainSetOption", 1), std::vector<std::string>{custom ? "," : ""});
    EXPECT_EQ(updates, 1);
  }

  // A fixed option: only Cancel, and nothing is stored.
  t.reset();
  core.seen.clear();
  core.answers["mainIsOptionFixed:whitelist"] = Value{true};
  QFuture<void> shown = changeWhiteList(w());
  ASSERT_TRUE(process_until([&] { return shown.isFinished(); }));
  auto* fixed = content<WhitelistModel>();
  EXPECT_TRUE(fixed->fixed);
  EXPECT_EQ(fixed->buttons().size(), 1);
  fixed->setText("1.2.3.4");
  fixed->submit();
  fixed->clear();
  EXPECT_TRUE(sent("mainSetOption").empty());
  core.answers.erase("mainIsOptionFixed:whitelist");

  // The core's own refusal shows as the message; the dialog stays open.
  t.reset();
  updates = 0;
  core.failures["mainSetOption"] = "Invalid IP 1.2.3.4/40";
  shown = changeWhiteList(w(), [this] { ++updates; });
  ASSERT_TRUE(process_until([&] { return shown.isFinished(); }));
  auto* m = content<WhitelistModel>();
  m->setText("1.2.3.4");
  m->submit();
  ASSERT_TRUE(process_until([&] { return !m->inProgress(); }));
  EXPECT_EQ(m->message(), "Invalid IP 1.2.3.4/40");
  EXPECT_TRUE(open_now());
  EXPECT_EQ(updates, 0);

  // An unreadable list opens no dialog: it would show and store a wrong one.
  t.reset();
  core.failures["mainGetOption"] = "gone";
  shown = changeWhiteList(w());
  ASSERT_TRUE(process_until([&] { return shown.isFinished(); }));
  EXPECT_FALSE(open_now());
}

TEST_F(SecurityDialogsTest, SetUnlockPinComparesTrimmedAndShowsTheCoresRefusal) {
  struct Case {
    const char* current;
    const char* pin;  // null: left as opened
    const char* confirmation;
    const char* answer;  // the core's
    const char* sent;    // null: nothing sent
    const char* pin_error;
    const char* confirm_error;
  };
  const Case cases[] = {
      {"", " 1234 ", "1234\t", "", "1234", "", ""},
      {"", "1234", "1235", "", nullptr, "", "The confirmation is not identical."},
      {"4321", nullptr, nullptr, "", "4321", "", ""},
      {"4321", "", "", "", "", "", ""},  // an empty PIN is the core's to take
      {"", "12", "12", "PIN too short", "12", "PIN too short", ""},
  };
  for (const Case& c : cases) {
    core.seen.clear();
    core.answers["mainSetUnlockPin"] = Value{std::string(c.answer)};
    updates = 0;
    w().dialogs().dismissAll();
    changeUnlockPinDialog(w(), QString::fromUtf8(c.current), [this] { ++updates; });
    auto* m = content<SetUnlockPinModel>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pin(), c.current);
    EXPECT_EQ(m->confirmation(), c.current);
    EXPECT_EQ(m->max_length, 128);
    if (c.pin) m->setPin(QString::fromUtf8(c.pin));
    if (c.confirmation) m->setConfirmation(QString::fromUtf8(c.confirmation));
    enter();
    EXPECT_EQ(sent("mainSetUnlockPin"), c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{})
        << c.pin;
    const bool closes = c.sent && !*c.answer;
    EXPECT_EQ(open_now(), !closes) << c.pin;
    EXPECT_EQ(updates, closes ? 1 : 0);
    if (closes) {
      process_until([&] { return !open_now(); });
      continue;
    }
    EXPECT_EQ(m->pinError(), c.pin_error);
    EXPECT_EQ(m->confirmError(), c.confirm_error);
  }
}

TEST(SamePin, LooksAtTheWholeText) {
  const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
  struct Case {
    QString a, b;
    bool same;
  };
  const Case cases[] = {{"", "", true},          {"1234", "1234", true},  {"1234", "1235", false},
                        {"1234", "12345", false}, {"12345", "1234", false}, {"", "0", false},
                        {"pîn", "pîn", true},     {"pîn", "pin", false},   {nul, "a", false},
                        {nul, nul, true}};
  for (const Case& c : cases) EXPECT_EQ(same_pin(c.a, c.b), c.same) << c.a.toStdString() << " " << c.b.toStdString();
}

TEST_F(SecurityDialogsTest, CheckUnlockPinRefusesFor30sAfterFiveWrongPins) {
  UnlockPinGuard guard;
  int unlocked = 0;
  struct Step {
    std::int64_t after_ms;  // the clock moves first
    const char* typed;
    const char* error;  // empty: unlocked and closed
  };
  const Step steps[] = {
      {0, "1111", "Wrong PIN"},
      {0, " 2468 ", ""},  // the right PIN, trimmed, resets the count
      {0, "1", "Wrong PIN"},
      {0, "2", "Wrong PIN"},
      {0, "3", "Wrong PIN"},
      {0, "4", "Wrong PIN"},
      {0, "5", "Wrong PIN"},
      {0, "2468", "Too many wrong PINs, try again later"},
      {UnlockPinGuard::kLockMs - 1, "2468", "Too many wrong PINs, try again later"},
      {1, "2468", ""},
      // Five more wrong ones lock again.
      {0, "9", "Wrong PIN"},
      {0, "9", "Wrong PIN"},
      {0, "9", "Wrong PIN"},
      {0, "9", "Wrong PIN"},
      {0, "9", "Wrong PIN"},
      {0, "2468", "Too many wrong PINs, try again later"},
  };
  int expected_unlocks = 0;
  for (const Step& s : steps) {
    clock.advance(s.after_ms);
    if (!open_now()) checkUnlockPinDialog(w(), "2468", [&] { ++unlocked; }, guard);
    auto* m = content<CheckUnlockPinModel>();
    ASSERT_NE(m, nullptr);
    m->pinField().text = QString::fromUtf8(s.typed);
    enter();
    if (!*s.error) {
      ++expected_unlocks;
      EXPECT_EQ(unlocked, expected_unlocks) << s.typed;
      ASSERT_TRUE(process_until([&] { return !open_now(); }));
      continue;
    }
    EXPECT_EQ(m->pinField().error_text, s.error) << s.typed << " at " << s.after_ms;
    EXPECT_EQ(unlocked, expected_unlocks);
    EXPECT_TRUE(open_now());
  }
}

TEST_F(SecurityDialogsTest, Predicates) {
  struct Case {
    const char* value;
    bool buildin_yes;  // "Y" turns the feature off
    bool listed;
  };
  const Case cases[] = {{"Y", true, true}, {"N", false, true}, {"", false, false}, {",", false, false},
                        {"y", false, true}};
  for (const Case& c : cases) {
    t.reset();
    for (const char* k : {"disable-change-id", "disable-unlock-pin", "disable-change-permanent-password"})
      core.answers[std::string("mainGetBuildinOption:") + k] = Value{std::string(c.value)};
    core.answers["mainGetOptionSync:whitelist"] = Value{std::string(c.value)};
    core.answers["mainGetOptionSync:id-whitelist"] = Value{std::string(c.value)};
    EXPECT_EQ(isChangeIdDisabled(w()), c.buildin_yes) << c.value;
    EXPECT_EQ(isUnlockPinDisabled(w()), c.buildin_yes) << c.value;
    EXPECT_EQ(isChangePermanentPasswordDisabled(w()), c.buildin_yes) << c.value;
    EXPECT_EQ(whitelistNotEmpty(w()), c.listed) << c.value;
    EXPECT_EQ(idWhitelistNotEmpty(w()), c.listed) << c.value;
  }
}

}  // namespace
}  // namespace ui_home
