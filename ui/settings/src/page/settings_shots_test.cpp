// The General and Security tabs for a person, on a virtual display over the stand-in core
// (build/ui-screenshots/settings/ when QUILLON_UI_SCREENSHOTS is set): both looks, light
// and dark, English and Chinese; Security locked on an installed app and unlocked; and
// the page dimmed by a running session; a machine's own cards (hardware codec, wallpaper
// removal with its test counting down, the Wayland screen selection).
#include <gtest/gtest.h>

#include <QTest>

#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "settings_testing.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"


namespace ui_settings {
namespace {

using ui_core::testing::process_until;
namespace cfg = jvq_common::config;

// The order of the members matters: HOME is set from the path of the temporary directory declared
// above it, and is destroyed before that directory.
struct SettingsShots : ::testing::Test {
  quillon_testing::TempDir sockets, home_dir;
  quillon_testing::ScopedEnv home_env{"HOME", home_dir.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  // A skip here keeps the test body from running, but the destructor still runs, with no core to
  // reset.
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QUILLON_UI_ON_DISPLAY")) GTEST_SKIP() << "on a display only";
  }
  void start(const char* scenario) {
    core.reset();
    ui_core::testing::gui_app();
    ASSERT_TRUE(cfg::set_ipc_socket_root(sockets.path().string()));
    quillon_testing::reset_process_state_for_tests();
    auto s = core_standin::parse_scenario(scenario);
    ASSERT_TRUE(s) << s.error().message;
    core = std::make_unique<core_standin::StandinCore>(*s);
    core->install();
  }
  // Stores the look through a short-lived window of its own, so it must be called before the view
  // that is to show it is opened. The product look is the empty text and the classic one is Y.
  void look(bool product, bool dark, const char* lang) {
    ui_core::testing::TestWindow setter;
    auto* impl = setter.w->ffi().impl();
    // The three stores are all started while the list is built. The loop then only waits for each
    // in turn.
    for (QFuture<void> f : {impl->mainSetLocalOption("vqk-classic-ui", product ? "" : "Y"),
                            impl->mainSetLocalOption("theme", dark ? "dark" : "light"),
                            impl->mainSetLocalOption("lang", lang)})
      ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  }
  ~SettingsShots() override {
    // Stores still running in the background may need the core and the temporary HOME, so they end
    // first. The directories are removed after this body, which is why the socket root is moved
    // off them here.
    quillon_testing::wait_for_background_stores();
    core.reset();
    (void)cfg::set_ipc_socket_root("/tmp");
  }
};

void shoot(testing::SettingsView& v, const QString& name) {
  // Lets the event loop run for 400 ms, so that bindings and animations can move on before the
  // picture is taken.
  QTest::qWait(400);
  ui_core::testing::save_settled_screenshot(v.view.get(), "settings/" + name);
}

TEST_F(SettingsShots, GeneralAndSecurityInBothLooksLightAndDarkInTwoLanguages) {
  // The plain scenario gives 16 pictures: two looks, light and dark, two languages, two tabs. The
  // installed one gives 12: two looks, light and dark, three states of Security, in English only.
  for (const char* scenario : {"{}", R"({"flags": {"installed": true, "super_user": true}})"}) {
    const bool installed = QLatin1String(scenario) != QLatin1String("{}");
    start(scenario);
    for (const bool product : {true, false})
      for (const bool dark : {false, true})
        for (const char* lang : {"en", "zh-cn"}) {
          look(product, dark, lang);
          // Only the first two letters of the language are kept: the product look, dark, in zh-cn
          // becomes vqk-dark-zh.
          const QString name = QString("%1-%2-%3").arg(product ? "vqk" : "classic", dark ? "dark" : "light",
                                                     QString::fromLatin1(lang).left(2));
          SCOPED_TRACE(name.toStdString());
          if (!installed) {
            testing::SettingsView v;
            ASSERT_TRUE(v.open("general", QSize(900, 1500)));
            shoot(v, name + "-general");
            testing::SettingsView s;
            ASSERT_TRUE(s.open("safety", QSize(900, 1500)));
            shoot(s, name + "-security");
            continue;
          }
          if (QLatin1String(lang) != QLatin1String("en")) continue;
          testing::SettingsView v;
          ASSERT_TRUE(v.open("safety", QSize(900, 700)));
          shoot(v, name + "-security-locked");
          // The scenario's super_user flag lets the unlocking succeed. The bar's disappearance is
          // the sign to go on, as the click itself does not wait for the answer.
          ASSERT_TRUE(v.click("lockBar"));
          ASSERT_TRUE(process_until([&] { return v.shown("lockBar") == nullptr; }));
          shoot(v, name + "-security-unlocked");
          // Dimming comes last because the count is not set back: a picture taken after it in this
          // view would be dimmed too.
          v.w->state().setVideoConnCount(1);
          ASSERT_TRUE(process_until([&] { return v.shown("settingsDim") != nullptr; }, std::chrono::seconds(5)));
          shoot(v, name + "-dimmed");
        }
  }
}

TEST_F(SettingsShots, TheGeneralTabOfAMachineWithCodecsWallpaperRemovalAndAWaylandSelection) {
  start(R"({"flags": {"hwcodec": true, "remove_wallpaper": true, "wayland_token": "restore-token"}})");
  for (const bool product : {true, false}) {
    look(product, false, "en");
    {
      // The option is stored before the view opens, so the page is built with wallpaper removal
      // allowed. The block closes this window before the view's own is made.
      ui_core::testing::TestWindow setter;
      QFuture<void> f = setter.w->ffi().impl()->mainSetOption("allow-remove-wallpaper", "Y");
      ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
    }
    const QString name = product ? "vqk-light-en" : "classic-light-en";
    testing::SettingsView v;
    ASSERT_TRUE(v.open("general", QSize(900, 1900)));
    // This row can turn up after the page is first shown, so it is waited for. The wallpaper row
    // is then looked up just once.
    ASSERT_TRUE(process_until([&] { return v.shown("row_clearWaylandSelection") != nullptr; }, std::chrono::seconds(5)));
    QQuickItem* test = v.shown("row_wallpaperTest");
    ASSERT_NE(test, nullptr);
    // The delegate carries its C++ row object in the property named row. The press goes to that
    // object, not through a mouse click.
    auto* row = test->property("row").value<QObject*>();
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(row, "press"));
    // The test's button counts its five seconds down on its label.
    ASSERT_TRUE(process_until([&] { return row->property("label").toString().contains('4'); }, std::chrono::seconds(5)));
    // The label held a 4 just before, and the picture is taken at least 400 ms later, so the
    // number in it may already be lower.
    shoot(v, name + "-general-machine");
  }
}

}  // namespace
}  // namespace ui_settings
