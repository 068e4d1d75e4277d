// The update, permanent password and install views drawn in both themes: the strength
// samples score weak, medium and strong, and with QUILLON_UI_SCREENSHOTS=dir each view is
// saved there for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>

#include "recording_core.hpp"
#include "ui_core/rules.hpp"
#include "ui_home/install_page.hpp"
#include "ui_home/password_dialog.hpp"
#include "ui_home/update_progress.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_abi::Value;
using ui_core::StrengthLevel;
using ui_core::testing::process_until;

struct Sample {
  const char* name;
  const char* password;
  StrengthLevel level;
};
constexpr Sample kSamples[] = {
    {"weak", "password1", StrengthLevel::Weak},
    {"medium", "Lantern7Grove", StrengthLevel::Medium},
    {"strong", "vX9#qT2!mLw8@Rz4", StrengthLevel::Strong},
};

TEST(DialogShots, TheStrengthSamplesScoreTheirLevel) {
  for (const Sample& s : kSamples) {
    const QString p = QString::fromLatin1(s.password);
    EXPECT_EQ(ui_core::strength_level(p, ui_core::password_strength(p)), s.level)
        << s.password << " " << ui_core::password_strength(p);
  }
}

bool drawn(QQuickItem* root, const char* name) {
  for (QQuickItem* i : ui_core::testing::all_items(root))
    if (i->objectName() == QLatin1String(name) && i->width() > 0 && i->isVisible()) return true;
  return false;
}

struct Shots {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  QString theme;
  explicit Shots(bool dark) : theme(dark ? "dark" : "light") {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string("Y")};
    core.answers["mainGetLocalOption:theme"] = Value{theme.toStdString()};
    core.answers["mainGetAppNameSync"] = Value{std::string("Quillon")};
    core.answers["mainMaxEncryptLen"] = Value{std::int64_t{128}};
    core.answers["mainGetCommonSync:download-file-1.2.3"] = Value{std::string("quillon-1.2.3.dmg")};
    core.answers["mainGetCommonSync:download-data-7"] = Value{std::string(R"({"total_size":100,"downloaded_size":40})")};
    core.answers["installInstallPath"] = Value{std::string("/Applications/Corvella")};
    core.answers["installInstallOptions"] =
        Value{std::string(R"({"STARTMENUSHORTCUTS":"1","DESKTOPSHORTCUTS":"0","PRINTER":"1"})")};
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
  }
  ~Shots() {
    t->w->dialogs().dismissAll();
    t.reset();
  }
  void shoot(const QString& name) {
    ui_core::testing::save_screenshot(t->view.get(), name + "-" + theme);
  }
};

TEST(DialogShots, PasswordUpdateAndInstallViews) {
  for (bool dark : {false, true}) {
    Shots s(dark);
    ASSERT_TRUE(s.t->show());
    QQuickItem* root = s.t->view->contentItem();
    for (const Sample& sample : kSamples) {
      setPasswordDialog(*s.t->w);
      auto* m = qobject_cast<SetPasswordModel*>(s.t->w->dialogs().find(s.t->w->dialogs().tags()[0])->content());
      ASSERT_NE(m, nullptr);
      m->setPassword(QString::fromLatin1(sample.password));
      ASSERT_TRUE(process_until([&] { return drawn(root, "ruleTags") && drawn(root, "strength"); })) << sample.name;
      s.shoot(QStringLiteral("password-") + sample.name);
      s.t->w->dialogs().dismissAll();
    }

    handleUpdate(*s.t->w, QStringLiteral("https://quillon.app/releases/1.2.3"));
    s.t->w->ffi().dispatch_text(R"({"name":"download-new-version","id":"7"})");
    auto* p = qobject_cast<UpdateProgress*>(s.t->w->dialogs().find(UpdateProgress::kDownloadTag)->content());
    ASSERT_TRUE(process_until([&] { return p->polling(); }));
    s.clock.advance(UpdateProgress::kPollMs);
    ASSERT_TRUE(process_until([&] { return drawn(root, "progressBar"); }));
    s.shoot("update-progress");
    s.core.answers["mainGetCommonSync:download-data-7"] = Value{std::string("error:disk full")};
    s.clock.advance(UpdateProgress::kPollMs);
    ASSERT_TRUE(s.t->w->dialogs().existing(UpdateProgress::kErrorTag));
    ASSERT_TRUE(process_until([&] { return !drawn(root, "progressBar") && drawn(root, "frame"); }));
    s.shoot("update-error");
    s.t->w->dialogs().dismissAll();

    struct NoPicker : FolderPicker {
      QFuture<std::optional<QString>> pick(const QString&, const QString&) override {
        return QtFuture::makeReadyFuture(std::optional<QString>());
      }
    } picker;
    InstallPage page(*s.t->w, picker);
    QQmlComponent c(&s.t->w->engine());
    c.setData("import QtQuick\nimport Quillon.Home\nInstallPageView { anchors.fill: parent }",
              QUrl(QStringLiteral("qrc:/test/install.qml")));
    std::unique_ptr<QObject> view(c.isReady() ? c.createWithInitialProperties(
                                                    {{"page", QVariant::fromValue<QObject*>(&page)}})
                                              : nullptr);
    auto* item = qobject_cast<QQuickItem*>(view.get());
    ASSERT_NE(item, nullptr) << c.errorString().toStdString();
    item->setParentItem(s.t->view->contentItem()->childItems().at(0));
    ASSERT_TRUE(process_until([&] { return drawn(root, "install") && drawn(root, "path"); }));
    s.shoot("install");
    page.body()->install();
    ASSERT_TRUE(process_until([&] { return drawn(root, "installing"); }));
    s.shoot("install-installing");
    view.reset();
  }
}

}  // namespace
}  // namespace ui_home
