// The close check of a session tab: the connection-end note of the tab's session, asked
// only when one is due; Cancel keeps the tab, OK lets it close.
#include <gtest/gtest.h>

#include "log_testing.hpp"
#include "session/session_testing.hpp"
#include "ui_core/tabs.hpp"
#include "ui_models/audit_note.hpp"
#include "ui_models/tab_close.hpp"

namespace ui_models {
namespace {

using namespace session_testing;
using ui_models::log_testing::Logged;

struct TabSession : Session {
  explicit TabSession(bool audited) {
    core.answers["mainGetLocalOption:allow-ask-for-note"] = Value{std::string(audited ? "Y" : "")};
    core.answers["sessionGetAuditServerSync"] = Value{std::string("https://api.test/api/audit/conn")};
    core.answers["sessionGetAuditGuid"] = Value{std::string("guid-3")};
    core.answers["willSessionCloseCloseSession"] = Value{true};
    EXPECT_TRUE(t->show());
    start();
    t->w->registry().put(ffi, FFI::tag(ConnType::defaultConn, "peer"));
    t->w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::remoteScreen,
                                                                   t->w->timers()));
    for (const char* key : {"peer", "other"}) {
      ui_core::TabInfo tab;
      tab.key = tab.label = key;
      t->w->tabs()->add(tab);
    }
    askNoteOnSessionClose(*t->w);
  }
  QFuture<bool> close(const QString& key) {
    return desktopTryShowTabAuditDialogCloseCancelled(*t->w, key, *t->w->tabs());
  }
};

TEST(TabClose, TheNoteOfTheTabsSessionDecidesAndEverythingElseLetsTheTabGo) {
  for (const char* answer : {"Cancel", "OK"}) {
    TabSession s(true);
    QFuture<bool> f = s.close("peer");
    ConnEndAuditDialog* d = ui_core::testing::open_dialog_content<ConnEndAuditDialog>(s.ffi->dialogs());
    ASSERT_TRUE(d) << answer;
    EXPECT_FALSE(f.isFinished());
    if (std::string(answer) == "OK")
      d->submit();
    else
      d->cancel();
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
    EXPECT_EQ(f.result(), std::string(answer) == "Cancel") << answer;
  }
  {
    TabSession s(false);
    QFuture<bool> f = s.close("peer");
    ASSERT_TRUE(f.isFinished());
    EXPECT_FALSE(f.result());
    EXPECT_TRUE(s.ffi->dialogs().tags().isEmpty()) << "no note asked for: nothing shown";
  }
  Logged log;
  TabSession s(true);
  for (const char* key : {"gone", "other"}) {
    QFuture<bool> f = s.close(key);
    ASSERT_TRUE(f.isFinished()) << key;
    EXPECT_FALSE(f.result()) << key;
  }
  EXPECT_TRUE(s.ffi->dialogs().tags().isEmpty());
  EXPECT_TRUE(log.sink->contains("Failed to show audit dialog: no tab gone"));
  EXPECT_TRUE(log.sink->contains("Failed to show audit dialog: the tab other has no session"));
}

}  // namespace
}  // namespace ui_models
