// The update flow offscreen over the stand-in core (a HOME of its own): the scripted
// progress, with one undecodable text among it, leads through the download dialog to the
// update box, whose count-down sends "update-me" for the package.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_home/update_progress.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_core::testing::process_until;

constexpr const char* kScenario = R"({"flags": {"update": {
  "file": "quillon-1.2.3.dmg",
  "progress": ["{\"total_size\":100,\"downloaded_size\":40}", "garbage",
               "{\"total_size\":100,\"downloaded_size\":100}"],
  "extract_err": ""}}})";

bool has_item(QQuickItem* root, const char* name) {
  for (QQuickItem* i : ui_core::testing::all_items(root))
    if (i->objectName() == QLatin1String(name)) return true;
  return false;
}

std::vector<core_standin::CallLog::Entry> set_commons(core_standin::StandinCore& core, const std::string& key) {
  std::vector<core_standin::CallLog::Entry> out;
  // The closing quote is part of the prefix, so a key does not match a longer one that starts with
  // it.
  for (auto& e : core.calls().entries())
    if (e.op == "main_set_common" && e.args.starts_with("key=\"" + key + "\"")) out.push_back(e);
  return out;
}

TEST(UpdateView, AScenarioWithABadUpdateOrInstallFlagIsRefused) {
  // Most rows give a known flag a value of the wrong type; "files" is a key the update flag does
  // not know. The good scenario parsed afterwards shows that the flag itself is accepted.
  const char* bad[] = {
      R"({"flags": {"update": []}})",
      R"({"flags": {"update": {"file": 1}}})",
      R"({"flags": {"update": {"progress": "x"}}})",
      R"({"flags": {"update": {"progress": [1]}}})",
      R"({"flags": {"update": {"extract_err": null}}})",
      R"({"flags": {"update": {"files": "x"}}})",
      R"({"flags": {"install_options": []}})",
      R"({"flags": {"install_options": {"PRINTER": 1}}})",
  };
  for (const char* text : bad) EXPECT_FALSE(core_standin::parse_scenario(text)) << text;
  EXPECT_TRUE(core_standin::parse_scenario(kScenario));
}

TEST(UpdateView, ScriptedProgressEndsInUpdateMe) {
  quillon_testing::TempDir sockets, home_dir;
  // HOME and the socket root are set before the process state is reset and the core is built, so
  // that both work on the temporary directories.
  quillon_testing::ScopedEnv home_env{"HOME", home_dir.path().string()};
  ui_core::testing::gui_app();
  ASSERT_TRUE(jvq_common::config::set_ipc_socket_root(sockets.path().string()));
  quillon_testing::reset_process_state_for_tests();
  auto s = core_standin::parse_scenario(kScenario);
  ASSERT_TRUE(s) << s.error().message;
  auto core = std::make_unique<core_standin::StandinCore>(*s);
  core->install();
  {
    // The inner scope destroys the window and its clock before the core they use is reset.
    ui_core::FakeTimerFactory clock;
    ui_core::testing::TestWindow t("main", 0, &clock);
    ASSERT_TRUE(t.show());
    handleUpdate(*t.w, QStringLiteral("https://quillon.app/releases/1.2.3"));
    ui_core::Dialog* d = t.w->dialogs().find(UpdateProgress::kDownloadTag);
    ASSERT_NE(d, nullptr);
    auto* p = qobject_cast<UpdateProgress*>(d->content());
    // The downloader's id comes as an event, and steps of the clock before polling has begun would
    // not consume the script.
    ASSERT_TRUE(process_until([&] { return p->polling(); }));
    ASSERT_TRUE(process_until([&] { return has_item(t.view->contentItem(), "progressBar"); }));
    clock.advance(UpdateProgress::kPollMs);
    EXPECT_DOUBLE_EQ(p->value(), 0.4);
    // This poll reads "garbage", which is counted and leaves the download running; the next reads
    // 100 of 100 and starts the unpacking.
    clock.advance(UpdateProgress::kPollMs);
    EXPECT_EQ(p->failedReads(), 1);
    clock.advance(UpdateProgress::kPollMs);
    EXPECT_TRUE(p->extracting());
    // The stand-in's unpacking result comes as the event; the box replaces the dialog.
    ASSERT_TRUE(process_until([&] { return !t.w->dialogs().existing(UpdateProgress::kDownloadTag); }));
    ASSERT_EQ(t.w->dialogs().tags().size(), 1u);
    EXPECT_TRUE(set_commons(*core, "update-me").empty());

    clock.advance(6000);
    ASSERT_TRUE(process_until([&] { return !set_commons(*core, "update-me").empty(); }));
    auto asked = set_commons(*core, "update-me");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args,
              "key=\"update-me\", value=\"https://quillon.app/releases/1.2.3/quillon-1.2.3.dmg\"");
    EXPECT_EQ(set_commons(*core, "remove-downloader").size(), 1u);
  }
  // Pending stores must finish while the core and the temporary HOME still exist.
  quillon_testing::wait_for_background_stores();
  core.reset();
  (void)jvq_common::config::set_ipc_socket_root("/tmp");
}

}  // namespace
}  // namespace ui_home
