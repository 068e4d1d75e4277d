// The rename and delete dialogs of the peer pages, in both looks: what the callback gets
// for each way through, the validator's refusals keeping the dialog open, a deletion
// waited for before the question closes; then each view drawn (light, dark).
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

INSTANTIATE_TEST_SUITE_P(Looks, BookDialogs, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Product" : "Classic"; });

}  // namespace
}  // namespace ui_core
