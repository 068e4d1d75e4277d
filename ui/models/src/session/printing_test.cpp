// Incoming print jobs and taken screenshots on the recording core: the stored printer
// choice, the dialog's answers and what is stored, and the screenshot's three ways out.
#include <gtest/gtest.h>

#include <QDir>

#include "session/session_testing.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_models/printing.hpp"

namespace ui_models {
namespace {

using namespace session_testing;

// Answers each save with what the test gives it, and records what it was asked.
struct RecordingSavePicker : SaveFilePicker {
  struct Asked {
    QString title, fileName, extension;
  };
  std::vector<Asked> asked;
  std::optional<QString> answer;
  QFuture<std::optional<QString>> save(const QString& title, const QString& fileName,
                                       const QString& extension) override {
    asked.push_back({title, fileName, extension});
    return QtFuture::makeReadyFuture(answer);
  }
};

struct PrintSession : Session {
  explicit PrintSession(const char* printers = R"(["A","B"])") {
    core.answers["mainGetPrinterNames"] = Value{std::string(printers)};
    EXPECT_TRUE(t->show());
    start();
  }
  void stored(const char* key, const char* value) {
    core.answers[std::string("mainGetLocalOption:") + key] = Value{std::string(value)};
  }
  // "key=value" of every local option written, in order.
  std::vector<std::string> written() const {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("mainSetLocalOption")) out.push_back(c.text(0) + "=" + c.text(1));
    return out;
  }
  // "id|path|printer" of every answer to the core.
  std::vector<std::string> responses() const {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("sessionPrinterResponse")) {
      std::string id;
      for (const core_abi::Arg& a : c.args)
        if (const auto* i = std::get_if<std::int64_t>(&a)) id = std::to_string(*i);
      out.push_back(id + "|" + c.text(2) + "|" + c.text(3));
    }
    return out;
  }
  template <class T>
  T* open() {
    return ui_core::testing::open_dialog_content<T>(ffi->dialogs(), std::chrono::seconds(2));
  }
  std::vector<std::string> screenshot_actions() const {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("sessionHandleScreenshot")) out.push_back(c.text(1));
    return out;
  }
};

TEST(PrinterOptions, AStoredPrinterThatIsGoneFallsBackToTheDefaultAndIsRewritten) {
  struct Case {
    const char *action, *name, *printers;
    const char *want_action, *want_name;
    std::vector<std::string> written;
  } cases[] = {
      {"selected", "Gone", R"(["A","B"])", "", "A",
       {"printer-incomming-job-action=", "printer-selected-name=A"}},
      {"selected", "Gone", "[]", "", "", {"printer-incomming-job-action=", "printer-selected-name="}},
      {"selected", "Gone", "not json", "", "", {"printer-incomming-job-action=", "printer-selected-name="}},
      {"selected", "B", R"(["A","B"])", "selected", "B", {}},
      {"dismiss", "Gone", R"(["A"])", "dismiss", "Gone", {}},
      {"print it", "A", R"(["A"])", "", "A", {}},
  };
  for (const Case& c : cases) {
    PrintSession s(c.printers);
    s.stored("printer-incomming-job-action", c.action);
    s.stored("printer-selected-name", c.name);
    const PrinterOptions o = PrinterOptions::load(*s.t->w);
    EXPECT_EQ(o.action, c.want_action) << c.action << " " << c.printers;
    EXPECT_EQ(o.printerName, c.want_name) << c.action << " " << c.printers;
    EXPECT_EQ(s.written(), c.written) << c.action << " " << c.printers;
  }
  EXPECT_EQ(printerListHeight(0), 90);
  EXPECT_EQ(printerListHeight(1), 90);
  EXPECT_EQ(printerListHeight(5), 150);
  EXPECT_EQ(printerListHeight(12), 240);
}

TEST(PrinterDialog, OkAnswersTheCoreAndKeepsTheChoiceOnlyWhenAsked) {
  enum Step { Selected, PickB, PickA, Default, Save, DontShow, Ok, Cancel, Enter, Escape };
  struct Case {
    const char* name;
    const char* stored_action;
    std::vector<Step> steps;
    std::vector<std::string> responses, written;
  } cases[] = {
      {"default printer", "", {Ok}, {"7|/tmp/job 1.pdf|"}, {}},
      {"dismissed before opens on the default", "dismiss", {Enter}, {"7|/tmp/job 1.pdf|"}, {}},
      {"a pick needs the chosen printer", "", {PickB, Ok}, {"7|/tmp/job 1.pdf|"}, {}},
      {"chosen B", "", {Selected, PickB, Ok}, {"7|/tmp/job 1.pdf|B"}, {}},
      {"back to the default", "", {Selected, PickB, Default, Ok}, {"7|/tmp/job 1.pdf|"}, {}},
      {"don't show, cancel", "", {DontShow, Cancel}, {}, {"printer-incomming-job-action=dismiss"}},
      {"don't show, escape", "", {Selected, DontShow, Escape}, {}, {"printer-incomming-job-action=dismiss"}},
      {"cancel alone", "", {Selected, PickB, Cancel}, {}, {}},
      {"don't show, OK on B",
       "",
       {DontShow, Selected, PickB, Ok},
       {"7|/tmp/job 1.pdf|B"},
       {"printer-selected-name=B", "printer-incomming-job-action=selected", "allow-printer-auto-print=Y"}},
      {"save settings, OK on A",
       "",
       {Save, Selected, PickB, PickA, Ok},
       {"7|/tmp/job 1.pdf|A"},
       {"allow-printer-dialog-save=Y", "printer-selected-name=A", "printer-incomming-job-action=selected"}},
  };
  for (const Case& c : cases) {
    PrintSession s;
    s.stored("printer-incomming-job-action", c.stored_action);
    s.stored("printer-selected-name", "A");
    s.push(R"({"name":"printer_request","id":"7","path":"/tmp/job 1.pdf"})");
    PrinterDialog* d = s.open<PrinterDialog>();
    ASSERT_TRUE(d) << c.name;
    EXPECT_EQ(d->jobAction(), "") << c.name;
    EXPECT_EQ(d->printerNames(), (QStringList{"A", "B"}));
    ui_core::Dialog* shown = s.ffi->dialogs().find(s.ffi->dialogs().tags().value(0));
    for (Step step : c.steps) {
      switch (step) {
        case Selected: d->chooseJobAction("selected"); break;
        case PickB: d->selectPrinter("B"); break;
        case PickA: d->selectPrinter("A"); break;
        case Default: d->chooseJobAction(""); break;
        case Save: d->toggleSaveSettings(); break;
        case DontShow: d->toggleDontShowAgain(); break;
        case Ok: d->submit(); break;
        case Cancel: d->cancel(); break;
        case Enter: shown->key(Qt::Key_Return, true); break;
        case Escape: shown->key(Qt::Key_Escape, true); break;
      }
    }
    EXPECT_EQ(s.responses(), c.responses) << c.name;
    EXPECT_EQ(s.written(), c.written) << c.name;
    EXPECT_TRUE(process_until([&] { return s.ffi->dialogs().tags().isEmpty(); })) << c.name;
  }
}

TEST(PrinterDialog, AJobWhoseIdIsNotAWholeNumberOpensNothing) {
  for (const char* id : {R"("1.5")", R"("x")", R"("nan")", R"("")", "1e12", "2.5", "null"}) {
    PrintSession s;
    s.push(QString(R"({"name":"printer_request","path":"/tmp/a.pdf","id":%1})").arg(id));
    EXPECT_TRUE(s.ffi->dialogs().tags().isEmpty()) << id;
  }
  PrintSession s;
  s.push(R"({"name":"printer_request","path":"/tmp/a.pdf"})");
  EXPECT_TRUE(s.ffi->dialogs().tags().isEmpty()) << "no id";
  s.push(R"({"name":"printer_request","path":"/tmp/a.pdf","id":12})");
  EXPECT_TRUE(s.open<PrinterDialog>());
}

TEST(Screenshot, AMessageIsShownAloneAndATakenPictureIsSavedCopiedOrDiscarded) {
  {
    PrintSession s;
    s.push(R"({"name":"screenshot","msg":"not connected"})");
    auto* box = s.open<ui_core::MessageBoxModel>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "not connected");
    for (QObject* b : box->buttons())
      EXPECT_NE(qobject_cast<ui_core::DialogButtonModel*>(b)->label(), "OK") << "no OK, no Cancel";
    EXPECT_FALSE(s.ffi->dialogs().existing("custom-nook-nocancel-hasclose-Take screenshot-Take screenshot"));
  }
  struct Case {
    const char* press;
    std::optional<QString> picked;
    const char* core_answer;
    std::vector<std::string> actions;
    bool error_shown;
  } cases[] = {
      {"Copy to clipboard", std::nullopt, "", {"1"}, false},
      {"Cancel", std::nullopt, "", {"2"}, false},
      {"Save as...", std::nullopt, "", {"2"}, false},
      {"Save as...", "/tmp/shots/a.png", "", {"0:/tmp/shots/a.png"}, false},
      {"Save as...", "/tmp/shots/a.png", "the disk is full", {"0:/tmp/shots/a.png"}, true},
  };
  for (const Case& c : cases) {
    PrintSession s;
    auto picker = std::make_shared<RecordingSavePicker>();
    picker->answer = c.picked;
    s.ffi->ffiModel()->saveFilePicker = picker;
    s.core.answers["sessionHandleScreenshot"] = Value{std::string(c.core_answer)};
    // 10 June 2024 06:13:20 UTC.
    s.clock.jump_wall(1'718'000'000'000 - s.clock.now_ms() + 999);
    s.ffi->ffiModel()->screenshotTimer = s.t->w->timers().single_shot(30'000, [] {});
    s.push(R"({"name":"screenshot"})");
    EXPECT_FALSE(s.ffi->ffiModel()->screenshotTimer);
    ASSERT_TRUE(s.ffi->dialogs().existing("custom-nook-nocancel-hasclose-Take screenshot-Take screenshot"));
    auto* box = s.open<ui_core::MessageBoxModel>();
    ASSERT_TRUE(box);
    ASSERT_EQ(box->buttons().size(), 3);
    for (QObject* b : box->buttons())
      if (auto* button = qobject_cast<ui_core::DialogButtonModel*>(b); button->label() == c.press) button->press();
    EXPECT_TRUE(process_until([&] { return s.screenshot_actions().size() == c.actions.size(); })) << c.press;
    EXPECT_EQ(s.screenshot_actions(), c.actions) << c.press;
    if (std::string(c.press) == "Save as...") {
      ASSERT_EQ(picker->asked.size(), 1u);
      EXPECT_EQ(picker->asked[0].title, "Save as...");
      EXPECT_EQ(picker->asked[0].fileName, "screenshot_1718000000.png");
      EXPECT_EQ(picker->asked[0].extension, "png");
    }
    auto* error = c.error_shown ? s.open<ui_core::MessageBoxModel>() : nullptr;
    if (c.error_shown) {
      ASSERT_TRUE(error) << c.press;
      EXPECT_EQ(error->text, "the disk is full");
      EXPECT_TRUE(s.ffi->dialogs().tags().value(0).contains("custom-nook-nocancel-hasclose-error"));
    } else {
      EXPECT_TRUE(process_until([&] { return s.ffi->dialogs().tags().isEmpty(); })) << c.press;
    }
  }
}

// The real picker over Qt Quick's file dialog: it opens over the window in save mode with
// the name and extension given, and answers the file accepted or none when rejected.
TEST(SavePicker, TheRealFileDialogOpensInTheWindowForSaving) {
  PrintSession s;
  auto picker = qml_save_file_picker(s.t->w->engine());
  auto open_dialog = [&](QObject* not_this) {
    QObject* found = nullptr;
    process_until([&] {
      for (QObject* o : s.t->w->engine().findChildren<QObject*>())
        if (o != not_this && o->inherits("QQuickFileDialog") && o->property("visible").toBool()) found = o;
      return found != nullptr;
    });
    return found;
  };
  auto saved = picker->save("Save as...", "screenshot_1.png", "png");
  QObject* dialog = open_dialog(nullptr);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->property("parentWindow").value<QObject*>(), s.t->view.get());
  EXPECT_EQ(dialog->property("title").toString(), "Save as...");
  EXPECT_EQ(dialog->property("selectedFile").toUrl().fileName(), "screenshot_1.png");
  EXPECT_EQ(dialog->property("defaultSuffix").toString(), "png");
  // OK at once saves under the offered name.
  QMetaObject::invokeMethod(dialog, "accept");
  ASSERT_TRUE(process_until([&] { return saved.isFinished(); }));
  EXPECT_EQ(saved.result(), std::optional<QString>(QDir::home().filePath("screenshot_1.png")));
  auto cancelled = picker->save("Save as...", "screenshot_2.png", "png");
  QObject* second = open_dialog(dialog);
  ASSERT_TRUE(second);
  QMetaObject::invokeMethod(second, "reject");
  ASSERT_TRUE(process_until([&] { return cancelled.isFinished(); }));
  EXPECT_EQ(cancelled.result(), std::nullopt);
}

}  // namespace
}  // namespace ui_models
