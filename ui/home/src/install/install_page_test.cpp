// The install page against the recording core: the shown path, the core's defaults, the
// options text, the disabled page while installing, a failed request and the picker.
#include <gtest/gtest.h>

#include <QPromise>
#include <QQuickItem>
#include <QQuickWindow>

#include "jvq_common/base/log.hpp"
#include "recording_core.hpp"
#include "ui_home/install_page.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// Records each pick; the test answers it.
struct RecordingPicker : FolderPicker {
  std::vector<std::pair<QString, QString>> asked;
  std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> open;
  QFuture<std::optional<QString>> pick(const QString& title, const QString& start) override {
    asked.emplace_back(title, start);
    auto p = std::make_shared<QPromise<std::optional<QString>>>();
    p->start();
    open.push_back(p);
    return p->future();
  }
  void answer(std::optional<QString> folder) {
    open.back()->addResult(folder);
    open.back()->finish();
  }
};

TEST(InstallRules, ShownPathDefaultsAndOptionsText) {
  const std::pair<const char*, const char*> paths[] = {
      {"/Applications/Corvella", "/Applications/Quillon"},
      {"/Applications/CORVELLA", "/Applications/Quillon"},
      {"/opt/corVella", "/opt/Quillon"},
      {"/Applications/Corvella.app", "/Applications/Corvella.app"},
      {"/Applications/Corvellas", "/Applications/Corvellas"},
      {"/Applications/Corvella/", "/Applications/Corvella/"},
      {"", ""},
  };
  for (const auto& [in, out] : paths) EXPECT_EQ(display_install_path(in, "Quillon"), out) << in;

  const std::pair<const char*, InstallOptions> defaults[] = {
      {R"({"STARTMENUSHORTCUTS":"1","DESKTOPSHORTCUTS":"0","PRINTER":"1"})", {true, false, true}},
      {R"({})", {true, true, false}},
      {R"({"STARTMENUSHORTCUTS":"0","DESKTOPSHORTCUTS":"0","PRINTER":"0"})", {false, false, false}},
      {R"({"STARTMENUSHORTCUTS":0,"PRINTER":1})", {true, true, false}},  // texts only
      {R"({"PRINTER":"yes"})", {true, true, false}},
      {"not json", {true, true, false}},
      {"", {true, true, false}},
  };
  for (const auto& [json, want] : defaults) EXPECT_EQ(install_defaults(json), want) << json;

  EXPECT_EQ(install_options_text({true, false, true}), " startmenu printer");
  EXPECT_EQ(install_options_text({true, true, true}), " startmenu desktopicon printer");
  EXPECT_EQ(install_options_text({false, false, false}), "");
}

struct InstallPageTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  RecordingPicker picker;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<InstallPage> page;
  int closes = 0;

  InstallPageTest() {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string("Y")};
    core.answers["mainGetAppNameSync"] = Value{std::string("Corvella")};
    core.answers["installInstallPath"] = Value{std::string("/Applications/Corvella")};
    core.answers["installInstallOptions"] =
        Value{std::string(R"({"STARTMENUSHORTCUTS":"1","DESKTOPSHORTCUTS":"0","PRINTER":"1"})")};
  }
  ~InstallPageTest() override {
    page.reset();
    t.reset();
  }
  InstallPageBody& open() {
    page.reset();
    t = std::make_unique<ui_core::testing::TestWindow>();
    page = std::make_unique<InstallPage>(*t->w, picker);
    page->body()->closeWindow = [this] { ++closes; };
    return *page->body();
  }
  std::vector<std::pair<std::string, std::string>> installs() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& s : core.calls_of("installInstallMe")) out.emplace_back(s.text(0), s.text(1));
    return out;
  }
};

TEST_F(InstallPageTest, InstallsWithTheDefaultsAndThenNothingReacts) {
  InstallPageBody& b = open();
  ASSERT_NE(t->w->tabs(), nullptr);
  ASSERT_EQ(t->w->tabs()->tabs().size(), 1u);
  EXPECT_EQ(t->w->tabs()->tabs()[0].key, "install");
  EXPECT_FALSE(t->w->tabs()->tabs()[0].closable);
  EXPECT_EQ(b.path(), "/Applications/Quillon");
  EXPECT_TRUE(b.show_printer);
  EXPECT_TRUE(b.show_run_without_install);
  EXPECT_EQ(b.printer_label, "Install {Quillon} Printer");
  b.install();
  EXPECT_EQ(installs(), (std::vector<std::pair<std::string, std::string>>{{" startmenu printer", "/Applications/Quillon"}}));
  EXPECT_FALSE(b.enabled());
  EXPECT_TRUE(b.installing());
  core.seen.clear();
  b.toggleStartMenu();
  b.toggleDesktopIcon();
  b.togglePrinter();
  b.selectInstallPath();
  b.runWithoutInstall();
  b.cancel();
  b.install();
  EXPECT_TRUE(b.startMenu());
  EXPECT_FALSE(b.desktopIcon());
  EXPECT_TRUE(b.printer());
  EXPECT_TRUE(picker.asked.empty());
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(core.seen.empty());
  // The window's close still closes while installing.
  b.onWindowClose();
  EXPECT_EQ(closes, 1);
  page.reset();
  EXPECT_EQ(t->w->tabs(), nullptr);
}

TEST_F(InstallPageTest, ClearedOptionsAndAHiddenPrinterRow) {
  core.answers["mainGetBuildinOption:hide-remote-printer-settings"] = Value{std::string("Y")};
  core.answers["installShowRunWithoutInstall"] = Value{true};
  InstallPageBody& b = open();
  EXPECT_FALSE(b.show_printer);
  EXPECT_FALSE(b.show_run_without_install);
  b.install();
  EXPECT_EQ(installs().at(0).first, " startmenu printer");  // the hidden row's default is still sent
  InstallPageBody& c = open();
  c.toggleStartMenu();
  c.togglePrinter();
  core.seen.clear();
  c.install();
  EXPECT_EQ(installs().at(0).first, "");
}

TEST_F(InstallPageTest, AFailedRequestShowsFailedAndEnablesThePage) {
  core.failures["installInstallMe"] = "no permission";
  InstallPageBody& b = open();
  b.install();
  ASSERT_TRUE(process_until([&] { return b.enabled(); }));
  EXPECT_FALSE(b.installing());
  EXPECT_EQ(b.status(), "Failed");
  core.failures.clear();
  b.install();
  EXPECT_EQ(installs().size(), 2u);
  EXPECT_TRUE(b.status().isEmpty());
}

TEST_F(InstallPageTest, ThePickerSetsTheFolderWithTheDisplayName) {
  InstallPageBody& b = open();
  b.selectInstallPath();
  ASSERT_EQ(picker.asked.size(), 1u);
  EXPECT_EQ(picker.asked[0], (std::pair<QString, QString>("", "/Applications/Quillon")));
  picker.answer(std::nullopt);
  process_until([] { return true; }, std::chrono::seconds(0));
  EXPECT_EQ(b.path(), "/Applications/Quillon");
  b.selectInstallPath();
  picker.answer(QStringLiteral("/Applications"));
  ASSERT_TRUE(process_until([&] { return b.path() == "/Applications/Quillon"; }));
  b.selectInstallPath();
  picker.answer(QStringLiteral("/opt/apps"));
  ASSERT_TRUE(process_until([&] { return b.path() == "/opt/apps/Quillon"; }));
  b.runWithoutInstall();
  EXPECT_EQ(core.calls_of("installRunWithoutInstall").size(), 1u);
  b.cancel();
  EXPECT_EQ(closes, 1);
}

// The real picker over Qt Quick's folder dialog, in a window made as the app makes its
// windows (in C++, the page an item of the engine inside it): the dialog's own popup is
// shown in that window (a missing dialogs module would answer "cancelled" at once, and log
// it; a dialog without its window stays unseen), and a window that goes takes its open
// dialog with it.
TEST(InstallPicker, TheRealFolderDialogOpensInTheWindow) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  auto before = jvq_common::log::current_sink();
  jvq_common::log::install_sink(sink, true);
  ui_core::testing::RecordingCore core;
  QFuture<std::optional<QString>> picked;
  {
    ui_core::testing::TestWindow t;
    auto window = std::make_unique<QQuickWindow>();
    t.w->attachWindow(window.get());
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(process_until([&] { return window->isExposed(); }));
    auto picker = qml_folder_picker(t.w->engine());
    picked = picker->pick(QStringLiteral("Installation Path"), QStringLiteral("/tmp"));
    // The dialogs' own popups shown in the window, on screen.
    auto popups = [&] {
      std::vector<QQuickItem*> out;
      for (QObject* o : window->findChildren<QObject*>())
        if (o->inherits("QQuickFolderDialogImpl") && o->property("visible").toBool())
          if (auto* item = o->property("contentItem").value<QQuickItem*>(); item && item->window() == window.get())
            out.push_back(item);
      return out;
    };
    auto shown = [&](QObject* other) -> QObject* {
      for (QObject* o : t.w->engine().findChildren<QObject*>())
        if (o != other && o->inherits("QQuickFolderDialog") && o->property("visible").toBool() &&
            popups().size() == (other ? 2u : 1u))
          return o;
      return nullptr;
    };
    ASSERT_TRUE(process_until([&] { return shown(nullptr) != nullptr || picked.isFinished(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(sink->contains("no folder picker"));
    ASSERT_FALSE(picked.isFinished());
    QObject* first = shown(nullptr);
    EXPECT_EQ(first->property("parentWindow").value<QObject*>(), window.get());
    EXPECT_EQ(first->property("title").toString(), "Installation Path");
    QQuickItem* popup = popups().front();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_GT(popup->width(), 100);
    EXPECT_GT(popup->height(), 100);
    // A second pick, accepted with a folder, answers it.
    auto second = picker->pick(QString(), QStringLiteral("/tmp"));
    QObject* dialog = nullptr;
    ASSERT_TRUE(process_until([&] { return (dialog = shown(first)) != nullptr; }));
    dialog->setProperty("selectedFolder", QUrl::fromLocalFile(QStringLiteral("/opt")));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(process_until([&] { return second.isFinished(); }));
    EXPECT_EQ(second.result(), std::optional<QString>("/opt"));
    window.reset();
  }
  EXPECT_TRUE(picked.isFinished());
  EXPECT_EQ(picked.resultCount(), 0);  // dropped with the window, not answered
  if (before) jvq_common::log::install_sink(before, true);
}

}  // namespace
}  // namespace ui_home
