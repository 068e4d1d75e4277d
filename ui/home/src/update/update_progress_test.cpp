// The update flow against the recording core on a fake clock: the package address, the
// progress texts, every failure row, Cancel's bounded wait and the update box's own submit.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_home/update_progress.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// Each test writes what the recording core will answer next, moves the fake clock by one poll
// interval, and then reads the progress object, the open dialogs and the calls the core recorded.
// The fixture owns the core, the clock and the window, and its helpers wrap these steps. Polled
// texts are changed in the core's answers, while results the core reports by itself, such as the
// downloader's id or the end of unpacking, go in as JSON events. An answer must therefore be set
// before the clock moves. The first two tests need no window and check the two parsers alone.
const QString kAddress = QStringLiteral("https://quillon.app/releases/1.2.3");
const QString kPackage = QStringLiteral("https://quillon.app/releases/1.2.3/quillon-1.2.3.dmg");

TEST(UpdateTarget, OnlyACheckedAddressHasAPackageBase) {
  auto t = update_target(kAddress);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->downloadBase, kAddress);
  EXPECT_EQ(t->version, "1.2.3");
  // The first differs from the good address only by the "tag" segment, the second also by its
  // host, the third only by its scheme, and the last by a segment after the version.
  for (const char* bad : {"https://quillon.app/releases/tag/1.2.3", "https://evil.test/releases/tag/1.2.3",
                          "http://quillon.app/releases/1.2.3", "https://quillon.app/releases/1.2.3/x"})
    EXPECT_FALSE(update_target(QString::fromUtf8(bad))) << bad;
}

TEST(DownloadData, DecodesTheCoreTexts) {
  // `error` is what the core itself reported, `failed` means the text could not be decoded. The
  // two are separate: "error:" alone has neither an error text nor a failure. The sizes are
  // checked for failed texts too, so a total read before the failure must survive.
  struct Case {
    const char* text;
    std::optional<std::int64_t> total, downloaded;
    const char* error;
    bool failed;
  };
  // The sizes are not treated alike: a total of -5 is dropped and the text still decodes, while a
  // downloaded size of -1 fails it and keeps the total of 100. A number out of range, such as
  // 1e400, fails the whole text, so even the valid downloaded size of 1 beside it is lost.
  const Case cases[] = {
      {R"({"total_size":100,"downloaded_size":40})", 100, 40, "", false},
      {R"({"downloaded_size":0})", std::nullopt, 0, "", false},
      {R"({"total_size":100,"downloaded_size":40,"error":null})", 100, 40, "", false},
      {R"({"total_size":100,"downloaded_size":40,"error":"disk full"})", 100, 40, "disk full", false},
      {"error:Downloader not found", std::nullopt, std::nullopt, "Downloader not found", false},
      {"error:", std::nullopt, std::nullopt, "", false},
      {"not json", std::nullopt, std::nullopt, "", true},
      {"", std::nullopt, std::nullopt, "", true},
      {"[1,2]", std::nullopt, std::nullopt, "", true},
      {R"({"total_size":100})", 100, std::nullopt, "", true},
      {R"({"total_size":100,"downloaded_size":1.5})", 100, std::nullopt, "", true},
      {R"({"total_size":100,"downloaded_size":"17"})", 100, std::nullopt, "", true},
      {R"({"total_size":100,"downloaded_size":-1})", 100, std::nullopt, "", true},
      {R"({"total_size":-5,"downloaded_size":1})", std::nullopt, 1, "", false},
      {R"({"total_size":1e400,"downloaded_size":1})", std::nullopt, std::nullopt, "", true},
      {R"({"downloaded_size":99999999999999999999})", std::nullopt, std::nullopt, "", true},
  };
  for (const Case& c : cases) {
    DownloadData d = decode_download_data(QString::fromUtf8(c.text));
    EXPECT_EQ(d.totalBytes, c.total) << c.text;
    EXPECT_EQ(d.downloadedBytes, c.downloaded) << c.text;
    EXPECT_EQ(d.error, QString::fromUtf8(c.error)) << c.text;
    EXPECT_EQ(!d.failure.isEmpty(), c.failed) << c.text;
  }
}

// The window is given a pointer to the clock, so the clock must outlive it; the members' order and
// the destructor both see to that.
struct UpdateFlowTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;

  UpdateFlowTest() {
    // The keys are the call's name, a colon and its first argument. They are filled before the
    // window is built, so that anything read during its construction finds them.
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string("Y")};
    core.answers["mainGetAppNameSync"] = Value{std::string("Quillon")};
    core.answers["mainGetCommonSync:download-file-1.2.3"] = Value{std::string("quillon-1.2.3.dmg")};
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    t->w->root_layer().setAttached(true);
  }
  ~UpdateFlowTest() override {
    // Dialogs go while their window, the clock and the core still exist; the window follows before
    // the other members are destroyed.
    t->w->dialogs().dismissAll();
    t.reset();
  }
  ui_core::OverlayDialogManager& dialogs() { return t->w->dialogs(); }
  // Null when no download dialog is open, and also when its content is of another type, so tests
  // use it to check that the dialog is there.
  UpdateProgress* progress() {
    ui_core::Dialog* d = dialogs().find(UpdateProgress::kDownloadTag);
    return d ? qobject_cast<UpdateProgress*>(d->content()) : nullptr;
  }
  ui_core::MessageBoxModel* box(const QString& tag) {
    ui_core::Dialog* d = dialogs().find(tag);
    return d ? qobject_cast<ui_core::MessageBoxModel*>(d->content()) : nullptr;
  }
  // Keys sent with mainSetCommon, with their values.
  std::vector<std::pair<std::string, std::string>> sets() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& s : core.calls_of("mainSetCommon")) out.emplace_back(s.text(0), s.text(1));
    return out;
  }
  // Looks at the key alone, over everything recorded since `core.seen` was last cleared; a test
  // that repeats the flow has to clear it first.
  bool sent(const std::string& key) {
    for (const auto& [k, v] : sets())
      if (k == key) return true;
    return false;
  }
  void event(const char* json) {
    // Read before the dispatch: if the event were handled at once, a count taken afterwards would
    // already include it and the wait would never end well.
    const std::uint64_t before = t->w->ffi().handled();
    t->w->ffi().dispatch_text(QString::fromUtf8(json));
    ASSERT_TRUE(process_until([&] { return t->w->ffi().handled() > before; }));
  }
  // Only changes the answer; nothing is read until the clock reaches the next poll. The text stays
  // in force for later polls until it is replaced.
  void progress_text(const std::string& text) { core.answers["mainGetCommonSync:download-data-7"] = Value{text}; }
  // Started and downloading with the downloader 7.
  UpdateProgress& downloading() {
    // The id 7 in the event is the one the answer keys "download-data-7" end in, so another id
    // here would leave the polls without their scripted texts.
    handleUpdate(*t->w, kAddress);
    EXPECT_NE(progress(), nullptr);
    event(R"({"name":"download-new-version","id":"7"})");
    return *progress();
  }
  std::vector<QString> labels(ui_core::MessageBoxModel* m) {
    // Keeps the order of `owned`, which the button test relies on when it presses index 0 for
    // Download and 1 for Retry.
    std::vector<QString> out;
    for (const auto& b : m->owned) out.push_back(b->label());
    return out;
  }
};

TEST_F(UpdateFlowTest, DownloadsUnpacksAndUpdatesAfterTheCountDown) {
  UpdateProgress& p = downloading();
  EXPECT_EQ(p.packageUrl(), kPackage);
  EXPECT_EQ(p.downloaderId(), "7");
  EXPECT_EQ(p.title(), "Downloading {Quillon}");
  EXPECT_EQ(p.value(), 0);
  ASSERT_EQ(sets().size(), 1u);
  EXPECT_EQ(sets()[0], (std::pair<std::string, std::string>("download-new-version", kPackage.toStdString())));
  // 50 of 200 bytes gives the 0.25 expected after one poll.
  progress_text(R"({"total_size":200,"downloaded_size":50})");
  clock.advance(UpdateProgress::kPollMs);
  EXPECT_DOUBLE_EQ(p.value(), 0.25);
  // With 200 of 200 a single poll does the whole change of phase: it stops polling, removes the
  // downloader and asks for the unpacking.
  progress_text(R"({"total_size":200,"downloaded_size":200})");
  clock.advance(UpdateProgress::kPollMs);
  EXPECT_FALSE(p.polling());
  EXPECT_TRUE(p.extracting());
  // Below 0 while unpacking, outside the 0 to 1 a download's share can take.
  EXPECT_LT(p.value(), 0);
  EXPECT_EQ(p.title(), "Preparing for installation ...");
  auto s = sets();
  ASSERT_EQ(s.size(), 3u);
  // The downloader is removed by its id before the unpacking is asked for by the package address;
  // the indices check that order.
  EXPECT_EQ(s[1], (std::pair<std::string, std::string>("remove-downloader", "7")));
  EXPECT_EQ(s[2], (std::pair<std::string, std::string>("extract-update-dmg", kPackage.toStdString())));

  // An empty "err" means the unpacking succeeded.
  event(R"({"name":"extract-update-dmg","err":""})");
  EXPECT_FALSE(dialogs().existing(UpdateProgress::kDownloadTag));
  ASSERT_EQ(dialogs().tags().size(), 1u);
  ui_core::MessageBoxModel* m = box(dialogs().tags()[0]);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->title, "{Quillon} Update");
  // After 4 seconds nothing may be sent yet, and after 6 in all it must be, so the count-down has
  // to end between the two.
  clock.advance(4000);
  EXPECT_FALSE(sent("update-me"));
  clock.advance(2000);  // the count-down's last tick presses OK
  ASSERT_TRUE(sent("update-me"));
  EXPECT_EQ(sets().back().second, kPackage.toStdString());
  EXPECT_TRUE(dialogs().tags().isEmpty());
}

TEST_F(UpdateFlowTest, EveryFailureRowShowsItsDialog) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<QString> buttons;
  };
  // Failures before the unpacking offer Retry; the unpacking row below lists its own buttons
  // without it.
  const std::vector<QString> all = {"Download", "Retry", "Close"};
  const Case cases[] = {
      {"no id", [&] {
         handleUpdate(*t->w, kAddress);
         event(R"({"name":"download-new-version","error":"no disk"})");
       }, all},
      {"no id, no error", [&] {
         handleUpdate(*t->w, kAddress);
         event(R"({"name":"download-new-version"})");
       }, all},
      {"error answer", [&] {
         downloading();
         progress_text("error:Downloader not found");
         clock.advance(UpdateProgress::kPollMs);
       }, all},
      {"error member", [&] {
         downloading();
         progress_text(R"({"total_size":10,"downloaded_size":5,"error":"reset"})");
         clock.advance(UpdateProgress::kPollMs);
       }, all},
      {"size 0", [&] {
         downloading();
         // 0 of 0 bytes would pass a plain "downloaded equals total" test. The row checks that it
         // ends as a failure, with the downloader removed and no unpacking begun.
         progress_text(R"({"total_size":0,"downloaded_size":0})");
         clock.advance(UpdateProgress::kPollMs);
         EXPECT_TRUE(sent("remove-downloader"));
         EXPECT_FALSE(sent("extract-update-dmg"));
       }, all},
      {"unpacking", [&] {
         downloading();
         // 10 of 10 completes the download, so that the failing event arrives in the unpacking
         // phase.
         progress_text(R"({"total_size":10,"downloaded_size":10})");
         clock.advance(UpdateProgress::kPollMs);
         event(R"({"name":"extract-update-dmg","err":"bad image"})");
       }, {"Download", "Close"}},
  };
  for (const Case& c : cases) {
    // Without this, a "remove-downloader" recorded in an earlier row could satisfy the check in
    // the "size 0" row.
    core.seen.clear();
    c.run();
    ui_core::MessageBoxModel* m = box(UpdateProgress::kErrorTag);
    ASSERT_NE(m, nullptr) << c.name;
    // One tag means the error box took the download dialog's place and did not open on top of it.
    EXPECT_EQ(dialogs().tags().size(), 1u) << c.name;
    EXPECT_EQ(m->title, "Error") << c.name;
    EXPECT_EQ(m->text, "download-new-version-failed-tip") << c.name;
    EXPECT_EQ(labels(m), c.buttons) << c.name;
    clock.advance(UpdateProgress::kPollMs * 3);
    EXPECT_FALSE(sent("update-me")) << c.name;
    // The next row counts the open dialogs, so this box must not be left over.
    dialogs().dismissAll();
    process_until([] { return true; });
  }
}

TEST_F(UpdateFlowTest, ErrorButtonsOpenThePageOrRetry) {
  downloading();
  progress_text("error:gone");
  clock.advance(UpdateProgress::kPollMs);
  ui_core::MessageBoxModel* m = box(UpdateProgress::kErrorTag);
  ASSERT_NE(m, nullptr);
  m->owned[0]->press();
  ASSERT_EQ(t->services.urls.opened.size(), 1u);
  // Download opens the release page, not the package file.
  EXPECT_EQ(t->services.urls.opened[0], QUrl(kAddress));
  EXPECT_TRUE(dialogs().tags().isEmpty());

  downloading();
  progress_text("error:gone");
  clock.advance(UpdateProgress::kPollMs);
  // Cleared so that the first call found below is the one Retry made. It asks for the package's
  // name again, which shows that the flow restarts from its beginning.
  core.seen.clear();
  box(UpdateProgress::kErrorTag)->owned[1]->press();  // Retry
  EXPECT_EQ(core.calls_of("mainGetCommonSync").at(0).text(0), "download-file-1.2.3");
  EXPECT_NE(progress(), nullptr);
  EXPECT_TRUE(sent("download-new-version"));
}

TEST_F(UpdateFlowTest, ThreeUndecodableTextsOnlyLogTheFourthEndsTheDownload) {
  UpdateProgress& p = downloading();
  progress_text("garbage");
  for (int i = 1; i <= 3; ++i) {
    clock.advance(UpdateProgress::kPollMs);
    ASSERT_EQ(p.failedReads(), i);
    ASSERT_FALSE(dialogs().existing(UpdateProgress::kErrorTag)) << i;
  }
  // Counted over the whole download, not in a row.
  progress_text(R"({"total_size":100,"downloaded_size":30})");
  clock.advance(UpdateProgress::kPollMs);
  EXPECT_EQ(p.downloadedBytes(), 30);
  EXPECT_EQ(p.failedReads(), 3);
  // Valid JSON, but a size given as a string does not decode. It is the fourth failure, although a
  // good read came between.
  progress_text(R"({"total_size":100,"downloaded_size":"40"})");
  clock.advance(UpdateProgress::kPollMs);
  EXPECT_TRUE(dialogs().existing(UpdateProgress::kErrorTag));
  EXPECT_FALSE(dialogs().existing(UpdateProgress::kDownloadTag));
}

TEST_F(UpdateFlowTest, CancelWaitsAtMostTenPollsForTheCoreToForget) {
  // With false the core answers with an empty text each time, so the wait runs through all of
  // kCancelPolls; with true the first answer ends it after one poll.
  for (bool forgets : {false, true}) {
    UpdateProgress& p = downloading();
    progress_text(R"({"total_size":100,"downloaded_size":30})");
    core.seen.clear();
    // The wait after Cancel asks through mainGetCommon, the progress poll through
    // mainGetCommonSync, so the two can be counted apart.
    core.answers["mainGetCommon:download-data-7"] = Value{std::string(forgets ? "error:Downloader not found" : "")};
    p.cancel();
    EXPECT_FALSE(p.polling());
    ASSERT_EQ(sets().size(), 1u);
    EXPECT_EQ(sets()[0], (std::pair<std::string, std::string>("cancel-downloader", "7")));
    const std::size_t polls = forgets ? 1 : UpdateProgress::kCancelPolls;
    for (std::size_t i = 1; i <= polls; ++i) {
      ASSERT_TRUE(dialogs().existing(UpdateProgress::kDownloadTag)) << i;
      // The answer to a poll arrives through the event loop. Moving the clock before the wait is
      // armed again would pass the time without causing a poll, and the count would fall behind
      // `i`.
      ASSERT_TRUE(process_until([&] { return p.cancelWaiting(); })) << i;
      clock.advance(UpdateProgress::kPollMs);
      ASSERT_TRUE(process_until([&] { return core.calls_of("mainGetCommon").size() == i; })) << i;
    }
    ASSERT_TRUE(process_until([&] { return !dialogs().existing(UpdateProgress::kDownloadTag); })) << forgets;
    // Five more intervals show that no poll is left running once the dialog has closed.
    clock.advance(UpdateProgress::kPollMs * 5);
    process_until([] { return true; }, std::chrono::seconds(0));
    EXPECT_EQ(core.calls_of("mainGetCommon").size(), polls) << forgets;
    EXPECT_TRUE(core.calls_of("mainGetCommonSync").empty()) << forgets;  // the progress poll stopped
  }
}

TEST_F(UpdateFlowTest, NoPackageNameOrAnUncheckedAddressShowsAnError) {
  core.answers["mainGetCommonSync:download-file-1.2.3"] = Value{std::string("error:error: no such version")};
  handleUpdate(*t->w, kAddress);
  ASSERT_EQ(dialogs().tags().size(), 1u);
  ui_core::MessageBoxModel* m = box(dialogs().tags()[0]);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text, "error: no such version");  // only the first "error:" goes
  EXPECT_FALSE(sent("download-new-version"));

  core.seen.clear();
  handleUpdate(*t->w, QStringLiteral("https://evil.test/releases/tag/1.2.3"));
  // An address that fails the check is turned down before the core is asked for a package name.
  EXPECT_TRUE(core.calls_of("mainGetCommonSync").empty());
  // The first error box was not dismissed, so a single tag means the second one replaced it.
  ASSERT_EQ(dialogs().tags().size(), 1u);
  EXPECT_EQ(box(dialogs().tags()[0])->text, "The update address is not valid.");
}

}  // namespace
}  // namespace ui_home
