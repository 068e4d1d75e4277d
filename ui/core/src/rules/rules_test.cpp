// The rule tables: option truth, texts, colours, message-box looks, links, IDs,
// validation, product-look picks, timers and the event loop on a fake clock.
#include <gtest/gtest.h>

#include "ui_core_testing.hpp"

#include "ui_core/event_loop.hpp"
#include "ui_core/option_keys.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {
namespace {

// A translator that marks what it translated.
QString tr_mark(const QString& key) { return QStringLiteral("<") + key + QStringLiteral(">"); }

// The flags the windows read by their typed keys read as the option rules read them by
// name: each key's fallback is the rule's value for empty text.
TEST(OptionRules, TypedFlagsReadAsTheRulesReadTheirNames) {
  const jvq_common::config::Key<bool, jvq_common::config::LocalStore> local[] = {
      local_keys::kEnableConfirmClosingTabs, local_keys::kEnableOpenNewConnectionsInTabs,
      local_keys::kKeepAwakeDuringOutgoingSessions, local_keys::kEnableUiHttpOnCore,
      local_keys::kAllowAskForNote};
  const keys::Flag settings[] = {keys::kStopService, keys::kAllowRemoteConfigModification};
  const char* texts[] = {"", "Y", "N", "x"};
  for (const char* t : texts) {
    const QString text = QString::fromLatin1(t);
    for (const auto& key : local)
      EXPECT_EQ(flag_value(key, text), option2bool(option_key(key), text)) << key.name << " '" << t << "'";
    for (const auto& key : settings)
      EXPECT_EQ(flag_value(key, text), option2bool(option_key(key), text)) << key.name << " '" << t << "'";
    // The product look's own rules.
    EXPECT_EQ(flag_value(local_keys::kVqkAllowHidpi, text), vqk_feature_allowed(text)) << t;
    EXPECT_EQ(flag_value(local_keys::kVqkAllowUhd, text), vqk_feature_allowed(text)) << t;
    EXPECT_EQ(!flag_value(local_keys::kVqkClassicUi, text), vqk_ui_enabled(text)) << t;
  }
}

// A key of the other store, or a text read as a flag, does not compile.
template <class K>
concept LocalFlagRead = requires(WindowContext& w, const K& k) { w.localFlag(k); };
template <class K>
concept LocalTextRead = requires(WindowContext& w, const K& k) { w.localOption(k); };
template <class K>
concept SettingsTextRead = requires(WindowContext& w, const K& k) { w.optionSync(k); };
template <class K>
concept SettingsFlagRead = requires(WindowContext& w, const K& k) { w.flagSync(k); };
static_assert(LocalFlagRead<local_keys::Flag> && !LocalFlagRead<local_keys::Text> &&
              !LocalFlagRead<keys::Flag>);
static_assert(LocalTextRead<local_keys::Text> && !LocalTextRead<keys::Text>);
static_assert(SettingsTextRead<keys::Text> && !SettingsTextRead<local_keys::Text>);
static_assert(SettingsFlagRead<keys::Flag> && !SettingsFlagRead<keys::Text> &&
              !SettingsFlagRead<local_keys::Flag>);

TEST(OptionRules, Option2BoolAndBool2OptionPerBuild) {
  struct Case {
    const char* key;
    const char* value;
    bool expected;
  };
  const Case reads[] = {
      {"enable-tcp-punch", "", true},  {"enable-tcp-punch", "N", false},
      {"enable-tcp-punch", "Y", true}, {"allow-websocket", "", false},
      {"allow-websocket", "Y", true},  {"direct-server", "", false},
      {"stop-service", "", false},     {"force-always-relay", "Y", true},
      {"theme-x", "", true},           {"other", "N", false},
  };
  for (const Case& c : reads)
    EXPECT_EQ(option2bool(QString::fromLatin1(c.key), QString::fromLatin1(c.value)), c.expected)
        << c.key << "=" << c.value;

  struct Write {
    const char* key;
    bool flag;
    const char* ordinary;
    const char* custom;
  };
  const Write writes[] = {
      {"enable-tcp-punch", true, "", "Y"},
      {"enable-tcp-punch", false, "N", "N"},
      {"allow-websocket", false, "", "N"},
      {"allow-websocket", true, "Y", "Y"},
      {"enable-udp-punch", true, "Y", "Y"},
      {"enable-webrtc", false, "N", "N"},
      {"allow-remote-config-modification", false, "N", "N"},
      {"stop-service", false, "", "N"},
      {"some-key", true, "Y", "Y"},
  };
  for (const Write& w : writes) {
    EXPECT_EQ(bool2option(QString::fromLatin1(w.key), w.flag, false),
              QString::fromLatin1(w.ordinary))
        << w.key;
    EXPECT_EQ(bool2option(QString::fromLatin1(w.key), w.flag, true), QString::fromLatin1(w.custom))
        << w.key;
  }
}

TEST(TextRules, TranslationSplitsFailuresAndTips) {
  struct Case {
    const char* text;
    const char* general;  // translate
    const char* message;  // the message-box rule
  };
  const Case cases[] = {
      {"Failed to connect: timeout", "<Failed to connect>: <timeout>",
       "<Failed to connect>: <timeout>"},
      {"Failed to connect", "<Failed to connect>", "<Failed to connect>"},
      {"Failed: bad", "<Failed: bad>", "<Failed>: <bad>"},
      {"relay_hint_tip more words here", "<relay_hint_tip more words here>",
       "<relay_hint_tip> <more words here>"},
      {"alone_tip", "<alone_tip>", "<alone_tip>"},
      {"<b>html</b> stays", "<<b>html</b> stays>", "<<b>html</b> stays>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate_text(QString::fromUtf8(c.text), tr_mark), QString::fromUtf8(c.general))
        << c.text;
    EXPECT_EQ(translate_message(QString::fromUtf8(c.text), tr_mark), QString::fromUtf8(c.message))
        << c.text;
  }
}

TEST(TextRules, SizesDurationsAndNames) {
  EXPECT_EQ(readable_file_size(1023), "1023.00 B");
  EXPECT_EQ(readable_file_size(1024), "1.00 KB");
  EXPECT_EQ(readable_file_size(1536), "1.50 KB");
  EXPECT_EQ(readable_file_size(1048576), "1.00 MB");
  EXPECT_EQ(readable_file_size(1073741824.0), "1.00 GB");
  EXPECT_EQ(format_duration_to_time(90061), "25:01:01");
  EXPECT_EQ(format_duration_to_time(5), "00:00:05");
  EXPECT_EQ(to_capitalized(""), "");
  EXPECT_EQ(to_capitalized("abc"), "Abc");
  EXPECT_EQ(non_breaking("a b"), QString::fromUtf8("a\u00a0b"));
  EXPECT_EQ(display_app_name("Corvella"), "Quillon");
  EXPECT_EQ(display_app_name("Other"), "Other");
  EXPECT_EQ(decode_http_response(QByteArray("ok \xff!")), QString::fromUtf8("ok \uFFFD!"));
  EXPECT_EQ(supportedLocales().size(), 43);
  EXPECT_EQ(supportedLocales().first(), "en-US");
  EXPECT_EQ(supportedLocales().last(), "hr");
  EXPECT_TRUE(supportedLocales().contains("kz") && supportedLocales().contains("vn"));
}

TEST(TextRules, NewTextKeepsOnlyAWholeSelection) {
  struct Case {
    TextSelection old;
    int start, end;
  };
  const Case cases[] = {
      {{"abc", 0, 3}, 0, 5},    // a range: the whole new text
      {{"abc", 1, 2}, 0, 5},    // a partial range too becomes the whole new text
      {{"abc", 2, 2}, -1, -1},  // a caret is not kept
      {{"abc", -1, -1}, -1, -1}, {{"abc", 3, 1}, -1, -1},  // a reversed range is not valid
  };
  for (const Case& c : cases) {
    TextSelection out = update_text_preserve_selection(c.old, "hello");
    EXPECT_EQ(out.text, "hello");
    EXPECT_EQ(out.start, c.start) << c.old.start << "," << c.old.end;
    EXPECT_EQ(out.end, c.end) << c.old.start << "," << c.old.end;
  }
}

TEST(ColourRules, Str2ColorAndPalette) {
  // h = 'a' * 31 + 'b' = 3105 = 0xC21; bit 15 cleared by the mask.
  EXPECT_EQ(str2color("ab"), 0xFF000C21u);
  EXPECT_EQ(str2color("ab", 0x80), 0x80000C21u);
  EXPECT_EQ(str2color(QString(QChar(0x8000))), 0xFF000000u);
  EXPECT_EQ(str2color("same"), str2color("same"));
  EXPECT_EQ(str2color2("Red"), 0xFFF44336u);
  EXPECT_EQ(str2color2("yellow"), 0xFFFFEB3Bu);
  EXPECT_EQ(str2color2("pink"), 0xFFF48FB1u);
  // "a" sums to 97, 97 mod 12 = 1: green; green in use moves to the first free (red).
  EXPECT_EQ(str2color2("a"), 0xFF4CAF50u);
  EXPECT_EQ(str2color2("a", {0xFF4CAF50u}), 0xFFF44336u);
  EXPECT_EQ(str2color2("a", {0xFF4CAF50u, 0xFFF44336u}), 0xFF2196F3u);
  EXPECT_EQ(lerp_colour(0xFFFFFFFFu, 0xFF000000u, 1.0), 0xFF000000u);
  EXPECT_EQ(lerp_colour(0xFFFFFFFFu, 0x00000000u, 0.5), 0x80808080u);
}

TEST(SessionRules, ConnectionTextPeersAndBlocking) {
  EXPECT_EQ(connection_text(true, false, "Relay", tr_mark),
            "<Relayed and encrypted connection> (TCP)");
  EXPECT_EQ(connection_text(false, true, "", tr_mark), "<Direct and unencrypted connection>");
  EXPECT_EQ(connection_text(true, true, "UDP", tr_mark), "<Direct and encrypted connection> (UDP)");

  const PeerText peer{"123456789", "Host-A", "alice", "Desk", "the note"};
  EXPECT_TRUE(match_peer("", peer, false));
  EXPECT_TRUE(match_peer("host-a", peer, false));
  EXPECT_FALSE(match_peer("Host", peer, false));  // the search text is not lower-cased
  EXPECT_FALSE(match_peer("note", peer, false));
  EXPECT_TRUE(match_peer("note", peer, true));

  struct Case {
    const char* allow;
    const char* same;
    const char* common;  // null: must not be asked
    const char* access;
    bool expected;
  };
  const Case cases[] = {
      {"N", "Y", nullptr, "full", true}, {"", "Y", nullptr, "view", false},
      {"", "", "true", "view", false},   {"", "", "false", "full", true},
      {"", "", "", "view", true},        {"", "", "", "full", false},
      {"", "", "", "custom", true},      {"Y", "", "", "", false},
  };
  for (const Case& c : cases) {
    bool asked = false;
    bool got = can_be_blocked_by(
        QString::fromLatin1(c.allow), QString::fromLatin1(c.same),
        [&] {
          asked = true;
          return QString::fromLatin1(c.common ? c.common : "");
        },
        QString::fromLatin1(c.access));
    EXPECT_EQ(got, c.expected) << c.allow << "/" << c.same << "/" << (c.common ? c.common : "-")
                               << "/" << c.access;
    if (!c.common) {
      EXPECT_FALSE(asked);
    }
  }

  QString error;
  EXPECT_EQ(printer_names(R"(["Quillon Printer","Office","Quillon Printer 2"])", "Quillon"),
            QStringList({"Office", "Quillon Printer 2"}));
  EXPECT_TRUE(printer_names("", "Quillon", &error).isEmpty());
  EXPECT_TRUE(printer_names(R"({"a":1})", "Quillon", &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
}

TEST(MessageBoxRules, TypeGivesButtonsIconColourAndKeys) {
  using B = MsgButton;
  struct Case {
    const char* type;
    const char* title;
    const char* link;
    bool reconnect;
    std::vector<B> buttons;
    MsgIcon icon;
    QRgb colour;
    bool closes_session, enter, escape;
  };
  const Case cases[] = {
      {"error", "", "", false, {B::Ok}, MsgIcon::Cancel, 0xFFE04F5F, true, true, false},
      {"custom-nook-nocancel-hasclose-info",
       "",
       "",
       false,
       {B::Close},
       MsgIcon::Info,
       0xFF2C8CFF,
       false,
       false,
       false},
      {"connecting", "", "", false, {B::Cancel}, MsgIcon::None, 0xFF2C8CFF, true, false, true},
      {"success", "", "", false, {B::Cancel}, MsgIcon::Check, 0xFF32BEA6, true, false, true},
      {"error",
       "Connection Error",
       "",
       true,
       {B::Reconnect, B::Ok},
       MsgIcon::Cancel,
       0xFFE04F5F,
       true,
       true,
       false},
      {"input-password",
       "Connection Error",
       "",
       true,
       {B::Reconnect, B::Cancel, B::Ok},
       MsgIcon::None,
       0xFFAD448E,
       true,
       true,
       true},
      {"re-input-password",
       "",
       "",
       false,
       {B::Cancel, B::Ok},
       MsgIcon::Cancel,
       0xFFE04F5F,
       true,
       true,
       true},
      {"restarting",
       "",
       "https://x.test/a",
       false,
       {B::JumpLink, B::Ok},
       MsgIcon::None,
       0xFF2C8CFF,
       true,
       true,
       false},
      {"wait-uac",
       "",
       "",
       false,
       {B::Cancel, B::Ok},
       MsgIcon::Hourglass,
       0xFF2C8CFF,
       true,
       true,
       true},
      {"on-uac", "", "", false, {B::Cancel, B::Ok}, MsgIcon::Admin, 0xFF2C8CFF, true, true, true},
      {"custom-error", "", "", false, {B::Ok}, MsgIcon::Cancel, 0xFFE04F5F, false, true, false},
  };
  for (const Case& c : cases) {
    MsgBoxLook look = msgbox_look(c.type, c.title, c.link, c.reconnect, c.reconnect);
    EXPECT_EQ(look.buttons, c.buttons) << c.type;
    EXPECT_EQ(look.icon, c.icon) << c.type;
    EXPECT_EQ(look.icon_colour, c.colour) << c.type;
    EXPECT_EQ(look.submit_closes_session, c.closes_session) << c.type;
    EXPECT_EQ(look.enter_submits, c.enter) << c.type;
    EXPECT_EQ(look.escape_cancels, c.escape) << c.type;
  }
  EXPECT_TRUE(msgbox_look("insecure-connection", "", "", false, false).insecure);
  EXPECT_FALSE(msgbox_look("error", "", "", false, false, true)
                   .submit_closes_session);  // port-forward window
  EXPECT_EQ(msgbox_look("error", "Connection Error", "", true, false).buttons,
            std::vector<B>{B::Ok});

  EXPECT_EQ(vqk_alert_icon("input-password"), AlertBadge::Padlock);
  EXPECT_EQ(vqk_alert_icon("re-input-password"), AlertBadge::Padlock);
  EXPECT_EQ(vqk_alert_icon("password-error"), AlertBadge::Warning);
  EXPECT_EQ(vqk_alert_icon("success"), AlertBadge::Check);
  EXPECT_EQ(vqk_alert_icon("on-foreground-elevated"), AlertBadge::Shield);
  EXPECT_EQ(vqk_alert_icon("connecting"), AlertBadge::None);
  EXPECT_EQ(vqk_alert_colour(AlertBadge::Warning), 0xFFFF9500u);
}

TEST(LinkRules, SplitKeepsTextAndOpensOnlyWebAddresses) {
  auto pieces = split_links("See https://x.test/a. Or http://y.test/b?c=1!, end");
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0].text, "See ");
  EXPECT_TRUE(pieces[1].link);
  EXPECT_EQ(pieces[1].text, "https://x.test/a.");
  EXPECT_EQ(pieces[1].target, "https://x.test/a");
  EXPECT_EQ(pieces[3].text, "http://y.test/b?c=1!,");
  EXPECT_EQ(pieces[3].target, "http://y.test/b?c=1");
  EXPECT_EQ(pieces[4].text, " end");
  EXPECT_EQ(split_links("no links").size(), 1u);

  const std::pair<const char*, bool> links[] = {
      {"https://x.test/a", true},    {"http://127.0.0.1:8/x", true}, {"httpx://x.test", false},
      {"http:foo", false},           {"javascript:alert(1)", false}, {"https://", false},
      {"file:///etc/passwd", false},
  };
  for (auto [link, ok] : links) EXPECT_EQ(is_web_link(link), ok) << link;
}

TEST(IdRules, FormatTrimAndCaret) {
  const std::pair<const char*, const char*> cases[] = {
      {"123456789", "123 456 789"},
      {"1234567890", "1 234 567 890"},
      {"12 34", "1 234"},
      {"123456789/r", "123 456 789/r"},
      {"123456789\\r", "123 456 789\\r"},
      {"123", "123"},
      {"ab 12", "ab 12"},
      {"12a34", "12a34"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(format_id(in), out) << in;
  EXPECT_EQ(trim_id("1 234 567"), "1234567");
  // Typing a fourth digit after 123: the caret follows the 4.
  EditValue v = format_id_edit("123", {"1234", 4});
  EXPECT_EQ(v.text, "1 234");
  EXPECT_EQ(v.caret, 5);
  // A digit typed in the middle keeps its distance from the end.
  v = format_id_edit("123 456", {"1293 456", 3});
  EXPECT_EQ(v.text, "1 293 456");
  EXPECT_EQ(v.caret, 4);
  EXPECT_EQ(format_id_edit("1", {"", 0}).text, "");
}

TEST(ValidationRules, ChangeIdAndPasswordRules) {
  auto id_rules = change_id_rules(tr_mark);
  ASSERT_EQ(id_rules.size(), 3u);
  EXPECT_EQ(id_rules[1].name, "<length 6 to 16>");
  auto passes = [](const std::vector<ValidationRule>& rules, const QString& t) {
    std::vector<bool> out;
    for (const auto& r : rules) out.push_back(r.test(t));
    return out;
  };
  EXPECT_EQ(passes(id_rules, "ab12-_"), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(passes(id_rules, "1abcdef"), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(passes(id_rules, "abc"), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(passes(id_rules, "abc.def"), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(passes(id_rules, ""), (std::vector<bool>{false, false, false}));

  auto pw = permanent_password_rules(tr_mark);
  EXPECT_EQ(pw[3].name, "<length>=8>");
  EXPECT_EQ(passes(pw, "Abcdefg1"), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(passes(pw, "abcdefgh"), (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(passes(pw, QString::fromUtf8("ÄBC1")), (std::vector<bool>{true, true, false, false}));
}

TEST(ProductRules, ToastKindLanguageAndSwitch) {
  const std::pair<const char*, ToastKind> kinds[] = {
      {"Copied", ToastKind::Success},      {"copied but FAILED", ToastKind::Error},
      {"连接失败", ToastKind::Error},      {"发生错误", ToastKind::Error},
      {"已复制 done", ToastKind::Success}, {"Update success", ToastKind::Success},
      {"hello", ToastKind::Info},
  };
  for (auto [text, kind] : kinds)
    EXPECT_EQ(vqk_toast_kind_of(QString::fromUtf8(text)), kind) << text;
  EXPECT_FALSE(is_zh("en", "zh_Hans_CN"));
  EXPECT_TRUE(is_zh("", "zh_Hans_CN"));
  EXPECT_TRUE(is_zh("default", "zh_TW"));
  EXPECT_TRUE(is_zh("ZH-TW", "en_US"));
  EXPECT_FALSE(is_zh("", "en_US"));
  EXPECT_TRUE(vqk_ui_enabled(""));
  EXPECT_TRUE(vqk_ui_enabled("N"));
  EXPECT_FALSE(vqk_ui_enabled("Y"));
  for (auto [option, allowed] : std::initializer_list<std::pair<const char*, bool>>{
           {"", true}, {"Y", true}, {"n", true}, {"N ", true}, {"NO", true}, {"N", false}})
    EXPECT_EQ(vqk_feature_allowed(QString::fromUtf8(option)), allowed) << option;
}

TEST(StrengthAndAvatars, StrengthLevelsAndAvatarSources) {
  EXPECT_EQ(strength_bars("", 0), 0);
  EXPECT_EQ(strength_level("", 0), StrengthLevel::None);
  const double weak = password_strength("abc");
  const double strong = password_strength("v8#Lq2!zR0@pW9x&Tm4");
  EXPECT_LT(weak, 0.33);
  EXPECT_GE(strong, 0.67);
  EXPECT_EQ(strength_bars("v8#Lq2!zR0@pW9x&Tm4", strong), 3);
  EXPECT_EQ(strength_level("abc", weak), StrengthLevel::Weak);

  // A 1x1 PNG.
  const QString png =
      "data:image/"
      "png;base64,"
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJg"
      "gg==";
  EXPECT_EQ(avatar_source(png).kind, AvatarSource::Data);
  EXPECT_EQ(avatar_source("data:image/png;base64").kind, AvatarSource::Fallback);
  EXPECT_EQ(avatar_source("data:image/png;base64,@@@@").kind, AvatarSource::Fallback);
  EXPECT_EQ(avatar_source("   ").kind, AvatarSource::Fallback);
  EXPECT_EQ(avatar_source(" https://a.test/x.png ").kind, AvatarSource::Network);
  EXPECT_EQ(avatar_source("http://a.test/x.png").kind, AvatarSource::Fallback);
  QByteArray big(static_cast<qsizetype>(kMaxAvatarBytes) + 16, 'A');
  EXPECT_EQ(avatar_source("data:image/png;base64," + QString::fromLatin1(big.toBase64())).kind,
            AvatarSource::Fallback);
}

TEST(Timers, PeriodicImmediateAndCancel) {
  FakeTimerFactory timers;
  int calls = 0;
  auto t = periodic_immediate(timers, 1000, [&] { ++calls; });
  timers.advance(0);
  EXPECT_EQ(calls, 1);
  timers.advance(2500);
  EXPECT_EQ(calls, 3);
  t->cancel();
  timers.advance(5000);
  EXPECT_EQ(calls, 3);
  // Cancelled before the zero-delay call ran: no call at all.
  auto u = periodic_immediate(timers, 1000, [&] { ++calls; });
  u->cancel();
  timers.advance(3000);
  EXPECT_EQ(calls, 3);
  {
    auto dropped = timers.periodic(10, [&] { ++calls; });
  }
  timers.advance(100);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST(TypeAhead, RepeatsStepAndPausesRestart) {
  FakeTimerFactory clock;
  TimeoutStringBuffer b(clock);
  EXPECT_EQ(b.input("a"), ListSearchAction::search);
  clock.advance(500);
  EXPECT_EQ(b.input("A"), ListSearchAction::next);
  EXPECT_EQ(b.buffer(), "a");
  clock.advance(500);
  EXPECT_EQ(b.input("b"), ListSearchAction::search);
  EXPECT_EQ(b.buffer(), "ab");
  clock.advance(2000);
  EXPECT_EQ(b.input("b"), ListSearchAction::search);
  EXPECT_EQ(b.buffer(), "b");
}

// The user or NTP setting the clock: the pause between keys is what counts, and pending
// timers neither fire early nor wait for the wall clock to come back.
TEST(TypeAhead, WallClockJumpsChangeNoPause) {
  struct Case {
    std::int64_t jump_ms;
    std::int64_t pause_ms;
    ListSearchAction action;
    const char* buffer;
  };
  for (Case c : {Case{-3'600'000, 2000, ListSearchAction::search, "b"},
                 Case{-3'600'000, 100, ListSearchAction::search, "ab"},
                 Case{3'600'000, 100, ListSearchAction::search, "ab"},
                 Case{3'600'000, 2000, ListSearchAction::search, "b"}}) {
    FakeTimerFactory clock;
    TimeoutStringBuffer b(clock);
    b.input("a");
    int fired = 0;
    auto timer = clock.single_shot(1000, [&] { ++fired; });
    clock.jump_wall(c.jump_ms);
    clock.advance(c.pause_ms);
    EXPECT_EQ(fired, c.pause_ms >= 1000 ? 1 : 0) << c.jump_ms << " " << c.pause_ms;
    EXPECT_EQ(b.input("b"), c.action);
    EXPECT_EQ(b.buffer(), c.buffer) << c.jump_ms << " " << c.pause_ms;
  }
}

enum class Kind { A, B };
struct Ev : BaseEvent<Kind, int> {
  Ev(Kind k, int d, std::vector<int>* seen) : BaseEvent(k, d), seen_(seen) {}
  Callback find_callback(Kind k) const override {
    if (k == Kind::B) return {};
    return [this](const int& d) {
      seen_->push_back(d);
      return ready_future();
    };
  }
  std::vector<int>* seen_;
};
struct Loop : BaseEventLoop<Kind, int> {
  using BaseEventLoop::BaseEventLoop;
  int pre = 0, clears = 0;
  QFuture<void> on_pre_consume(const Event&) override {
    ++pre;
    return ready_future();
  }
  QFuture<void> on_events_clear() override {
    ++clears;
    return ready_future();
  }
};

TEST(EventLoop, DrainsOnTheTimerInOrder) {
  FakeTimerFactory timers;
  std::vector<int> seen;
  Loop loop(timers);
  loop.on_ready();
  loop.push(std::make_shared<Ev>(Kind::A, 1, &seen));
  loop.push(std::make_shared<Ev>(Kind::B, 2, &seen));  // no callback: completes at once
  loop.push(std::make_shared<Ev>(Kind::A, 3, &seen));
  timers.advance(99);
  EXPECT_TRUE(seen.empty());
  timers.advance(1);
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
  EXPECT_EQ(loop.pre, 3);
  EXPECT_EQ(loop.clears, 1);
  EXPECT_TRUE(loop.timer_running());
  timers.advance(1000);  // empty ticks do nothing
  EXPECT_EQ(loop.clears, 1);
  loop.close();
  EXPECT_FALSE(loop.timer_running());
}

}  // namespace
}  // namespace ui_core
