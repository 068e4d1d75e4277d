// The dialogs of the peer pages, in both looks: what the callback gets for each way
// through, the validator's refusals keeping the dialog open, a deletion waited for before
// the question closes, the add dialog's refusal of a name it does not list, the note's
// limit and its failure kept open, the shared password's Remove and its empty field; then
// each view drawn (light, dark).
#include "ui_core/book_dialogs.hpp"

#include <gtest/gtest.h>
#include <QPromise>
#include <QQuickItem>
#include <QTest>

#include "recording_core.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

using testing::process_until;

struct BookDialogs : ::testing::TestWithParam<bool> {  // the product look or the classic one
  testing::RecordingCore core;
  std::unique_ptr<testing::TestWindow> t;

  void open(bool dark = false) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] =
        ui_abi::Value{std::string(GetParam() ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    t = std::make_unique<testing::TestWindow>();
    ASSERT_TRUE(t->show());
  }
  void SetUp() override { open(); }
  WindowContext& w() { return *t->w; }
  OverlayDialogManager& m() { return t->w->dialogs(); }
  bool closed() {
    return process_until([&] { return m().tags().isEmpty(); }, std::chrono::seconds(5));
  }
  void key(int k) { testing::press_dialog_key(m(), k); }
  void press(QObject* content, const char* label) { testing::press_dialog_button(w(), content, label); }
  void shoot(const QString& name) { testing::save_settled_screenshot(t->view.get(), name); }
};

// The tag panel's rule: not empty, and not the name of another tag of the book.
NameValidator tag_rule(WindowContext& w, QStringList tags, QString current) {
  return [&w, tags, current](const QString& name) -> std::optional<QString> {
    if (name.isEmpty()) return w.translate(QStringLiteral("Can not be empty"));
    if (name != current && tags.contains(name)) return w.translate(QStringLiteral("Already exists"));
    return std::nullopt;
  };
}

TEST_P(BookDialogs, RenameHandsOnTheTrimmedNameOrKeepsTheRefusalUnderTheField) {
  struct Case {
    const char* typed;
    bool validated;
    const char* how;  // "OK", "Enter", "Cancel" or "Escape"
    std::optional<QString> submitted;
    QString error;  // untranslated; empty: none
    bool cancelled;
  };
  const Case cases[] = {
      {"  work  ", true, "OK", "work", "", false},
      {"home", true, "Enter", "home", "", false},  // its own name: the caller decides
      {" office ", true, "OK", std::nullopt, "Already exists", false},
      {"   ", true, "Enter", std::nullopt, "Can not be empty", false},
      {"", false, "OK", "", "", false},  // no validator: the empty name goes on
      {"renamed", true, "Cancel", std::nullopt, "", true},
      {"renamed", false, "Escape", std::nullopt, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " " + c.how);
    std::optional<QString> submitted;
    int cancels = 0;
    (void)renameDialog(
        w(), "home", [&](const QString& n) { submitted = n; },
        c.validated ? tag_rule(w(), {"home", "office"}, "home") : NameValidator{},
        [&] { ++cancels; });
    auto* d = testing::open_dialog_content<RenameDialogModel>(m());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->text(), "home");
    d->setText(c.typed);
    const std::string how = c.how;
    if (how == "Enter")
      key(Qt::Key_Return);
    else if (how == "Escape")
      key(Qt::Key_Escape);
    else
      press(d, c.how);
    EXPECT_EQ(submitted, c.submitted);
    EXPECT_EQ(cancels, c.cancelled ? 1 : 0);
    if (!c.error.isEmpty()) {
      // Refused: the dialog stays with the reason, and a corrected name then goes on.
      EXPECT_EQ(d->errorText(), w().translate(c.error));
      EXPECT_FALSE(m().tags().isEmpty());
      d->setText("garden");
      d->submit();
      EXPECT_EQ(submitted, QString("garden"));
    }
    ASSERT_TRUE(closed());
  }
}

TEST_P(BookDialogs, DeleteWaitsForTheDeletionAndAsksItOnce) {
  for (const char* how : {"OK", "Enter", "Cancel", "Escape"}) {
    SCOPED_TRACE(how);
    int asked = 0;
    auto promise = std::make_shared<QPromise<void>>();
    (void)deleteConfirmDialog(
        w(),
        [&, promise] {
          ++asked;
          promise->start();
          return promise->future();
        },
        "Delete \"office-pc\"?");
    auto* box = testing::open_dialog_content<MessageBoxModel>(m());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title, "Delete \"office-pc\"?");
    const std::string h = how;
    const bool yes = h == "OK" || h == "Enter";
    auto answer = [&] {
      if (h == "Enter")
        key(Qt::Key_Return);
      else if (h == "Escape")
        key(Qt::Key_Escape);
      else
        press(box, how);
    };
    answer();
    if (yes) {
      // Open until the deletion finished; a second OK asks nothing more.
      QTest::qWait(50);
      EXPECT_EQ(m().tags().size(), 1);
      press(box, "OK");
      EXPECT_EQ(asked, 1);
      promise->finish();
    } else {
      EXPECT_EQ(asked, 0);
    }
    ASSERT_TRUE(closed());
  }
}

TEST_P(BookDialogs, TheViewsDrawnInBothThemes) {
  const QString look = GetParam() ? "product" : "classic";
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    open(dark);
    const QString theme = dark ? "-dark" : "-light";
    (void)renameDialog(w(), "office", [](const QString&) {}, tag_rule(w(), {"office", "home"}, "office"));
    auto* d = testing::open_dialog_content<RenameDialogModel>(m());
    ASSERT_NE(d, nullptr);
    d->setText("home");
    d->submit();
    // The refusal shows under the field.
    ASSERT_TRUE(process_until([&] {
      for (QQuickItem* i : testing::all_items(t->view->contentItem()))
        if (i->objectName() == "name" && i->property("errorText").toString() == d->errorText() &&
            !d->errorText().isEmpty())
          return true;
      return false;
    }));
    shoot("peers-rename-" + look + theme);
    d->cancel();
    ASSERT_TRUE(closed());
    (void)deleteConfirmDialog(w(), [] { return QtFuture::makeReadyFuture(); },
                              "Delete \"a peer whose alias is far too long to fit on the one line of the title\"?");
    ASSERT_NE(testing::open_dialog_content<MessageBoxModel>(m()), nullptr);
    shoot("peers-delete-" + look + theme);
    key(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    t.reset();
  }
}


// A change the test answers when it likes.
struct PendingChange {
  std::vector<QString> asked;
  std::vector<std::shared_ptr<QPromise<bool>>> promises;
  std::function<QFuture<bool>(const QString&)> callback() {
    return [this](const QString& v) {
      asked.push_back(v);
      auto p = std::make_shared<QPromise<bool>>();
      p->start();
      promises.push_back(p);
      return p->future();
    };
  }
  void answer(bool ok) {
    ASSERT_FALSE(promises.empty());
    promises.back()->addResult(ok);
    promises.back()->finish();
  }
};

QStringList shown_toast_texts(WindowContext& w) {
  QStringList out;
  for (QObject* t : w.toasts().entries()) out << t->property("text").toString();
  return out;
}

const QList<BookChoice> kOfferedBooks{{"My address book", "Mine"}, {"team", "team"}, {"ops", "ops"}};

TEST_P(BookDialogs, AddToBookTakesOnlyAListedNameAndStaysOpenUntilThePeersAreIn) {
  PendingChange add;
  // A chosen book that is not offered gives way to the first.
  (void)addPeersToAbDialog(w(), kOfferedBooks, "gone", add.callback());
  auto* d = testing::open_dialog_content<AddPeersToAbDialogModel>(m());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->chosen(), "My address book");
  EXPECT_EQ(d->fieldText(), "Mine");
  EXPECT_EQ(d->books().size(), 3);
  // Typed part of a name and never chose it: refused in red, nothing sent, still open.
  d->setFieldText("te");
  press(d, "OK");
  EXPECT_TRUE(add.asked.empty());
  EXPECT_EQ(shown_toast_texts(w()).back(), "illegal address book name: te");
  EXPECT_EQ(w().toasts().entries().back()->property("kind").toInt(), static_cast<int>(ToastKind::Error));
  EXPECT_EQ(m().tags().size(), 1);
  // Chosen from the list: the name goes, the dialog waits for the answer.
  d->choose("team");
  EXPECT_EQ(d->fieldText(), "team");
  key(Qt::Key_Return);
  ASSERT_EQ(add.asked, std::vector<QString>{"team"});
  EXPECT_TRUE(d->inProgress());
  d->submit();  // no second request while the first is out
  EXPECT_EQ(add.asked.size(), 1u);
  // The book refused: open again, without the bar.
  add.answer(false);
  ASSERT_TRUE(process_until([&] { return !d->inProgress(); }));
  EXPECT_EQ(m().tags().size(), 1);
  press(d, "OK");
  add.answer(true);
  ASSERT_TRUE(closed());
  EXPECT_EQ(add.asked, (std::vector<QString>{"team", "team"}));
}

TEST_P(BookDialogs, TheNoteTakesThreeHundredCharactersAndAFailureKeepsItOpen) {
  PendingChange change;
  (void)editAbPeerNoteDialog(w(), "old note", change.callback());
  auto* d = testing::open_dialog_content<EditAbPeerNoteDialogModel>(m());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text(), "old note");
  const QString full(EditAbPeerNoteDialogModel::kMaxLength, QChar('n'));
  d->setText(full);
  EXPECT_EQ(d->text(), full);
  d->setText(full + "x");
  EXPECT_EQ(d->text(), full);
  // A character of two halves that does not fit goes whole.
  d->setText(QString(299, QChar('n')) + QString::fromUtf8("\xF0\x9F\x99\x82"));
  EXPECT_EQ(d->text(), QString(299, QChar('n')));
  // Sent as typed, blanks and line breaks kept.
  d->setText("  two\nlines ");
  press(d, "OK");
  ASSERT_EQ(change.asked, std::vector<QString>{"  two\nlines "});
  EXPECT_TRUE(d->inProgress());
  change.answer(false);
  ASSERT_TRUE(process_until([&] { return !d->inProgress(); }));
  // Kept with what was typed, the failure said, OK ready again.
  EXPECT_EQ(m().tags().size(), 1);
  EXPECT_EQ(d->text(), "  two\nlines ");
  EXPECT_EQ(d->errorText(), w().translate("Failed"));
  auto* ok = qobject_cast<DialogButtonModel*>(d->buttons().back());
  EXPECT_TRUE(ok->enabled());
  key(Qt::Key_Return);
  ASSERT_EQ(change.asked.size(), 2u);
  change.answer(true);
  ASSERT_TRUE(closed());
  // Cancel sends nothing.
  (void)editAbPeerNoteDialog(w(), "", change.callback());
  ASSERT_NE(testing::open_dialog_content<EditAbPeerNoteDialogModel>(m()), nullptr);
  key(Qt::Key_Escape);
  ASSERT_TRUE(closed());
  EXPECT_EQ(change.asked.size(), 2u);
}

TEST_P(BookDialogs, TheSharedPasswordIsSentAsTypedRemoveSendsNothingAndAnEmptyFieldSubmitsNothing) {
  struct Case {
    bool has_password;
    const char* typed;
    const char* how;  // "OK", "Enter", "Remove"
    bool stored;
    std::optional<QString> sent;
  };
  const Case cases[] = {
      {false, " s3cret ", "OK", true, " s3cret "},
      {false, "", "Enter", true, std::nullopt},
      {false, "", "OK", true, std::nullopt},
      {true, "new", "Enter", false, "new"},
      {true, "", "Remove", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " " + c.how);
    PendingChange change;
    (void)setSharedAbPasswordDialog(w(), c.has_password, false, change.callback());
    auto* d = testing::open_dialog_content<SharedAbPasswordDialogModel>(m());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title, w().translate(c.has_password ? "Change Password" : "Set shared password"));
    EXPECT_EQ(d->warning, w().translate("share_warning_tip"));
    EXPECT_EQ(d->buttons().size(), c.has_password ? 3 : 2);
    auto* ok = qobject_cast<DialogButtonModel*>(d->buttons().back());
    EXPECT_FALSE(ok->enabled());
    d->passwordField().setProperty("text", QString(c.typed));
    EXPECT_EQ(ok->enabled(), QString(c.typed).size() > 0);
    const std::string how = c.how;
    if (how == "Enter")
      key(Qt::Key_Return);
    else
      press(d, c.how);
    if (!c.sent) {
      EXPECT_TRUE(change.asked.empty());
      EXPECT_EQ(m().tags().size(), 1);
      key(Qt::Key_Escape);
      ASSERT_TRUE(closed());
      continue;
    }
    ASSERT_EQ(change.asked, std::vector<QString>{*c.sent});
    w().toasts().show("before the answer");
    change.answer(c.stored);
    // Closed either way; "Successful" only when it was stored.
    ASSERT_TRUE(closed());
    EXPECT_EQ(shown_toast_texts(w()).back(), c.stored ? w().translate("Successful") : "before the answer");
  }
  // The account's own book has no warning.
  (void)setSharedAbPasswordDialog(w(), false, true, [](const QString&) { return QtFuture::makeReadyFuture(true); });
  auto* d = testing::open_dialog_content<SharedAbPasswordDialogModel>(m());
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->warning.isEmpty());
  key(Qt::Key_Escape);
  ASSERT_TRUE(closed());
}

TEST_P(BookDialogs, ExistInShowsTheNamesAndClosesOnEachKey) {
  for (const int k : {Qt::Key_Return, Qt::Key_Escape}) {
    (void)existInDialog(w(), "My address book, <b>team</b>");
    auto* box = testing::open_dialog_content<MessageBoxModel>(m());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title, w().translate("Exist in"));
    EXPECT_EQ(box->text, "My address book, <b>team</b>");
    EXPECT_EQ(box->buttons().size(), 1);
    key(k);
    ASSERT_TRUE(closed());
  }
}

// The address book's dialogs for a person, in build/ui-screenshots/address-book/.
TEST_P(BookDialogs, TheAddressBookDialogsDrawnInBothThemes) {
  const QString look = GetParam() ? "product" : "classic";
  core.answers["translate:share_warning_tip"] =
      ui_abi::Value{std::string("The fields above are shared and visible to others.")};
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    open(dark);
    const QString suffix = "-" + look + (dark ? "-dark" : "-light");
    auto never = [](const QString&) { return QtFuture::makeReadyFuture(false); };
    (void)addPeersToAbDialog(w(), kOfferedBooks, "team", never);
    auto* add = testing::open_dialog_content<AddPeersToAbDialogModel>(m());
    ASSERT_NE(add, nullptr);
    shoot("address-book/add-to-book" + suffix);
    // Typing filters the list the field opens.
    add->setFieldText("t");
    QObject* list = nullptr;
    ASSERT_TRUE(process_until([&] {
      for (QQuickItem* i : testing::all_items(t->view->contentItem()))
        if (i->objectName() == "bookField") list = i->findChild<QObject*>("bookList");
      return list != nullptr;
    }));
    QMetaObject::invokeMethod(list, "open");
    ASSERT_TRUE(process_until([&] { return list->property("opened").toBool(); }));
    shoot("address-book/add-to-book-typed" + suffix);
    key(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    (void)editAbPeerNoteDialog(w(), "Second floor, by the window.\nAsk Ann before restarting.", never);
    auto* note = testing::open_dialog_content<EditAbPeerNoteDialogModel>(m());
    ASSERT_NE(note, nullptr);
    note->submit();
    ASSERT_TRUE(process_until([&] { return !note->errorText().isEmpty(); }));
    shoot("address-book/note-failed" + suffix);
    key(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    for (const bool has : {false, true}) {
      (void)setSharedAbPasswordDialog(w(), has, false, never);
      auto* pw = testing::open_dialog_content<SharedAbPasswordDialogModel>(m());
      ASSERT_NE(pw, nullptr);
      pw->passwordField().setProperty("text", QString("secret"));
      shoot(QString("address-book/shared-password-") + (has ? "change" : "set") + suffix);
      key(Qt::Key_Escape);
      ASSERT_TRUE(closed());
    }
    (void)existInDialog(w(), "My address book, Support team");
    ASSERT_NE(testing::open_dialog_content<MessageBoxModel>(m()), nullptr);
    shoot("address-book/exist-in" + suffix);
    key(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    t.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, BookDialogs, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Product" : "Classic"; });

}  // namespace
}  // namespace ui_core
