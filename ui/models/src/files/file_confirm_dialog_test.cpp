// The overwrite question over the recording core: what each button and key answers, the
// box starting unticked at every opening, and the loop carrying a ticked answer through
// the rest of its send while another send is still asked.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "session/session_testing.hpp"
#include "ui_models/file_dialogs.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/file_model.hpp"
#include "view_testing.hpp"

namespace ui_models {
namespace {

using ui_core::testing::open_dialog_content;

struct Transfer : session_testing::Session {
  Transfer() {
    EXPECT_TRUE(t->show());
    start(StartArgs{.id = "peer", .isFileTransfer = true});
  }
  FileModel& m() { return *ffi->fileModel(); }
  JobController& jobs() { return m().jobController(); }
  OverwriteDialogModel* open() { return open_dialog_content<OverwriteDialogModel>(ffi->dialogs()); }
  bool nothing_open() { return ffi->dialogs().tags().isEmpty(); }
  // The loop's next question once its timer ran; null when none comes.
  OverwriteDialogModel* asked() {
    OverwriteDialogModel* box = nullptr;
    run_until([&] { return (box = open_dialog_content<OverwriteDialogModel>(ffi->dialogs(), std::chrono::seconds(0))); });
    return box;
  }
  // Steps the clock and the window's queue until `done` (bounded).
  bool run_until(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      QCoreApplication::processEvents();
      if (done()) return true;
      clock.advance(50);
    }
    return done();
  }
};

enum class Act { cancel, skip, ok, enter, escape, dismiss };

void act(Transfer& s, OverwriteDialogModel* box, Act a) {
  ui_core::OverlayDialogManager& d = s.ffi->dialogs();
  switch (a) {
    case Act::cancel:
      return ui_core::testing::press_dialog_button(*s.t->w, box, "Cancel");
    case Act::skip:
      return ui_core::testing::press_dialog_button(*s.t->w, box, "Skip");
    case Act::ok:
      return ui_core::testing::press_dialog_button(*s.t->w, box, "OK");
    case Act::enter:
      return ui_core::testing::press_dialog_key(d, Qt::Key_Return);
    case Act::escape:
      return ui_core::testing::press_dialog_key(d, Qt::Key_Escape);
    case Act::dismiss:
      d.dismissAll();
      return;
  }
}

TEST(FileConfirmDialog, EachButtonAndKeyAnswersAndTheBoxStartsUntickedEveryTime) {
  struct Case {
    const char* name;
    Act act;
    bool tick;
    std::optional<bool> overwrite;
  };
  const Case cases[] = {
      {"Cancel", Act::cancel, false, false},  {"Skip", Act::skip, true, std::nullopt},
      {"OK", Act::ok, true, true},            {"Enter", Act::enter, false, true},
      {"Escape", Act::escape, true, false},   {"closed from outside", Act::dismiss, false, std::nullopt},
  };
  Transfer s;
  for (const Case& c : cases) {
    QFuture<FileConfirmAnswer> f = s.m().showFileConfirmDialog(
        {.title = "Overwrite", .content = "/home/u/a.txt", .showCheckbox = true, .isIdentical = false});
    OverwriteDialogModel* box = s.open();
    ASSERT_NE(box, nullptr) << c.name;
    EXPECT_FALSE(box->checked()) << c.name;
    EXPECT_EQ(box->text, "/home/u/a.txt");
    EXPECT_EQ(box->buttons().size(), 3);
    if (c.tick) box->toggle();
    act(s, box, c.act);
    ASSERT_TRUE(s.run_until([&] { return f.isFinished() && s.nothing_open(); })) << c.name;
    ASSERT_EQ(f.resultCount(), 1) << c.name;
    EXPECT_EQ(f.result().overwrite, c.overwrite) << c.name;
    EXPECT_EQ(f.result().applyToAll, c.tick) << c.name;
  }
}

TEST(FileConfirmDialog, TheTipAndTheBoxShowOnlyWhenTheQuestionSaysSo) {
  Transfer s;
  for (bool identical : {false, true})
    for (bool offered : {false, true}) {
      QFuture<FileConfirmAnswer> f = s.m().showFileConfirmDialog(
          {.title = "Overwrite", .content = "/a", .showCheckbox = offered, .isIdentical = identical});
      OverwriteDialogModel* box = s.open();
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->identical, identical);
      EXPECT_EQ(box->identicalTip.isEmpty(), !identical);
      EXPECT_EQ(box->showCheckbox, offered);
      act(s, box, Act::skip);
      ASSERT_TRUE(s.run_until([&] { return f.isFinished() && s.nothing_open(); }));
    }
}

QJsonObject question(std::int32_t job, int fileNum) {
  return {{"name", "override_file_confirm"},   {"id", QString::number(job)},
          {"file_num", QString::number(fileNum)}, {"read_path", QStringLiteral("/home/u/f%1").arg(fileNum)},
          {"is_identical", "false"},             {"is_upload", "true"}};
}

TEST(FileConfirmDialog, TheLoopCarriesATickedAnswerThroughItsSendAndAsksAnotherSend) {
  struct Case {
    const char* name;
    bool tick;
    Act first;
    // Dialogs shown for the send's two questions; the core's answers as
    // "job/file/needOverride/remember".
    int asked;
    std::vector<std::string> answers;
    std::size_t cancels;
  };
  const Case cases[] = {
      {"box and Skip", true, Act::skip, 1, {"A/0/false/true", "A/1/false/true"}, 0},
      {"box and OK", true, Act::ok, 1, {"A/0/true/true", "A/1/true/true"}, 0},
      {"OK without the box", false, Act::ok, 2, {"A/0/true/false", "A/1/true/false"}, 0},
      {"Cancel", false, Act::cancel, 1, {}, 2},
  };
  for (const Case& c : cases) {
    Transfer s;
    const std::int32_t a1 = s.jobs().addTransferJob("/home/u/f", 3, false);
    const std::int32_t a2 = s.jobs().addTransferJob("/home/u/g", 3, false);
    const std::int32_t b = s.jobs().addTransferJob("/home/u/h", 3, false);
    s.jobs().registerTransferConflictBatch({a1, a2});
    s.jobs().registerTransferConflictBatch({b});
    s.m().evtLoop().on_ready();
    s.m().postOverrideFileConfirm(question(a1, 0));
    s.m().postOverrideFileConfirm(question(a2, 1));
    int asked = 0;
    for (bool first = true;; first = false) {
      OverwriteDialogModel* box = s.asked();
      if (!box) break;
      ++asked;
      EXPECT_FALSE(box->checked()) << c.name;
      if (c.tick) box->toggle();
      QPointer<OverwriteDialogModel> gone(box);
      act(s, box, first ? c.first : Act::ok);
      ASSERT_TRUE(s.run_until([&] {
        return gone.isNull() || open_dialog_content<OverwriteDialogModel>(s.ffi->dialogs(), std::chrono::seconds(0)) != gone;
      })) << c.name;
      ASSERT_LE(asked, 2) << c.name;
    }
    EXPECT_EQ(asked, c.asked) << c.name;
    ASSERT_TRUE(s.run_until([&] { return s.count("sessionSetConfirmOverrideFile") == c.answers.size(); })) << c.name;
    std::vector<std::string> answers;
    for (const auto& call : s.core.calls_of("sessionSetConfirmOverrideFile")) {
      const auto job = std::get<std::int64_t>(call.args[1]);
      answers.push_back(std::string(job == a1 ? "A" : job == a2 ? "A" : "?") + "/" +
                        std::to_string(std::get<std::int64_t>(call.args[2])) + "/" +
                        (std::get<bool>(call.args[3]) ? "true" : "false") + "/" +
                        (std::get<bool>(call.args[4]) ? "true" : "false"));
      EXPECT_TRUE(std::get<bool>(call.args[5])) << c.name;
    }
    EXPECT_EQ(answers, c.answers) << c.name;
    EXPECT_EQ(s.count("sessionCancelJob"), c.cancels) << c.name;
    // Another send is asked again, its box unticked.
    s.m().postOverrideFileConfirm(question(b, 0));
    OverwriteDialogModel* other = s.asked();
    ASSERT_NE(other, nullptr) << c.name;
    EXPECT_FALSE(other->checked()) << c.name;
    act(s, other, Act::skip);
    ASSERT_TRUE(s.run_until([&] { return s.count("sessionSetConfirmOverrideFile") == c.answers.size() + 1; }))
        << c.name;
  }
}

}  // namespace
}  // namespace ui_models
