// The tag panel's dialogs and the chip menu over a scripted server: Add ID (blanks, only
// blanks, a duplicate in any spacing, personal against shared rows, a full book, the
// model's error kept under the field), Add Tag (splitting, the reserved name), Rename's
// validator and an unchanged name, the same colour sending nothing, and Edit Tag.
#include "ui_peers/address_book_dialogs.hpp"

#include <gtest/gtest.h>

#include "ab_fixture.hpp"
#include "recording_core.hpp"
#include "ui_core/book_dialogs.hpp"
#include "ui_core_testing.hpp"
#include "ui_remote/menu_entry_button.hpp"
#include "window_fixture.hpp"

namespace ui_peers {
namespace {

using ui_core::testing::open_dialog_content;
using ui_core::testing::process_until;

TEST(AbDialogRules, AddTagSplitsAtBlanksCommasSemicolonsAndLines) {
  EXPECT_EQ(splitTagNames("a, b;c\nd"), (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(splitTagNames("  one  "), (QStringList{"one"}));
  EXPECT_EQ(splitTagNames(" ,; "), QStringList{});
  EXPECT_EQ(reservedTagName({"x", "Untagged"}, "Ohne"), "Untagged");
  EXPECT_EQ(reservedTagName({"Ohne", "x"}, "Ohne"), "Ohne");
  EXPECT_EQ(reservedTagName({"untagged"}, "Ohne"), std::nullopt);
}

TEST(AbDialogRules, RenameRefusesEmptyAndAnotherTagsName) {
  auto tr = [](const QString& s) { return s; };
  const QStringList tags{"work", "home"};
  EXPECT_EQ(tagRenameError("   ", "work", tags, tr), "Can not be empty");
  EXPECT_EQ(tagRenameError(" home ", "work", tags, tr), "Already exists");
  EXPECT_EQ(tagRenameError("work", "work", tags, tr), std::nullopt);
  EXPECT_EQ(tagRenameError("office", "work", tags, tr), std::nullopt);
}

struct DialogTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t;
  abtest::Fixture f;

  DialogTest() { EXPECT_TRUE(t.show()); }
  // The personal book (one peer, tag "work") or the shared book "team" with full control.
  void serve(bool shared) {
    f.reply = [](const abtest::Sent& s) {
      using abtest::ok;
      if (s.path == "/api/ab/personal") return ok(R"({"guid":"G1"})");
      if (s.path == "/api/ab/settings") return ok(R"({"max_peer_one_ab":0})");
      if (s.path.startsWith("/api/ab/shared/profiles"))
        return ok(R"({"total":1,"data":[{"guid":"S1","name":"team","owner":"ann","rule":3}]})");
      if (s.path.startsWith("/api/ab/peers?") && s.path.endsWith("ab=S1")) return ok(R"({"total":0,"data":[]})");
      if (s.path.startsWith("/api/ab/peers?")) return ok(R"({"total":1,"data":[{"id":"123456789"}]})");
      if (s.path == "/api/ab/tags/G1") return ok(R"([{"name":"work","color":4278190335}])");
      if (s.path == "/api/ab/tags/S1") return ok("[]");
      return ok({});
    };
    (void)f.model->pullAb(ForcePullAb::listAndCurrent);
    ASSERT_TRUE(process_until([&] { return f.model->listInitialized && f.model->current().initialized; }));
    if (shared) {
      (void)f.model->setCurrentName("team");
      ASSERT_TRUE(process_until([&] { return f.model->current().initialized; }));
    }
    f.sent.clear();
  }
  std::vector<QString> writes() const {
    std::vector<QString> out;
    for (const auto& s : f.sent)
      if (!s.path.startsWith("/api/ab/peers?") && !s.path.startsWith("/api/ab/tags/")) out.push_back(s.path + " " + s.body);
    return out;
  }
  bool no_dialog() {
    return process_until([&] { return t.w->dialogs().tags().isEmpty(); }, std::chrono::seconds(5));
  }
};

TEST_F(DialogTest, AddIdTakesTheIdWithoutBlanksAndRefusesADuplicate) {
  serve(false);
  struct Case {
    const char* typed;
    bool added, open;
    QString error;
  } cases[] = {
      {"987 654 321", true, false, ""},
      {"   ", false, false, ""},
      {"123 456789", false, true, "ID already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    f.sent.clear();
    addIdToCurrentAb(*t.w, *f.model);
    auto* d = open_dialog_content<AbAddIdDialog>(t.w->dialogs());
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->takes_password);
    d->setIdText(c.typed);
    d->alias = "  desk ";
    d->submit();
    if (c.open) {
      EXPECT_EQ(d->idError(), c.error);
      EXPECT_FALSE(d->inProgress());
      EXPECT_TRUE(writes().empty());
      d->cancel();
    }
    ASSERT_TRUE(no_dialog());
    const auto w = writes();
    EXPECT_EQ(!w.empty(), c.added);
    if (c.added) {
      EXPECT_EQ(w.front(), R"(/api/ab/peer/add/G1 {"id":"987654321","alias":"desk","tags":[]})");
    }
  }
}

TEST_F(DialogTest, TheModelsErrorStaysUnderTheIdAndCancelChangesNothing) {
  serve(true);
  f.reply = [old = f.reply](const abtest::Sent& s) {
    if (s.path.startsWith("/api/ab/peer/add/")) return abtest::ok(R"({"error":"quota"})");
    return old(s);
  };
  addIdToCurrentAb(*t.w, *f.model);
  auto* d = open_dialog_content<AbAddIdDialog>(t.w->dialogs());
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->takes_password);
  EXPECT_TRUE(d->tagChips().isEmpty());
  d->setIdText("555666777");
  d->password = "s3cret ";
  d->submit();
  ASSERT_TRUE(process_until([&] { return !d->inProgress(); }));
  EXPECT_EQ(d->idError(), "quota");
  EXPECT_EQ(d->idField()->property("id").toString(), "555666777");
  d->cancel();
  ASSERT_TRUE(no_dialog());
  EXPECT_TRUE(f.model->current().peers.empty());
}

TEST_F(DialogTest, AFullBookOpensNothingAndToasts) {
  serve(false);
  // No limit: never full.
  EXPECT_FALSE(f.model->isCurrentAbFull());
  f.model->maxPeerOneAb = 2;
  EXPECT_FALSE(f.model->isCurrentAbFull());
  f.model->maxPeerOneAb = 1;
  addIdToCurrentAb(*t.w, *f.model);
  EXPECT_TRUE(t.w->dialogs().tags().isEmpty());
  EXPECT_EQ(f.toasts, (std::vector<QString>{"exceed_max_devices"}));
}

TEST_F(DialogTest, AddTagAddsTheNamesInOrderAndRefusesTheReservedName) {
  serve(false);
  abAddTag(*t.w, *f.model);
  auto* d = open_dialog_content<AbAddTagDialog>(t.w->dialogs());
  ASSERT_NE(d, nullptr);
  d->text = "x Untagged";
  d->submit();
  EXPECT_FALSE(d->inProgress());
  EXPECT_TRUE(writes().empty());
  d->text = "a, b;c\nd";
  d->submit();
  ASSERT_TRUE(no_dialog());
  ASSERT_TRUE(process_until([&] { return writes().size() == 4; }));
  EXPECT_EQ(writes().front().section(' ', 0, 0), "/api/ab/tag/add/G1");
  QStringList names;
  for (const QString& w : writes()) names << w.section("\"name\":\"", 1).section('"', 0, 0);
  EXPECT_EQ(names, (QStringList{"a", "b", "c", "d"}));
}

TEST_F(DialogTest, ChipMenuRenamesChangedNamesAndColoursOnly) {
  serve(false);
  ui_remote::MenuEntries menu = tagChipMenu(*t.w, *f.model, "work");
  ASSERT_EQ(menu.size(), 3u);
  auto press = [&](int i) { static_cast<ui_remote::MenuEntryButton*>(menu[i].get())->press(nullptr); };
  // Rename to the same name: nothing.
  press(0);
  auto* rename = open_dialog_content<ui_core::RenameDialogModel>(t.w->dialogs());
  ASSERT_NE(rename, nullptr);
  rename->setText(" work ");
  rename->submit();
  ASSERT_TRUE(no_dialog());
  EXPECT_TRUE(writes().empty());
  // The same colour: nothing; another: one write.
  for (const bool same : {true, false}) {
    press(1);
    auto* colour = open_dialog_content<TagColorDialog>(t.w->dialogs());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->color().rgba(), QRgb{4278190335});
    if (!same) colour->setColor(QColor(0xFF, 0x00, 0x00));
    colour->submit();
    ASSERT_TRUE(no_dialog());
    EXPECT_EQ(writes().empty(), same);
  }
  EXPECT_EQ(writes().front().section(' ', 0, 0), "/api/ab/tag/update/G1");
}

TEST_F(DialogTest, EditTagHandsOnTheChosenTagsInTheOrderChosen) {
  serve(false);
  f.model->current().tags << "home";
  QStringList got;
  editAbTagDialog(*t.w, *f.model, {"home"}, [&](const QStringList& tags) {
    got = tags;
    return QtFuture::makeReadyFuture();
  });
  auto* d = open_dialog_content<EditAbTagDialog>(t.w->dialogs());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->tagChips().size(), 2);
  d->tapTag("work");
  d->tapTag("home");
  d->tapTag("home");
  d->submit();
  ASSERT_TRUE(no_dialog());
  EXPECT_EQ(got, (QStringList{"work", "home"}));
}

}  // namespace
}  // namespace ui_peers
