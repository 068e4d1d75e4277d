// The connection-manager window in process, offscreen, over the stand-in core in the
// connection manager's role, with host sessions on its channel: Accept authorizes the
// session, a tile switches its permission, the file log shows the session's file actions,
// an incoming call is accepted on its card and ended, a running call's microphone chooses
// an input, a click judged the remote side's does nothing, no key presses a control, and the window's
// close disconnects every session and ends the process.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "cm_session/cm_session_double.hpp"
#include "cm_testing.hpp"
#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_cm/click_guard.hpp"
#include "ui_core/dialogs.hpp"

namespace ui_cm {
namespace {

using quillon_testing::CmSessionDouble;
using ui_core::testing::process_until;

ipc::LoginNotice notice(std::int32_t id, bool authorized, bool file_transfer = false) {
  ipc::LoginNotice n;
  n.id = id;
  n.peer_id = "123456789";
  n.name = "alice";
  n.authorized = authorized;
  n.is_file_transfer = file_transfer;
  n.keyboard = n.clipboard = n.audio = n.file = true;
  return n;
}

struct CmRun : testing::CmRun {
  using testing::CmRun::CmRun;
  // Clicks `item`, then answers the click-time question as a session whose remote side
  // last clicked `ago` ms before the click, and lets the guard's wait run out.
  void clickAfterRemote(CmSessionDouble& s, const QString& item, std::int64_t ago) {
    const std::int64_t clicked = timers.now_ms();
    const std::size_t before = count(s, "ClickTime");
    ASSERT_TRUE(v->click(item)) << item.toStdString();
    ASSERT_TRUE(s.wait_for("ClickTime", std::chrono::seconds(5), before)) << item.toStdString();
    ASSERT_TRUE(s.send(ipc::Data{ipc::data::ClickTime{clicked - ago}}));
    // Bounded: the answer is in once the core reports it.
    ASSERT_TRUE(process_until([&] {
      QFuture<double> t = v->w->ffi().impl()->cmGetClickTime();
      process_until([&] { return t.isFinished(); });
      return t.isFinished() && t.result() == static_cast<double>(clicked - ago);
    }));
    ASSERT_TRUE(process_until([&] { return v->page->guard().pending() > 0; }));
    timers.advance(kClickWaitMs);
    process_until([&] { return v->page->guard().pending() == 0; });
  }
};

TEST(CmPage, AcceptAuthorizesTheSessionOnlyForAClickOfThisComputer) {
  CmRun r;
  auto s = r.login(notice(7, false));
  // 10 ms after the remote side's click: refused, nothing sent.
  r.clickAfterRemote(*s, "cmButton_accept", 10);
  EXPECT_FALSE(s->wait_for("Authorize", std::chrono::milliseconds(300)));
  EXPECT_FALSE(r.v->server().clients().find(7)->authorized);
  // A second later: accepted.
  r.clickAfterRemote(*s, "cmButton_accept", 1000);
  EXPECT_TRUE(s->wait_for("Authorize"));
  EXPECT_TRUE(r.v->server().clients().find(7)->authorized);
}

TEST(CmPage, NoKeyPressesAControl) {
  CmRun r;
  auto s = r.login(notice(8, false));
  ASSERT_TRUE(process_until([&] { return r.v->shown("cmButton_accept") != nullptr; }));
  r.v->view->requestActivate();
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(r.v->view.get(), Qt::Key_Tab);
    QTest::keyClick(r.v->view.get(), Qt::Key_Space);
    QTest::keyClick(r.v->view.get(), Qt::Key_Return);
  }
  r.timers.advance(kClickWaitMs);
  QTest::qWait(100);
  EXPECT_EQ(r.v->page->guard().pending(), 0u);
  EXPECT_FALSE(s->wait_for("ClickTime", std::chrono::milliseconds(300)));
  EXPECT_FALSE(s->wait_for("Authorize", std::chrono::milliseconds(100)));
}

TEST(CmPage, ATileSwitchesThePermissionOfTheSession) {
  CmRun r;
  auto s = r.login(notice(9, true));
  r.clickAfterRemote(*s, "permTile_keyboard", 1000);
  auto got = s->wait_for("SwitchPermission");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (ipc::Data{ipc::data::SwitchPermission{{"keyboard", false}}}));
  EXPECT_FALSE(r.v->server().clients().find(9)->keyboard);
}

TEST(CmPage, TheFileLogShowsTheSessionsFileActions) {
  CmRun r;
  auto s = r.login(notice(10, true, true));
  const QByteArray job = QJsonDocument(QJsonObject{{"connId", 10},
                                                   {"id", 1},
                                                   {"dataSource", "/home/me/<b>report</b>.pdf"},
                                                   {"isRemote", true},
                                                   {"totalSize", 2048},
                                                   {"finishedSize", 1024},
                                                   {"transferred", 1024}})
                             .toJson(QJsonDocument::Compact);
  ASSERT_TRUE(s->send(ipc::Data{ipc::data::FileTransferLog{{"transfer", job.toStdString()}}}));
  ASSERT_TRUE(s->send(ipc::Data{ipc::data::FileTransferLog{
      {"remove", R"({"connId":10,"id":2,"path":"/home/me/old.txt","dir":false})"}}}));
  ASSERT_TRUE(process_until([&] { return r.v->files().currentJobTable().length() == 2; }));
  r.v->page->state().toggleSidePage();
  ASSERT_TRUE(process_until([&] { return r.v->view->width() == 700; }));
  QStringList names;
  ASSERT_TRUE(process_until([&] {
    names.clear();
    for (QQuickItem* i : ui_core::testing::all_items(r.v->view->contentItem()))
      if (i->objectName() == "rowName" && i->isVisible()) names << i->property("text").toString();
    return names.size() == 2;
  }));
  EXPECT_EQ(names, (QStringList{"/home/me/<b>report</b>.pdf", "/home/me/old.txt"}));
}

TEST(CmPage, TheWindowsCloseDisconnectsEverySessionThenEndsTheProcess) {
  CmRun r;
  auto a = r.login(notice(11, true));
  auto b = r.login(notice(12, false));
  QFuture<void> closed = r.v->page->onWindowClose();
  ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
  EXPECT_TRUE(a->wait_for("Close"));
  EXPECT_TRUE(b->wait_for("Close"));
  EXPECT_EQ(r.terminated, 1);
  EXPECT_FALSE(r.v->page->hasClients());
  // Once only.
  (void)r.v->page->onWindowClose();
  EXPECT_EQ(r.terminated, 1);
}

TEST(CmPage, AnIncomingCallIsAcceptedOnItsCardThenEnded) {
  CmRun r;
  ASSERT_TRUE(r.v->w->product());
  auto s = r.login(notice(13, true));
  auto logged = [&](const char* op) {
    int n = 0;
    for (const auto& e : r.core->calls().entries()) n += e.op == op;
    return n;
  };
  ASSERT_TRUE(s->send(ipc::Data{ipc::data::VoiceCallIncoming{}}));
  ASSERT_TRUE(process_until([&] { return r.v->shown("cmIncomingCallCard") != nullptr; }));
  EXPECT_EQ(r.v->shown("cmInCallCard"), nullptr);
  r.clickAfterRemote(*s, "cmCallAccept", 1000);
  EXPECT_EQ(s->wait_for("VoiceCallResponse"), (ipc::Data{ipc::data::VoiceCallResponse{true}}));
  EXPECT_EQ(logged("cm_handle_incoming_voice_call"), 1);
  ASSERT_TRUE(process_until([&] { return r.v->shown("cmInCallCard") && !r.v->shown("cmIncomingCallCard"); }));
  r.clickAfterRemote(*s, "cmCallHangUp", 1000);
  EXPECT_TRUE(s->wait_for("CloseVoiceCall"));
  EXPECT_EQ(logged("cm_close_voice_call"), 1);
  EXPECT_TRUE(process_until([&] { return !r.v->shown("cmInCallCard") && !r.v->shown("cmIncomingCallCard"); }));
  EXPECT_FALSE(r.v->server().clients().find(13)->inVoiceCall);
}

// The running call's microphone lists the inputs the core has and keeps the one chosen; a
// core without any shows the window's message instead.
TEST(CmPage, TheMicrophoneOfARunningCallChoosesAnInputOrSaysThereIsNone) {
  for (const bool devices : {true, false}) {
    SCOPED_TRACE(devices ? "inputs" : "none");
    core_standin::Scenario scenario;
    if (devices) scenario.flags["sound_inputs"] = nlohmann::json::array({"Mic A", "USB <b>Headset</b>"});
    CmRun r(std::move(scenario));
    auto s = r.login(notice(14, true));
    ASSERT_TRUE(s->send(ipc::Data{ipc::data::StartVoiceCall{}}));
    QQuickItem* mic = nullptr;
    ASSERT_TRUE(process_until([&] { return (mic = r.v->shown("cmCallMic")) != nullptr; }));
    const QPoint at = mic->mapToScene(QPointF(mic->width() / 2, mic->height() / 2)).toPoint();
    // Opened by the press alone, without the click check.
    QTest::mousePress(r.v->view.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(r.v->view.get(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(r.v->page->guard().pending(), 0u);
    if (!devices) {
      ui_core::OverlayDialogManager& dialogs = *r.v->w->globalFFI()->dialogManager;
      EXPECT_TRUE(process_until([&] { return dialogs.tags().size() == 1; }));
      continue;
    }
    QQuickItem* row = nullptr;
    ASSERT_TRUE(process_until([&] {
      row = r.v->shown("vqkMenuRow:USB <b>Headset</b>");
      return row && r.v->shown("vqkMenuRow:Mic A");
    }));
    ui_core::testing::click_item(r.v->view.get(), row);
    ASSERT_TRUE(process_until([&] {
      QFuture<QString> now = r.v->w->ffi().impl()->getVoiceCallInputDevice(true);
      process_until([&] { return now.isFinished(); });
      return now.isFinished() && now.result() == QStringLiteral("USB <b>Headset</b>");
    }));
  }
}

}  // namespace
}  // namespace ui_cm
