// The permanent password dialog against the recording core: OK's rule check, the
// confirmation, trimming, what Remove offers and a refusal by the core.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_home/password_dialog.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

struct PasswordDialogTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  int callbacks = 0;

  PasswordDialogTest() {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string("Y")};
    core.answers["mainMaxEncryptLen"] = Value{std::int64_t{128}};
    core.answers["mainSetPermanentPasswordWithResult"] = Value{true};
  }
  ~PasswordDialogTest() override {
    if (t) t->w->dialogs().dismissAll();
    t.reset();
  }
  SetPasswordModel& open(bool local = false, bool preset = false) {
    core.answers["mainGetCommonSync:local-permanent-password-set"] = Value{std::string(local ? "true" : "false")};
    core.answers["mainGetCommonSync:permanent-password-set"] = Value{std::string(local || preset ? "true" : "false")};
    if (!t) {
      t = std::make_unique<ui_core::testing::TestWindow>();
      t->w->root_layer().setAttached(true);
    }
    t->w->dialogs().dismissAll();
    setPasswordDialog(*t->w, [this] { ++callbacks; });
    EXPECT_EQ(t->w->dialogs().tags().size(), 1u);
    return *qobject_cast<SetPasswordModel*>(t->w->dialogs().find(t->w->dialogs().tags()[0])->content());
  }
  bool open_now() { return t && !t->w->dialogs().tags().isEmpty(); }
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    for (const auto& s : core.calls_of("mainSetPermanentPasswordWithResult")) out.push_back(s.text(0));
    return out;
  }
  void settle(SetPasswordModel* m) {
    ASSERT_TRUE(process_until([&] { return !open_now() || !m->waiting(); }));
  }
};

TEST_F(PasswordDialogTest, SubmitRules) {
  struct Case {
    const char* password;
    const char* confirmation;
    const char* passwordError;
    const char* confirmError;
    const char* stored;  // null: nothing sent
  };
  const Case cases[] = {
      {"", "", "", "", nullptr},        // OK disabled
      {"   ", " \t", "", "", nullptr},  // blank is empty
      {"", "Abcdefg1", "", "Prompt: The confirmation is not identical.", nullptr},
      {"Abcdef1", "Abcdef1", "Prompt: length>=8", "", nullptr},
      {"abcdefgh", "abcdefgh", "Prompt: digit, uppercase", "", nullptr},
      {"12345678", "x", "Prompt: uppercase, lowercase", "", nullptr},
      {"Abcdefg1", "Abcdefg2", "", "Prompt: The confirmation is not identical.", nullptr},
      {"  Abcdefg1 ", "Abcdefg1  ", "", "", "Abcdefg1"},
      {"Ünïcödé1", "Ünïcödé1", "", "", "Ünïcödé1"},
  };
  for (const Case& c : cases) {
    core.seen.clear();
    callbacks = 0;
    SetPasswordModel& m = open();
    m.setPassword(QString::fromUtf8(c.password));
    m.setConfirmation(QString::fromUtf8(c.confirmation));
    EXPECT_EQ(m.canSubmit(), !QString::fromUtf8(c.password).trimmed().isEmpty() ||
                                 !QString::fromUtf8(c.confirmation).trimmed().isEmpty())
        << c.password;
    t->w->dialogs().find(t->w->dialogs().tags()[0])->key(Qt::Key_Return, true);  // Enter submits like OK
    settle(&m);
    if (c.stored) {
      EXPECT_EQ(stored(), std::vector<std::string>{c.stored}) << c.password;
      EXPECT_FALSE(open_now()) << c.password;
      EXPECT_EQ(callbacks, 1) << c.password;
      continue;
    }
    EXPECT_TRUE(stored().empty()) << c.password;
    ASSERT_TRUE(open_now()) << c.password;
    EXPECT_EQ(m.passwordError(), QString::fromUtf8(c.passwordError)) << c.password;
    EXPECT_EQ(m.confirmError(), QString::fromUtf8(c.confirmError)) << c.password;
    EXPECT_EQ(callbacks, 0);
  }
}

TEST_F(PasswordDialogTest, TypingClearsItsOwnErrorAndRebuildsTheTags) {
  SetPasswordModel& m = open();
  m.setPassword("Abcdef1");
  m.setConfirmation("x");
  m.submit();
  ASSERT_FALSE(m.passwordError().isEmpty());
  m.setConfirmation("y");
  EXPECT_FALSE(m.passwordError().isEmpty());
  m.setPassword(" abc ");
  EXPECT_TRUE(m.passwordError().isEmpty());
  QVariantList tags = m.ruleTags();
  ASSERT_EQ(tags.size(), 4);
  const bool met[] = {false, false, true, false};
  const char* names[] = {"digit", "uppercase", "lowercase", "length>=8"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tags[i].toMap()["name"].toString(), names[i]);
    EXPECT_EQ(tags[i].toMap()["met"].toBool(), met[i]) << names[i];
    EXPECT_EQ(tags[i].toMap()["fill"].value<QColor>().rgba(),
              met[i] ? SetPasswordModel::kMetFill : SetPasswordModel::kUnmetFill);
  }
}

TEST_F(PasswordDialogTest, RemoveOnlyForAPasswordOfThisDevice) {
  struct Case {
    bool local, preset;
    int buttons;
    const char* tip;
  };
  const Case cases[] = {
      {true, false, 3, "password-hidden-tip"},
      {false, true, 2, "preset-password-in-use-tip"},
      {false, false, 2, ""},
  };
  for (const Case& c : cases) {
    SetPasswordModel& m = open(c.local, c.preset);
    EXPECT_EQ(m.buttons().size(), c.buttons) << c.tip;
    EXPECT_EQ(m.password_tip, c.tip);
    EXPECT_EQ(m.max_length, 128);
  }
  core.seen.clear();
  SetPasswordModel& m = open(true);
  m.remove();
  settle(&m);
  EXPECT_EQ(stored(), std::vector<std::string>{""});
  EXPECT_FALSE(open_now());
  EXPECT_EQ(callbacks, 0);  // removing runs no callback
  core.seen.clear();
  SetPasswordModel& preset = open(false, true);
  preset.remove();
  EXPECT_TRUE(stored().empty());
}

TEST_F(PasswordDialogTest, ARefusalKeepsTheDialogOpenWithFailed) {
  for (bool fails : {false, true}) {
    if (fails)
      core.failures["mainSetPermanentPasswordWithResult"] = "store failed";
    else
      core.answers["mainSetPermanentPasswordWithResult"] = Value{false};
    SetPasswordModel& m = open(true);
    m.setPassword("Abcdefg1");
    m.setConfirmation("Abcdefg1");
    m.submit();
    settle(&m);
    ASSERT_TRUE(open_now()) << fails;
    EXPECT_EQ(m.passwordError(), "Prompt: Failed") << fails;
    m.remove();
    settle(&m);
    ASSERT_TRUE(open_now()) << fails;
    EXPECT_EQ(m.passwordError(), "Prompt: Failed") << fails;
    EXPECT_EQ(callbacks, 0);
  }
}

}  // namespace
}  // namespace ui_home
