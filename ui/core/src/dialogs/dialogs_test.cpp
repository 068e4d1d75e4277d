// The dialog manager and message boxes in real QML views (offscreen): tags, one
// completion per dialog, keys, the mask, the back action, plain text.
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include "api_server/api_server.hpp"
#include "recording_core.hpp"
#include "ui_core/msgbox.hpp"
#include "window_fixture.hpp"

// fontconfig keeps the configuration it parsed for the first text until the process ends,
// which LeakSanitizer reports as a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_core {
namespace {

using testing::process_until;

const QUrl kLoading(QStringLiteral("qrc:/qt/qml/Quillon/Core/LoadingView.qml"));

DialogRequest plain(std::optional<QString> tag = std::nullopt, bool mask_dismiss = false,
                    bool back_dismiss = false) {
  auto model = std::make_unique<LoadingModel>();
  model->text = QStringLiteral("working");
  DialogRequest s;
  s.view = kLoading;
  s.content = std::move(model);
  s.tag = std::move(tag);
  s.clickMaskDismiss = mask_dismiss;
  s.backDismiss = back_dismiss;
  return s;
}

struct Dialogs : ::testing::TestWithParam<bool> {  // the product look or the classic one
  testing::RecordingCore core;
  std::unique_ptr<testing::TestWindow> t;
  Dialogs() {
    core.answers["mainGetLocalOption:vqk-classic-ui"] =
        ui_abi::Value{std::string(GetParam() ? "" : "Y")};
    t = std::make_unique<testing::TestWindow>();
  }
  OverlayDialogManager& m() { return t->w->dialogs(); }
  bool settled(const QFuture<QVariant>& f) {
    return process_until([&] { return f.isFinished(); }, std::chrono::seconds(5));
  }
  int entries() { return static_cast<int>(t->w->root_layer().entries().size()); }
  // Waits until the view of the newest dialog has built its frame.
  QQuickItem* frame() {
    QQuickItem* found = nullptr;
    process_until([&] {
      found = nullptr;
      for (QQuickItem* i : testing::all_items(t->view->contentItem()))
        if (i->objectName() == "frame") found = i;
      return found && found->width() > 0;
    });
    return found;
  }
};

TEST_P(Dialogs, WithoutAnOverlayShowFailsAndTagsCountFromZero) {
  QFuture<QVariant> f = m().show(plain());
  ASSERT_TRUE(f.isFinished());
  try {
    f.waitForFinished();
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), OverlayDialogManager::kNoOverlay);
  }
  EXPECT_EQ(m().showLoading("Connecting..."), "0");  // a tag all the same

  ASSERT_TRUE(t->show());
  m().show(plain());
  m().show(plain());
  EXPECT_EQ(m().tags(), (QStringList{"1", "2"}));
  EXPECT_EQ(m().showLoading("Connecting..."), "3");
  EXPECT_EQ(entries(), 3);
  m().dismissAll();
  EXPECT_EQ(entries(), 0);
}

TEST_P(Dialogs, EachDialogCompletesOnceAndATagInUseCompletesTheOldOne) {
  ASSERT_TRUE(t->show());
  QFuture<QVariant> first = m().show(plain(QStringLiteral("x")));
  Dialog* d1 = m().find("x");
  QFuture<QVariant> second = m().show(plain(QStringLiteral("x")));
  ASSERT_TRUE(first.isFinished());
  EXPECT_EQ(first.resultCount(), 0);  // no result
  EXPECT_TRUE(m().existing("x"));
  d1->close(QStringLiteral("late"));  // the old dialog's close leaves the new one alone
  EXPECT_TRUE(m().existing("x"));
  frame();
  Dialog* d2 = m().find("x");
  d2->close(QStringLiteral("done"));
  d2->close(QStringLiteral("again"));
  ASSERT_TRUE(settled(second));
  ASSERT_EQ(second.resultCount(), 1);
  EXPECT_EQ(second.result().toString(), "done");
  EXPECT_FALSE(m().existing("x"));
  EXPECT_TRUE(process_until([&] { return entries() == 0; }));
  m().dismissByTag("unknown");  // nothing to do, nothing fails
}

// A dialog closing while its view goes (the page under it rebuilt, the window closed)
// completes at once: no view is left to play its exit.
TEST_P(Dialogs, AClosingDialogWhoseViewGoesCompletes) {
  ASSERT_TRUE(t->show());
  QFuture<QVariant> f = m().show(plain());
  ASSERT_TRUE(frame());
  m().find("0")->close(QStringLiteral("done"));
  t->view.reset();
  ASSERT_TRUE(settled(f));
  ASSERT_EQ(f.resultCount(), 1);
  EXPECT_EQ(f.result().toString(), "done");
  EXPECT_TRUE(m().tags().isEmpty());
}

TEST_P(Dialogs, EnterSubmitsUntilTabAndEscapeCancels) {
  ASSERT_TRUE(t->show());
  int submits = 0;
  MsgBoxArgs a;
  a.type = "custom-input";
  a.title = "Title";
  a.text = "Body";
  a.onSubmit = [&] { ++submits; };
  msgBox(*t->w, m(), a);
  ASSERT_NE(frame(), nullptr);
  QTest::keyClick(t->view.get(), Qt::Key_Return);
  EXPECT_EQ(submits, 1);

  msgBox(*t->w, m(), a);
  ASSERT_NE(frame(), nullptr);
  QTest::keyClick(t->view.get(), Qt::Key_Tab);
  QTest::keyClick(t->view.get(), Qt::Key_Return);
  EXPECT_EQ(submits, 1);  // Enter acts on the focused control now
  ASSERT_EQ(m().tags().size(), 1);
  QTest::keyClick(t->view.get(), Qt::Key_Escape);
  EXPECT_TRUE(m().tags().isEmpty());  // Cancel: dismissed, no submit
  EXPECT_EQ(submits, 1);
}

TEST_P(Dialogs, MaskClicksCloseOnlyWhenAskedAndNeverFromInside) {
  ASSERT_TRUE(t->show());
  QFuture<QVariant> kept = m().show(plain(QStringLiteral("kept")));
  frame();
  QTest::mouseClick(t->view.get(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(m().existing("kept"));
  m().dismissAll();

  QFuture<QVariant> f = m().show(plain(QStringLiteral("m"), true));
  QQuickItem* fr = frame();
  ASSERT_NE(fr, nullptr);
  const QPointF inside = fr->mapToScene(QPointF(fr->width() / 2, 4));
  QTest::mouseClick(t->view.get(), Qt::LeftButton, {}, inside.toPoint());
  EXPECT_TRUE(m().existing("m"));
  QTest::mouseClick(t->view.get(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(settled(f));
  EXPECT_EQ(f.resultCount(), 0);
}

TEST_P(Dialogs, TheBackActionIsConsumedWhileADialogIsOpen) {
  ASSERT_TRUE(t->show());
  EXPECT_FALSE(t->w->facade().back());  // nothing open: the page gets it
  m().show(plain(QStringLiteral("stay")));
  frame();
  EXPECT_TRUE(t->w->facade().back());
  EXPECT_TRUE(m().existing("stay"));
  QFuture<QVariant> f = m().show(plain(QStringLiteral("go"), false, true));
  frame();
  QTest::keyClick(t->view.get(), Qt::Key_Back);
  ASSERT_TRUE(settled(f));
  EXPECT_TRUE(m().existing("stay"));
  m().dismissAll();
  EXPECT_FALSE(t->w->facade().back());
}

TEST_P(Dialogs, LoadingCancelAndDismissAllAndWindowTeardown) {
  ASSERT_TRUE(t->show());
  int cancels = 0;
  QString tag = m().showLoading("Connecting...", [&] { ++cancels; });
  frame();
  m().dismissAll();  // completes it without its cancel
  EXPECT_EQ(cancels, 0);
  tag = m().showLoading("Connecting...", [&] { ++cancels; });
  frame();
  QTest::keyClick(t->view.get(), Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(m().existing(tag));

  QFuture<QVariant> open = m().show(plain());
  frame();
  t.reset();  // the window goes: what it still shows completes with no result
  ASSERT_TRUE(open.isFinished());
  EXPECT_EQ(open.resultCount(), 0);
}

TEST_P(Dialogs, MessageBoxButtonsCountDownAndPressOnce) {
  ASSERT_TRUE(t->show());
  int reconnects = 0;
  MsgBoxArgs a;
  a.type = "input-password";
  a.title = "Connection Error";
  a.text = "Failed to connect: timeout";
  a.reconnect = [&](OverlayDialogManager&, const QUuid&, bool force) {
    EXPECT_FALSE(force);
    ++reconnects;
  };
  a.reconnectTimeout = 5;
  msgBox(*t->w, m(), a);
  frame();
  auto* box = qobject_cast<MessageBoxModel*>(m().find(m().tags().at(0))->content());
  ASSERT_NE(box, nullptr);
  auto buttons = box->buttons();
  ASSERT_EQ(buttons.size(), 3);
  auto* reconnect = qobject_cast<DialogButtonModel*>(buttons[0]);
  EXPECT_EQ(reconnect->label(), "Reconnect (5s)");
  EXPECT_EQ(qobject_cast<DialogButtonModel*>(buttons[1])->label(), "Cancel");
  EXPECT_EQ(qobject_cast<DialogButtonModel*>(buttons[2])->label(), "OK");
  reconnect->press();
  reconnect->press();
  EXPECT_EQ(reconnects, 1);
  EXPECT_FALSE(reconnect->enabled());
  // Two boxes with the same arguments leave one.
  msgBox(*t->w, m(), a);
  msgBox(*t->w, m(), a);
  EXPECT_EQ(m().tags().size(), 1);
}

TEST_P(Dialogs, ClosingASessionAsksFirstOrTakesTheNotesAnswer) {
  ASSERT_TRUE(t->show());
  auto tabs = [&](std::initializer_list<const char*> keys) {
    t->w->set_tabs(
        std::make_unique<DesktopTabController>(DesktopTabType::remoteScreen, t->w->timers()));
    for (const char* k : keys) t->w->tabs()->add(TabInfo{k, k, {}, {}, true, {}, {}, {}});
  };
  auto keys = [&] {
    QStringList out;
    for (const TabInfo& tab : t->w->tabs()->tabs()) out << tab.key;
    return out;
  };
  const QUuid session = QUuid::createUuid();
  tabs({"a", "b"});
  clientClose(*t->w, session, m());
  ASSERT_EQ(m().tags().size(), 1);
  EXPECT_TRUE(m().tags().at(0).startsWith(session.toString(QUuid::WithoutBraces) +
                                          "-info-Close-Are you sure"));
  auto* box = qobject_cast<MessageBoxModel*>(m().find(m().tags().at(0))->content());
  ASSERT_EQ(box->buttons().size(), 2);
  qobject_cast<DialogButtonModel*>(box->buttons()[0])->press();  // Cancel: the session stays
  EXPECT_TRUE(m().tags().isEmpty());
  EXPECT_EQ(keys(), (QStringList{"a", "b"}));
  clientClose(*t->w, session, m());
  box = qobject_cast<MessageBoxModel*>(m().find(m().tags().at(0))->content());
  qobject_cast<DialogButtonModel*>(box->buttons()[1])->press();  // OK closes the selected tab
  EXPECT_EQ(keys(), (QStringList{"a"}));

  // With the connection-end note, its answer decides and no box is shown.
  for (bool cancelled : {true, false}) {
    tabs({"a", "b"});
    int asked = 0;
    t->w->ask_note_on_close = [&](const QUuid& s, OverlayDialogManager&) {
      EXPECT_EQ(s, session);
      ++asked;
      return std::optional<QFuture<bool>>(QtFuture::makeReadyFuture(cancelled));
    };
    clientClose(*t->w, session, m());
    EXPECT_TRUE(process_until([&] { return keys().size() == (cancelled ? 2 : 1); },
                              std::chrono::seconds(2)));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m().tags().isEmpty());
  }
}

TEST_P(Dialogs, MessageBoxContentKeepsToItsLooksWidths) {
  ASSERT_TRUE(t->show());
  MsgBoxArgs a;
  a.type = "info";
  a.title = "Prompt";
  a.text = QString("a long message that wraps ").repeated(12);
  msgBox(*t->w, m(), a);
  // The content (the frame less its two 24-point margins): 280 to 320 in the product
  // look, at most 500 in the classic one.
  EXPECT_EQ(frame()->width() - 48, GetParam() ? 320 : 500);
  a.text = "ok";
  msgBox(*t->w, m(), a);
  process_until([&] { return frame()->width() - 48 < (GetParam() ? 320 : 500); },
                std::chrono::seconds(2));
  const double narrow = frame()->width() - 48;
  if (GetParam()) {
    EXPECT_EQ(narrow, 280);
  } else {
    EXPECT_LT(narrow, 500);
  }
  m().showLoading("Connecting...");
  process_until([&] { return frame()->width() - 48 <= 240; }, std::chrono::seconds(2));
  EXPECT_LE(frame()->width() - 48, 240);
  if (GetParam()) {
    EXPECT_GE(frame()->width() - 48, 220);
  }
}

TEST_P(Dialogs, TextsAreShownPlainAndLinksOpenOnlyAsWebAddresses) {
  quillon_testing::ApiServer server(
      [](const quillon_testing::ApiRequest&) { return quillon_testing::ApiReply{}; });
  ASSERT_TRUE(t->show());
  const QString html = QStringLiteral("<img src=\"%1/x\"> <b>bold</b> see https://example.test/a.")
                           .arg(QString::fromStdString(server.url()));
  MsgBoxArgs a;
  a.type = "info";
  a.title = "<i>title</i>";
  a.text = html;
  msgBox(*t->w, m(), a);
  frame();
  // Rendered, and rendered again: no request ever reaches the server.
  QImage shot = t->view->grabWindow();
  EXPECT_FALSE(shot.isNull());
  process_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(server.connections(), 0u);
  QStringList shown;
  for (QQuickItem* item : testing::all_items(t->view->contentItem()))
    if (item->inherits("QQuickText")) {
      EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText))
          << "a text that is not plain";
      shown << item->property("text").toString();
    }
  EXPECT_TRUE(shown.join("").contains("<img src=")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains("<i>title</i>"));

  auto* box = qobject_cast<MessageBoxModel*>(m().find(m().tags().at(0))->content());
  box->openLink("https://example.test/a");
  box->openLink("javascript:alert(1)");
  box->openLink("httpx://x");
  ASSERT_EQ(t->services.urls.opened.size(), 1u);
  EXPECT_EQ(t->services.urls.opened[0], QUrl("https://example.test/a"));

  // Without a link the product alert's message is one centred block; the classic one
  // stays word by word, left-aligned.
  a.text = "The peer is restarting. Please wait.";
  msgBox(*t->w, m(), a);
  frame();
  bool centred_block = false;
  for (QQuickItem* item : testing::all_items(t->view->contentItem()))
    if (item->inherits("QQuickText") && item->isVisible() &&
        item->property("text").toString() == a.text)
      centred_block = item->property("horizontalAlignment").toInt() == Qt::AlignHCenter;
  EXPECT_EQ(centred_block, GetParam());
}

TEST_P(Dialogs, HidingTheMobileActionsBarRemovesItsEntryAndStoresTheFlagOnlyWhenAsked) {
  auto stored = [&] {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("setLocalUiOption")) out.push_back(c.text(0) + "=" + c.text(1));
    return out;
  };
  // No bar shown: nothing changes and nothing is stored.
  m().hideMobileActionsOverlay();
  EXPECT_TRUE(m().mobileActionsOverlayVisible());
  EXPECT_TRUE(stored().empty());
  struct Case {
    bool store;
    std::vector<std::string> stored;
  };
  for (const Case& c : {Case{false, {}}, Case{true, {"showMobileActions=N"}}}) {
    core.seen.clear();
    m().loadMobileActionsOverlayVisible("");
    const int before = entries();
    QPointer<QObject> bar = new QObject();
    m().showMobileActionsOverlay(t->w->root_layer(), std::unique_ptr<QObject>(bar.data()));
    EXPECT_EQ(entries(), before + 1);
    EXPECT_EQ(m().mobileActionsOverlayEntry(), bar.data());
    if (c.store)
      m().hideMobileActionsOverlay();
    else
      m().hideMobileActionsOverlay(false, m().store_mobile_actions);
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(m().mobileActionsOverlayEntry(), nullptr);
    EXPECT_FALSE(m().mobileActionsOverlayVisible());
    // The entry goes once the event loop takes deferred deletes (its view may be drawing it).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    process_until([&] { return stored().size() == c.stored.size(); });
    EXPECT_TRUE(bar.isNull());  // forgotten: the entry goes
    EXPECT_EQ(stored(), c.stored);
    // A second hide finds no bar and stores nothing more.
    m().hideMobileActionsOverlay();
    EXPECT_EQ(stored(), c.stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, Dialogs, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Product" : "Classic"; });

}  // namespace
}  // namespace ui_core
