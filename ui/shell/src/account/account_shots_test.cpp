// The sign-in card with an error, the account dialogs and the message panel drawn in the
// product look in both themes; with QUILLON_UI_SCREENSHOTS=dir each is saved there for a
// person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>

#include "recording_core.hpp"
#include "ui_shell/account.hpp"
#include "ui_shell/messages.hpp"
#include "ui_shell/shell_module.hpp"
#include "window_fixture.hpp"

namespace ui_shell {
namespace {

using ui_abi::Value;
using ui_core::testing::open_dialog_content;
using ui_core::testing::process_until;

// 2024-05-06 12:00 UTC: the messages of that day show their time.
constexpr std::int64_t kNoonMs = 1'714'996'800'000;

constexpr const char* kCache =
    R"([{"id":12,"title":"Quillon 2.18 is out","body":"Faster file transfer, a new sign-in card and many fixes. Update from the About page.","level":0,"created_at":"2024-05-06 09:30:00"},)"
    R"({"id":11,"title":"Scheduled maintenance","body":"The relay servers restart on Saturday 02:00-02:30 UTC; sessions reconnect by themselves.","level":1,"created_at":"2024-05-02 18:00:00"},)"
    R"({"id":10,"title":"Welcome <img src=http://127.0.0.1:9/x>","body":"","level":0,"created_at":"2024-04-28 08:15:00"}])";

struct Shots {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock{kNoonMs};
  std::unique_ptr<ui_core::testing::TestWindow> t;
  QString theme;
  explicit Shots(bool dark) : theme(dark ? "dark" : "light") {
    register_shell_module();
    core.answers["mainGetLocalOption:theme"] = Value{theme.toStdString()};
    core.answers["mainGetLocalOption:lang"] = Value{std::string("en")};
    core.answers["mainGetLocalOption:vqk-msgs-cache"] = Value{std::string(kCache)};
    core.answers["mainGetLocalOption:vqk-read-msgs"] = Value{std::string("10")};
    core.answers["mainGetAppNameSync"] = Value{std::string("Quillon")};
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    EXPECT_TRUE(t->show());
  }
  ~Shots() {
    t->w->dialogs().dismissAll();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    t.reset();
  }
  // Once the newest dialog has played its entrance.
  bool settled() {
    return process_until([&] {
      for (QQuickItem* i : ui_core::testing::all_items(t->view->contentItem())) {
        const QVariant shown = i->property("shown"), grow = i->property("grow");
        if (shown.isValid() && grow.isValid() && shown.toDouble() == 1 && grow.toDouble() == 1) return true;
      }
      return false;
    });
  }
  void shoot(const QString& name) {
    ASSERT_TRUE(settled()) << name.toStdString();
    const QByteArray dir = qgetenv("QUILLON_UI_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    t->view->grabWindow().save(QString::fromLocal8Bit(dir) + "/" + name + "-" + theme + ".png");
  }
  void clear() {
    t->w->dialogs().dismissAll();
    process_until([&] { return t->w->dialogs().tags().isEmpty(); });
  }
};

bool drawn(QQuickItem* root, const char* name) {
  for (QQuickItem* i : ui_core::testing::all_items(root))
    if (i->objectName() == QLatin1String(name) && i->width() > 0 && i->isVisible()) return true;
  return false;
}

TEST(AccountShots, SignInErrorAccountDialogsAndMessages) {
  for (bool dark : {false, true}) {
    Shots s(dark);
    ui_core::WindowContext& w = *s.t->w;
    QQuickItem* root = s.t->view->contentItem();

    (void)vqkLoginDialog(w, nullptr, QStringLiteral("amy@example.com"));
    auto* card = open_dialog_content<VqkLoginCardModel>(w.dialogs());
    ASSERT_TRUE(card);
    card->setPassword("secret");
    card->submit();
    ASSERT_TRUE(process_until([&] { return card->error() == "Cannot reach the server"; }));
    ASSERT_TRUE(process_until([&] { return drawn(root, "error"); }));
    s.shoot("signin-error");
    s.clear();

    vqkRegisterDialog(w, {});
    auto* reg = open_dialog_content<VqkEmailDialogModel>(w.dialogs());
    ASSERT_TRUE(reg);
    reg->setEmail("amy@example.com");
    reg->setCode("12345");
    reg->setPassword("secret1");
    reg->setRepeat("secret2");
    reg->submit();
    s.shoot("account-register");
    s.clear();

    vqkBindEmailDialog(w);
    s.shoot("account-bind");
    s.clear();

    auto change = std::make_unique<VqkChangePasswordModel>(w, "amy@example.com");
    VqkChangePasswordModel* c = change.get();
    ui_core::DialogRequest request;
    request.view = QUrl("qrc:/qt/qml/Quillon/Shell/VqkChangePasswordView.qml");
    request.content = std::move(change);
    request.made = [c](ui_core::Dialog& d) { c->attach(d); };
    (void)w.dialogs().show(std::move(request));
    s.shoot("account-change-password");
    c->setOldPassword("same-pass");
    c->setNewPassword("same-pass");
    c->setRepeat("same-pass");
    c->submit();
    s.shoot("account-change-password-error");
    s.clear();

    VqkMessageCenter& center = w.globalFFI()->model<VqkMessageCenter>(w);
    center.start();
    (void)vqkShowMessageCenter(w);
    auto* panel = open_dialog_content<VqkMessagePanelModel>(w.dialogs());
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->rows().size(), 3);
    EXPECT_EQ(panel->rows()[0].toMap()["time"], "09:30");
    EXPECT_EQ(panel->rows()[1].toMap()["time"], "05-02");
    ASSERT_TRUE(process_until([&] { return drawn(root, "rows"); }));
    s.shoot("messages-list");
    panel->open("11");
    ASSERT_TRUE(process_until([&] { return drawn(root, "body") && !drawn(root, "rows"); }));
    s.shoot("messages-detail");
    panel->back();
    panel->clearAll();
    ASSERT_TRUE(process_until([&] { return drawn(root, "empty") && !drawn(root, "detail"); }));
    s.shoot("messages-empty");
    s.clear();
  }
}

}  // namespace
}  // namespace ui_shell
