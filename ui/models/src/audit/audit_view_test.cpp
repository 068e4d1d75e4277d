// The audit note view offscreen: typed into the focused note field, Enter breaks the line
// and never submits, Escape cancels the close; both dialogs drawn in both themes, saved
// for a person with QUILLON_UI_SCREENSHOTS=dir.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QTest>

#include "api_server/api_server.hpp"
#include "recording_core.hpp"
#include "testing/event.hpp"
#include "ui_models/audit_note.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

QQuickItem* drawn(QQuickItem* root, const char* name) {
  for (QQuickItem* i : ui_core::testing::all_items(root))
    if (i->objectName() == QLatin1String(name) && i->width() > 0 && i->isVisible()) return i;
  return nullptr;
}

struct View {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  const QUuid session = QUuid::createUuid();
  QString theme;
  explicit View(bool dark = false) : theme(dark ? "dark" : "light") {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string("Y")};
    core.answers["mainGetLocalOption:theme"] = Value{theme.toStdString()};
    core.answers["mainGetLocalOption:allow-ask-for-note"] = Value{std::string("Y")};
    core.answers["sessionGetAuditServerSync"] = Value{std::string("https://api.test/api/audit/conn")};
    core.answers["sessionGetAuditGuid"] = Value{std::string("guid-7")};
    core.answers["willSessionCloseCloseSession"] = Value{true};
    core.answers["mainGetLocalOption:enable-ui-http-on-core"] = Value{std::string("N")};
    t = std::make_unique<ui_core::testing::TestWindow>();
  }
  ~View() {
    t->w->dialogs().dismissAll();
    t.reset();
  }
  QQuickItem* root() { return t->view->contentItem(); }
  void shoot(const QString& name) {
    const QByteArray dir = qgetenv("QUILLON_UI_SCREENSHOTS");
    if (dir.isEmpty()) return;
    // Two frames on: the check box's tick is painted by a canvas a frame after it shows.
    for (int frame = 0; frame < 2; ++frame) {
      bool swapped = false;
      auto c = QObject::connect(t->view.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
      t->view->update();
      process_until([&] { return swapped; }, std::chrono::seconds(5));
      QObject::disconnect(c);
    }
    QDir().mkpath(QString::fromLocal8Bit(dir));
    t->view->grabWindow().save(QString::fromLocal8Bit(dir) + "/" + name + "-" + theme + ".png");
  }
};

TEST(AuditView, EnterBreaksTheLineInTheFieldAndEscapeCancelsTheClose) {
  View v;
  ASSERT_TRUE(v.t->show());
  QFuture<bool> closed = showConnEndAuditDialogCloseCanceled(*v.t->w, v.session, v.t->w->dialogs());
  auto* d = ui_core::testing::open_dialog_content<ConnEndAuditDialog>(v.t->w->dialogs());
  ASSERT_NE(d, nullptr);
  QQuickItem* field = nullptr;
  ASSERT_TRUE(process_until([&] { return (field = drawn(v.root(), "note")) != nullptr; }));
  ASSERT_TRUE(process_until([&] { return v.t->view->activeFocusItem() == field; }));
  QTest::keyClick(v.t->view.get(), Qt::Key_A);
  QTest::keyClick(v.t->view.get(), Qt::Key_B);
  QTest::keyClick(v.t->view.get(), Qt::Key_Left);
  QTest::keyClick(v.t->view.get(), Qt::Key_Return);
  QTest::keyClick(v.t->view.get(), Qt::Key_C);
  EXPECT_EQ(d->note(), "a\ncb");
  EXPECT_FALSE(closed.isFinished());
  // A selection stays: the break goes at the selection's start point.
  QTest::keyClick(v.t->view.get(), Qt::Key_End);
  QTest::keyClick(v.t->view.get(), Qt::Key_Left, Qt::ShiftModifier);
  QTest::keyClick(v.t->view.get(), Qt::Key_Enter);
  EXPECT_EQ(d->note(), "a\ncb\n");
  EXPECT_EQ(field->property("cursorPosition").toInt(), 5);
  EXPECT_FALSE(closed.isFinished());
  QTest::keyClick(v.t->view.get(), Qt::Key_Escape);
  ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
  EXPECT_TRUE(closed.result());
  EXPECT_TRUE(v.core.calls_of("mainGetApiServer").empty());
}

TEST(AuditView, BothDialogsInBothThemes) {
  for (bool dark : {false, true}) {
    View v(dark);
    ASSERT_TRUE(v.t->show());
    v.core.answers["sessionGetLastAuditNote"] = Value{std::string("Checked the backup job; disk at 91 %.")};
    showAuditDialog(*v.t->w, v.session, v.t->w->dialogs());
    ASSERT_TRUE(process_until([&] { return drawn(v.root(), "note") && drawn(v.root(), "frame"); }));
    EXPECT_EQ(drawn(v.root(), "askForNote"), nullptr);
    v.shoot("audit-note-session");
    v.t->w->dialogs().dismissAll();

    v.core.answers["sessionGetLastAuditNote"] = Value{std::string()};
    QFuture<bool> closed = showConnEndAuditDialogCloseCanceled(*v.t->w, v.session, v.t->w->dialogs());
    auto* d = ui_core::testing::open_dialog_content<ConnEndAuditDialog>(v.t->w->dialogs());
    ASSERT_NE(d, nullptr);
    qobject_cast<NoteField*>(d->field())->setText("Restarted the print spooler.\nUser confirmed it works.");
    ASSERT_TRUE(process_until([&] { return drawn(v.root(), "askForNote") && drawn(v.root(), "messageTitle"); }));
    v.shoot("audit-note-close");
    // Saving, towards a server that does not answer: the progress bar, OK and Cancel
    // disabled.
    quillon_testing::Event release;
    quillon_testing::ApiServer silent([&](const quillon_testing::ApiRequest&) {
      release.wait_for(std::chrono::seconds(20));
      return quillon_testing::ApiReply{200, "", {}};
    });
    v.core.answers["mainGetApiServer"] = Value{silent.url()};
    d->submit();
    ASSERT_TRUE(process_until([&] { return drawn(v.root(), "progress") != nullptr; }));
    v.shoot("audit-note-saving");
    v.t->w->dialogs().dismissAll();
    ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
    EXPECT_FALSE(closed.result());
    release.set();

    QFuture<bool> hint = showConnEndAuditDialogCloseCanceled(
        *v.t->w, v.session, v.t->w->dialogs(),
        {QStringLiteral("relay-hint2"), QStringLiteral("Connection Error"),
         QStringLiteral("Direct connection failed; a relay may reach the peer."), [](bool) {}});
    ASSERT_NE(ui_core::testing::open_dialog_content<ConnEndAuditDialog>(v.t->w->dialogs()), nullptr);
    ASSERT_TRUE(process_until([&] { return drawn(v.root(), "messageTitle") != nullptr; }));
    v.shoot("audit-note-relay-hint");
  }
}

}  // namespace
}  // namespace ui_models
