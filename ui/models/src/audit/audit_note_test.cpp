// The audit notes: the bearer, field and ask rules as tables; the connection-end dialog
// over a recording core on a fake clock (its buttons, the stored flag, a 404 and a silent
// server); and the update against the API server double through the stand-in core,
// direct, relayed and through tinyproxy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api_server/api_server.hpp"
#include "jvq_common/base/log.hpp"
#include "log_testing.hpp"
#include "jvq_common/config/socks.hpp"
#include "recording_core.hpp"
#include "standin_window.hpp"
#include "testing/event.hpp"
#include "testing/proxies.hpp"
#include "ui_models/audit_note.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using quillon_testing::ApiServer;
using ui_abi::Value;
using ui_core::testing::process_until;

Value text(const std::string& s) { return Value{s}; }

using ui_models::log_testing::Logged;

TEST(AuditRules, TheBearerGoesOnlyOverHttpsOrToThisMachine) {
  const std::pair<const char*, bool> cases[] = {
      {"https://api.example.com", true},
      {"HTTPS://api.example.com:8443/base", true},
      {"http://127.0.0.1:21114", true},
      {"http://127.9.8.7", true},
      {"http://[::1]:8080", true},
      {"http://localhost:21114", true},
      {"http://LocalHost", true},
      {"http://example.invalid", false},
      {"http://10.0.0.1", false},
      {"http://127.0.0.1.example.com", false},
      {"http://localhost.example.com", false},
      {"http://[::ffff:10.0.0.1]", false},
      {"ftp://127.0.0.1", false},
      {"ws://127.0.0.1", false},
      {"127.0.0.1:21114", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(auditBearerAllowed(url), allowed) << url;
}

TEST(AuditRules, EnterBreaksTheLineAtTheBaseAndTheNoteStaysWithinItsLength) {
  const QString full(kNoteMaxLength, u'x');
  struct Case {
    QString text;
    int base;
    NoteEdit want;
  } cases[] = {
      {"", 0, {"\n", 1}},
      {"abcd", 2, {"ab\ncd", 3}},
      {"abcd", 4, {"abcd\n", 5}},
      {"abcd", 0, {"\nabcd", 1}},
      // Out of range: clamped to the text.
      {"abcd", 9, {"abcd\n", 5}},
      {"abcd", -3, {"\nabcd", 1}},
      // A full note keeps its length: the break pushes the last character out.
      {full, 10, {full.left(10) + "\n" + full.left(kNoteMaxLength - 11), 11}},
      {full, kNoteMaxLength, {full, kNoteMaxLength}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.left(8).toStdString() + " at " + std::to_string(c.base));
    EXPECT_EQ(noteLineBreak(c.text, c.base), c.want);
  }
  EXPECT_EQ(clampNote(full + "y"), full);
  // A character beyond the 16-bit range that would be cut in half goes whole.
  const QString pair = QString(kNoteMaxLength - 1, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80");
  EXPECT_EQ(clampNote(pair), QString(kNoteMaxLength - 1, u'x'));

  int escapes = 0;
  NoteField field("first", "hint", [&] { ++escapes; });
  EXPECT_EQ(field.enter(5), 6);
  EXPECT_EQ(field.text(), "first\n");
  field.setText(full + "more");
  EXPECT_EQ(field.text(), full);
  field.escape();
  EXPECT_EQ(escapes, 1);
}

// A window over a recording core whose session is audited, on a fake clock.
struct Audited {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  const QUuid session = QUuid::createUuid();
  Audited() {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = text("Y");
    core.answers["mainGetLocalOption:allow-ask-for-note"] = text("Y");
    core.answers["mainGetLocalOption:access_token"] = text("tok-9");
    core.answers["mainGetLocalOption:enable-ui-http-on-core"] = text("N");
    core.answers["sessionGetAuditServerSync"] = text("https://api.test/api/audit/conn");
    core.answers["sessionGetAuditGuid"] = text("guid-7");
    core.answers["willSessionCloseCloseSession"] = Value{true};
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
  }
  ui_core::WindowContext& w() { return *t->w; }
  QFuture<bool> show(ConnEndMessage m = {}) {
    return showConnEndAuditDialogCloseCanceled(w(), session, w().dialogs(), std::move(m));
  }
  ConnEndAuditDialog* dialog() {
    return ui_core::testing::open_dialog_content<ConnEndAuditDialog>(w().dialogs(), std::chrono::seconds(2));
  }
  std::vector<std::string> stored_flags() const {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("mainSetLocalOption"))
      if (c.text(0) == "allow-ask-for-note") out.push_back(c.text(1));
    return out;
  }
};

TEST(AuditRules, TheNoteIsAskedForOnlyOnAnAuditedConnectionWithoutANote) {
  struct Case {
    const char* what;
    std::map<std::string, Value> answers;
    bool no_session, check_close, asked;
  } cases[] = {
      {"audited", {}, false, true, true},
      {"no session", {}, true, false, false},
      {"option unset", {{"mainGetLocalOption:allow-ask-for-note", text("")}}, false, false, false},
      {"option off", {{"mainGetLocalOption:allow-ask-for-note", text("N")}}, false, false, false},
      {"no audit server", {{"sessionGetAuditServerSync", text("")}}, false, false, false},
      {"no record", {{"sessionGetAuditGuid", text("")}}, false, false, false},
      {"note sent", {{"sessionGetLastAuditNote", text("sent before")}}, false, false, false},
      {"close keeps the connection", {{"willSessionCloseCloseSession", Value{false}}}, false, true, false},
      {"not a close", {{"willSessionCloseCloseSession", Value{false}}}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Audited a;
    for (const auto& [k, v] : c.answers) a.core.answers[k] = v;
    const std::optional<QUuid> s = c.no_session ? std::nullopt : std::optional<QUuid>(a.session);
    EXPECT_EQ(allowAskForNoteAtEndOfConnection(a.w(), s, c.check_close), c.asked);
    const auto audit_server = a.core.calls_of("sessionGetAuditServerSync");
    if (!audit_server.empty()) {
      EXPECT_EQ(audit_server[0].text(1), "conn");
    }
  }
  // Not asked: no dialog, the answer false.
  Audited a;
  a.core.answers["willSessionCloseCloseSession"] = Value{false};
  ASSERT_TRUE(a.t->show());
  QFuture<bool> f = a.show();
  ASSERT_TRUE(f.isFinished());
  EXPECT_FALSE(f.result());
  EXPECT_TRUE(a.w().dialogs().tags().isEmpty());
}

TEST(AuditDialog, OkWithoutANoteSendsNothingStoresTheFlagAndCloses) {
  Audited a;
  ASSERT_TRUE(a.t->show());
  QFuture<bool> f = a.show();
  ConnEndAuditDialog* d = a.dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(qobject_cast<ui_core::MessageBoxModel*>(d->message())->title, "Close");
  EXPECT_TRUE(d->showAskForNote());
  EXPECT_TRUE(d->askForNote());
  ASSERT_EQ(d->buttons().size(), 2);  // OK, Cancel
  d->toggleAskForNote();
  d->submit();
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  EXPECT_FALSE(f.result());
  EXPECT_TRUE(a.core.calls_of("mainGetApiServer").empty());
  // Off is stored as the empty text, as every "allow-" option.
  EXPECT_EQ(a.stored_flags(), std::vector<std::string>{""});

  // Cancel: the close is cancelled and nothing is stored.
  QFuture<bool> g = a.show();
  ASSERT_NE(d = a.dialog(), nullptr);
  d->toggleAskForNote();
  d->cancel();
  ASSERT_TRUE(process_until([&] { return g.isFinished(); }));
  EXPECT_TRUE(g.result());
  EXPECT_EQ(a.stored_flags().size(), 1u);

  // A fixed option is neither shown nor stored.
  a.core.answers["mainIsOptionFixed:allow-ask-for-note"] = Value{true};
  QFuture<bool> h = a.show();
  ASSERT_NE(d = a.dialog(), nullptr);
  EXPECT_FALSE(d->showAskForNote());
  d->toggleAskForNote();
  EXPECT_TRUE(d->askForNote());
  d->submit();
  ASSERT_TRUE(process_until([&] { return h.isFinished(); }));
  EXPECT_EQ(a.stored_flags().size(), 1u);
}

TEST(AuditDialog, RelayHintsOfferRetryAndEscapeKeepsTheConnection) {
  Audited a;
  ASSERT_TRUE(a.t->show());
  std::vector<bool> reconnects;
  ConnEndMessage m{QStringLiteral("relay-hint2"), QStringLiteral("Connection Error"), QStringLiteral("Try a relay"),
                   [&](bool force_relay) { reconnects.push_back(force_relay); }};
  QFuture<bool> f = a.show(m);
  ConnEndAuditDialog* d = a.dialog();
  ASSERT_NE(d, nullptr);
  std::vector<QString> labels;
  for (QObject* b : d->buttons()) labels.push_back(b->property("label").toString());
  EXPECT_EQ(labels, (std::vector<QString>{"OK", "Retry", "Connect via relay"}));
  // Escape in the note field.
  qobject_cast<NoteField*>(d->field())->escape();
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  EXPECT_TRUE(f.result());
  EXPECT_TRUE(reconnects.empty());

  QFuture<bool> g = a.show(m);
  ASSERT_NE(d = a.dialog(), nullptr);
  QMetaObject::invokeMethod(d->buttons()[2], "press");
  ASSERT_TRUE(process_until([&] { return g.isFinished(); }));
  EXPECT_TRUE(g.result());
  EXPECT_EQ(reconnects, std::vector<bool>{true});
  EXPECT_EQ(a.stored_flags().size(), 1u);

  m.type = QStringLiteral("relay-hint");
  QFuture<bool> h = a.show(m);
  ASSERT_NE(d = a.dialog(), nullptr);
  ASSERT_EQ(d->buttons().size(), 2);
  QMetaObject::invokeMethod(d->buttons()[1], "press");
  ASSERT_TRUE(process_until([&] { return h.isFinished(); }));
  EXPECT_EQ(reconnects, (std::vector<bool>{true, false}));
}

TEST(AuditDialog, TheSessionCloseAsksForTheNoteOnlyWhenOneIsAskedFor) {
  Audited a;
  ASSERT_TRUE(a.t->show());
  askNoteOnSessionClose(a.w());
  ui_core::clientClose(a.w(), a.session, a.w().dialogs());
  ConnEndAuditDialog* d = a.dialog();
  ASSERT_NE(d, nullptr);
  d->cancel();
  ASSERT_TRUE(process_until([&] { return a.w().dialogs().tags().isEmpty(); }));
  // A note sent already: the plain confirmation.
  a.core.answers["sessionGetLastAuditNote"] = text("sent");
  ui_core::clientClose(a.w(), a.session, a.w().dialogs());
  EXPECT_NE(ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(a.w().dialogs()), nullptr);
}

TEST(AuditDialog, A404StillClosesAndTheNoteIsNeverLogged) {
  Logged log;
  Audited a;
  ApiServer api([](const ApiRequest&) { return ApiReply{404, "no such record", {}}; });
  a.core.answers["mainGetApiServer"] = text(api.url());
  ASSERT_TRUE(a.t->show());
  QFuture<bool> f = a.show();
  ConnEndAuditDialog* d = a.dialog();
  ASSERT_NE(d, nullptr);
  qobject_cast<NoteField*>(d->field())->setText("private words");
  d->submit();
  EXPECT_TRUE(d->inProgress());
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  EXPECT_FALSE(f.result());
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].method, "PUT");
  EXPECT_EQ(api.requests()[0].target, "/api/audit");
  EXPECT_TRUE(log.sink->contains("Failed to update audit note. Status: 404, Body: no such record"));
  EXPECT_TRUE(log.sink->contains("Updating audit note for GUID: guid-7"));
  EXPECT_FALSE(log.sink->contains("private words"));
  EXPECT_EQ(a.stored_flags(), std::vector<std::string>{"Y"});
}

TEST(AuditDialog, ASilentServerReleasesTheCloseAtSixSeconds) {
  Logged log;
  Audited a;
  quillon_testing::Event release, arrived;
  ApiServer silent([&](const ApiRequest&) {
    arrived.set();
    release.wait_for(std::chrono::seconds(20));
    return ApiReply{200, "", {}};
  });
  a.core.answers["mainGetApiServer"] = text(silent.url());
  ASSERT_TRUE(a.t->show());
  QFuture<bool> f = a.show();
  ConnEndAuditDialog* d = a.dialog();
  ASSERT_NE(d, nullptr);
  qobject_cast<NoteField*>(d->field())->setText("late");
  d->submit();
  ASSERT_TRUE(process_until([&] { return arrived.is_set(); }));
  // While it waits OK and Cancel are disabled; pressed again, nothing more is sent.
  ASSERT_TRUE(d->inProgress());
  for (QObject* b : d->buttons()) EXPECT_FALSE(b->property("enabled").toBool()) << b->property("label").toString().toStdString();
  d->submit();
  d->cancel();
  a.clock.advance(kAuditSaveTimeoutMs - 1);
  process_until([&] { return f.isFinished(); }, std::chrono::seconds(0));
  EXPECT_FALSE(f.isFinished());
  EXPECT_TRUE(a.stored_flags().empty());
  a.clock.advance(1);
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  EXPECT_FALSE(f.result());
  EXPECT_TRUE(log.sink->contains("updateAuditNoteByGuid timeout after 6s"));
  EXPECT_EQ(a.stored_flags(), std::vector<std::string>{"Y"});
  EXPECT_EQ(a.core.calls_of("mainGetApiServer").size(), 1u);
  release.set();
}

TEST(AuditDialog, TheInSessionNoteStartsWithTheLastAndOkSendsIt) {
  Audited a;
  a.core.answers["sessionGetLastAuditNote"] = text("earlier");
  ASSERT_TRUE(a.t->show());
  showAuditDialog(a.w(), a.session, a.w().dialogs());
  auto* d = ui_core::testing::open_dialog_content<AuditNoteDialog>(a.w().dialogs());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->title, "Note");
  EXPECT_EQ(d->note(), "earlier");
  qobject_cast<NoteField*>(d->field())->setText("earlier\nand now");
  d->submit();
  ASSERT_TRUE(process_until([&] { return a.w().dialogs().tags().isEmpty(); }));
  const auto sent = a.core.calls_of("sessionSendNote");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text(1), "earlier\nand now");
}

// The update of a note as each route carries it to the API server double.
enum class Route { direct, relayed, proxied };

class AuditRoutes : public ::testing::TestWithParam<Route> {};

TEST_P(AuditRoutes, APutWithTheBearerAndTheNote) {
  const Route route = GetParam();
  if (route == Route::proxied && !quillon_testing::have_program("tinyproxy")) GTEST_SKIP() << "tinyproxy missing";
  testing::StandinWindow s(route == Route::direct);
  ApiServer api([](const ApiRequest&) { return ApiReply{200, "{}", {}}; });
  auto* impl = s.t->w->ffi().impl();
  std::vector<QFuture<void>> set{impl->mainSetLocalOption("access_token", "tok-1"),
                                 impl->mainSetOption("api-server", QString::fromStdString(api.url()))};
  ASSERT_TRUE(process_until([&] { return set[0].isFinished() && set[1].isFinished(); }));
  quillon_testing::TempDir dir;
  const quillon_testing::HeldPort port;
  std::unique_ptr<quillon_testing::Child> proxy;
  if (route == Route::proxied) {
    proxy = quillon_testing::start_tinyproxy(dir.path(), port, std::nullopt, true);
    ASSERT_TRUE(proxy);
    ASSERT_TRUE(jvq_common::config::set_socks(jvq_common::config::Socks5Server{"http://" + port.address(), "", ""}));
  }
  QFuture<void> done = updateAuditNoteByGuid(*s.t->w, "guid-1", QString::fromUtf8("a note, \"quoted\"\nnext line é"));
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  (void)jvq_common::config::set_socks(std::nullopt);
  const auto got = api.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "PUT");
  EXPECT_EQ(got[0].target, "/api/audit");
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(got[0].body),
            (nlohmann::json{{"guid", "guid-1"}, {"note", "a note, \"quoted\"\nnext line \u00e9"}}));
  EXPECT_EQ(got[0].header("Via").has_value(), route == Route::proxied);
  bool relayed = false;
  for (const auto& e : s.core->calls().entries()) relayed = relayed || e.op == "main_http_request";
  EXPECT_EQ(relayed, route != Route::direct);
}

INSTANTIATE_TEST_SUITE_P(Audit, AuditRoutes, ::testing::Values(Route::direct, Route::relayed, Route::proxied),
                         [](const auto& info) {
                           switch (info.param) {
                             case Route::direct:
                               return "Direct";
                             case Route::relayed:
                               return "Relayed";
                             default:
                               return "Proxied";
                           }
                         });

TEST(AuditStandin, APlainHttpApiServerElsewhereGetsNothing) {
  Logged log;
  testing::StandinWindow s(false);
  auto* impl = s.t->w->ffi().impl();
  std::vector<QFuture<void>> set{impl->mainSetLocalOption("access_token", "tok-1"),
                                 impl->mainSetOption("api-server", "http://example.invalid")};
  ASSERT_TRUE(process_until([&] { return set[0].isFinished() && set[1].isFinished(); }));
  QFuture<void> done = updateAuditNoteByGuid(*s.t->w, "guid-1", "words");
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  auto relayed = [&] {
    std::size_t n = 0;
    for (const auto& e : s.core->calls().entries()) n += e.op == "main_http_request";
    return n;
  };
  EXPECT_EQ(relayed(), 0u);
  EXPECT_TRUE(log.sink->contains("Audit note not sent: the API server http://example.invalid is neither https"));
  EXPECT_FALSE(log.sink->contains("tok-1"));
  // Over http on this machine it goes, through the core.
  ApiServer api([](const ApiRequest&) { return ApiReply{200, "{}", {}}; });
  QFuture<void> server = impl->mainSetOption("api-server", QString::fromStdString(api.url()));
  ASSERT_TRUE(process_until([&] { return server.isFinished(); }));
  done = updateAuditNoteByGuid(*s.t->w, "guid-1", "words");
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  EXPECT_EQ(relayed(), 1u);
  EXPECT_EQ(api.requests().size(), 1u);
}

}  // namespace
}  // namespace ui_models
