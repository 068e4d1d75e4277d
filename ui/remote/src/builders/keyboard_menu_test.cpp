// The keyboard menu's rows for each kind of peer (a table), the input sources the core
// lists, and what the entries send: keyboard modes, view mode and one's own cursor, an
// input source and an Android key, against a core that keeps the session toggles.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>

#include <set>

#include "jvq_common/base/log.hpp"
#include "toolbar/toolbar_testing.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/keyboard_menu.hpp"
#include "ui_remote/toolbar_toggles.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

// Answers which keyboard modes the session supports, the mode it has and version numbers.
struct KeyboardCore : testing::ToolbarCore {
  std::set<std::string> supported{"legacy", "map", "translate"};
  std::optional<std::string> mode;
  std::expected<ui_abi::Value, std::string> on_sync(core_abi::Call call) override {
    const std::string op(call.spec().method);
    if (op == "sessionIsKeyboardModeSupported") {
      seen.push_back({call.window, op, call.args});
      return ui_abi::Value{supported.count(seen.back().text(1)) > 0};
    }
    if (op == "versionToNumber") {
      seen.push_back({call.window, op, call.args});
      const QStringList parts = QString::fromStdString(seen.back().text(0)).split(QLatin1Char('.'));
      std::int64_t n = 0;
      for (int i = 0; i < 3; ++i) n = n * 1000 + (i < parts.size() ? parts[i].toLongLong() : 0);
      return ui_abi::Value{n};
    }
    return ToolbarCore::on_sync(std::move(call));
  }
  void on_async(std::int64_t port, core_abi::Call call) override {
    if (std::string(call.spec().method) == "sessionGetKeyboardMode") {
      seen.push_back({call.window, "sessionGetKeyboardMode", call.args});
      core_abi::post_ok(port, mode ? ui_abi::Value{*mode} : ui_abi::Value{});
      return;
    }
    if (std::string(call.spec().method) == "sessionSetKeyboardMode") {
      seen.push_back({call.window, "sessionSetKeyboardMode", call.args});
      mode = seen.back().text(1);
      core_abi::post_ok(port, ui_abi::Value{});
      return;
    }
    ToolbarCore::on_async(port, std::move(call));
  }
};

struct KeyboardPeer {
  const char* platform;
  const char* version;
  bool wayland = false;
};

struct KeyboardBench {
  KeyboardCore core;
  ui_core::testing::TestWindow t{QStringLiteral("remote"), 7};
  std::shared_ptr<ui_models::FFI> ffi = std::make_shared<ui_models::FFI>(*t.w, QUuid::createUuid());

  void peer(const KeyboardPeer& p) {
    ffi->id = QStringLiteral("peer");
    // Where the entries find the session when used.
    t.w->registry().put(ffi, ui_models::FFI::tag(ffi->connType, ffi->id));
    auto& pi = ffi->ffiModel()->pi;
    pi.isSet = true;
    pi.platform = QString::fromLatin1(p.platform);
    pi.version = QString::fromLatin1(p.version);
    pi.platformAdditions = QJsonObject{{QStringLiteral("is_wayland"), p.wayland}};
  }
  bool settle(const std::function<bool()>& done) { return process_until(done, std::chrono::seconds(5)); }
};

// A row as text: "-" a divider, "(*)"/"( )" a radio entry, "[x]"/"[ ]" a check entry, and
// " off" after an entry without an action.
std::string rowText(const KeyboardMenuRow& row) {
  std::string out;
  bool enabled = true;
  if (const auto* t = std::get_if<TTextMenu>(&row)) {
    if (t->isDivider) return "-";
    out = t->label.toStdString();
    enabled = t->enabled();
  } else if (const auto* c = std::get_if<TToggleMenu>(&row)) {
    out = std::string(c->value.value_or(false) ? "[x] " : "[ ] ") + c->label.toStdString();
    enabled = c->enabled();
  } else {
    const auto& r = std::get<TRadioMenu<QString>>(row);
    out = std::string(r.selected() ? "(*) " : "( ) ") + r.label.toStdString();
    enabled = r.enabled();
  }
  return enabled ? out : out + " off";
}

std::vector<std::string> rowTexts(const KeyboardMenuRows& rows) {
  std::vector<std::string> out;
  for (const KeyboardMenuRow& r : rows) out.push_back(rowText(r));
  return out;
}

TEST(KeyboardMenuRows, ByPeerPermissionViewOnlyAndInputSource) {
  const std::vector<std::string> mobile{"-", "Back", "Home", "Apps", "Volume up", "Volume down", "Power"};
  struct Case {
    const char* name;
    KeyboardPeer peer;
    std::set<std::string> supported = {"legacy", "map", "translate"};
    std::optional<std::string> mode = std::nullopt;
    bool viewOnly = false, keyboard = true, failedRead = false;
    const char* inputSource = "Input source 1";
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Windows, every mode, mode absent counts as legacy", {"Windows", "1.3.0"}, {"legacy", "map", "translate"}, {},
       false, true, false, "Input source 1",
       {"(*) Legacy mode", "( ) Map mode", "( ) Translate mode beta", "-", "[ ] View Mode", "[ ] Show my cursor", "-",
        "Trackpad speed off"}},
      {"Linux Wayland: map only", {"Linux", "1.3.0", true}, {"legacy", "map", "translate"}, "map", false, true, false,
       "Input source 1", {"(*) Map mode", "-", "[ ] View Mode", "[ ] Show my cursor", "-", "Trackpad speed off"}},
      {"UI's own source with map and legacy: map only", {"Mac OS", "1.3.0"}, {"legacy", "map"}, "legacy", false, true,
       false, "Input source 2", {"( ) Map mode", "-", "[ ] View Mode", "[ ] Show my cursor", "-", "Trackpad speed off"}},
      {"UI's own source with legacy only", {"Mac OS", "1.3.0"}, {"legacy"}, "legacy", false, true, false,
       "Input source 2", {"(*) Legacy mode", "-", "[ ] View Mode", "[ ] Show my cursor", "-", "Trackpad speed off"}},
      {"a failed mode read shows no modes", {"Windows", "1.3.0"}, {"legacy"}, {}, false, true, true, "Input source 1",
       {"-", "[ ] View Mode", "[ ] Show my cursor", "-", "Trackpad speed off"}},
      {"view-only: modes disabled, view mode not", {"Windows", "1.3.0"}, {"legacy", "map"}, "map", true, true, false,
       "Input source 1",
       {"( ) Legacy mode off", "(*) Map mode off", "-", "[x] View Mode", "[ ] Show my cursor", "-",
        "Trackpad speed off"}},
      {"older than 1.2.0: view mode disabled", {"Windows", "1.1.9"}, {"legacy"}, "legacy", false, true, false,
       "Input source 1", {"(*) Legacy mode", "-", "[ ] View Mode off", "[ ] Show my cursor", "-", "Trackpad speed off"}},
      {"Android 1.2.6: no cursor, no keys", {"Android", "1.2.6"}, {"legacy"}, "legacy", false, true, false,
       "Input source 1", {"(*) Legacy mode", "-", "[ ] View Mode", "-", "Trackpad speed off"}},
      {"iOS: no cursor", {"iOS", "1.3.0"}, {}, {}, false, true, false, "Input source 1",
       {"-", "[ ] View Mode", "-", "Trackpad speed off"}},
      {"no keyboard permission: nothing", {"Windows", "1.3.0"}, {"legacy"}, {}, false, false, false, "Input source 1",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardBench b;
    b.peer(c.peer);
    b.core.supported = c.supported;
    b.core.answers["mainGetInputSource"] = ui_abi::Value{std::string(c.inputSource)};
    b.t.w->getInputSource(true);
    b.ffi->ffiModel()->viewOnly = c.viewOnly;
    if (!c.keyboard) b.ffi->ffiModel()->permissions[QStringLiteral("keyboard")] = false;
    auto reads = bridgeReadsOf(*b.ffi);
    const SessionSnapshot s = snapshotOf(*b.ffi);
    KeyboardMenuActions a{ToolbarActionContext::of(*b.ffi), {}};
    KeyboardModeRead read;
    read.failed = c.failedRead;
    if (c.mode) read.mode = QString::fromStdString(*c.mode);
    EXPECT_EQ(rowTexts(keyboardMenu(s, *reads, a, read, {})), c.want);
  }
  // An Android peer of 1.2.7 has its keys after a divider; toggles come with one of theirs.
  KeyboardBench b;
  b.peer({"Android", "1.2.7"});
  b.core.supported = {};
  auto reads = bridgeReadsOf(*b.ffi);
  const SessionSnapshot s = snapshotOf(*b.ffi);
  KeyboardMenuActions a{ToolbarActionContext::of(*b.ffi), [] {}};
  ToggleMenus toggles{{QStringLiteral("Swap control-command key"), true, [](bool) {}}};
  std::vector<std::string> want{"-", "[ ] View Mode", "-", "[x] Swap control-command key", "-", "Trackpad speed"};
  want.insert(want.end(), mobile.begin(), mobile.end());
  EXPECT_EQ(rowTexts(keyboardMenu(s, *reads, a, std::nullopt, toggles)), want);
}

TEST(KeyboardMenuRows, TheSessionsKeyboardTogglesSitBetweenDividers) {
  struct Case {
    const char* name;
    const char* platform;
    bool viewOnly, relativeSupported, relativeOn;
    const char* wheel;
    std::vector<std::string> toggles;
  };
  const Case cases[] = {
      {"Windows, relative mouse, reverse wheel", "Windows", false, true, true, "Y",
       {"[ ] Swap control-command key", "[x] Relative mouse mode", "[x] Reverse mouse wheel",
        "[ ] swap-left-right-mouse"}},
      {"Mac OS: no key swap, no relative mouse without support", "Mac OS", false, false, false, "N",
       {"[ ] Reverse mouse wheel", "[ ] swap-left-right-mouse"}},
      {"view-only: no relative mouse, the rest disabled", "Linux", true, true, false, "Y",
       {"[ ] Swap control-command key off", "[x] Reverse mouse wheel off", "[ ] swap-left-right-mouse off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardBench b;
    b.peer({c.platform, "1.3.0"});
    b.core.supported = {};
    b.core.answers["sessionGetReverseMouseWheelSync"] = ui_abi::Value{std::string(c.wheel)};
    b.ffi->ffiModel()->viewOnly = c.viewOnly;
    auto reads = bridgeReadsOf(*b.ffi);
    SessionSnapshot s = snapshotOf(*b.ffi);
    s.relativeMouseSupported = c.relativeSupported;
    s.relativeMouseMode = c.relativeOn;
    KeyboardMenuActions a{ToolbarActionContext::of(*b.ffi), {}};
    const ToggleMenus toggles = toolbarKeyboardToggles(s, *reads, ToolbarActionContext::of(*b.ffi));
    std::vector<std::string> want{"-", std::string(c.viewOnly ? "[x] View Mode" : "[ ] View Mode"), "[ ] Show my cursor",
                                  "-"};
    want.insert(want.end(), c.toggles.begin(), c.toggles.end());
    want.insert(want.end(), {"-", "Trackpad speed off"});
    EXPECT_EQ(rowTexts(keyboardMenu(s, *reads, a, std::nullopt, toggles)), want);
  }
}

TEST(KeyboardMenuRows, InputSourcesNeedTwoItemsOfTwoTexts) {
  struct Case {
    const char* text;
    std::vector<std::pair<QString, QString>> want;
    bool complaint;
  } cases[] = {
      {"", {}, false},
      {R"([["Input source 1","Input source 1"],["Input source 2","Input source 2"]])",
       {{"Input source 1", "Input source 1"}, {"Input source 2", "Input source 2"}},
       false},
      {R"([["a","A"],["b"],["c",3],"d",["e","E","x"],["f","F"]])", {{"a", "A"}, {"f", "F"}}, false},
      {R"({"a":"A"})", {}, true},
      {"[[", {}, true},
  };
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  auto before = jvq_common::log::current_sink();
  jvq_common::log::install_sink(sink, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sink->clear();
    EXPECT_EQ(parseInputSources(QString::fromUtf8(c.text)), c.want);
    EXPECT_EQ(sink->contains("Failed to decode "), c.complaint);
  }
  if (before) jvq_common::log::install_sink(before, true);

  // Two sources show after a divider, the current one chosen; one source shows none.
  KeyboardBench b;
  b.peer({"Windows", "1.3.0"});
  b.core.answers["mainGetInputSource"] = ui_abi::Value{std::string("b")};
  b.t.w->getInputSource(true);
  auto reads = bridgeReadsOf(*b.ffi);
  const SessionSnapshot s = snapshotOf(*b.ffi);
  KeyboardMenuActions a{ToolbarActionContext::of(*b.ffi), {}};
  b.core.answers["mainSupportedInputSource"] = ui_abi::Value{std::string(R"([["a","A"],["b","B"]])")};
  auto rows = rowTexts(keyboardMenu(s, *reads, a, KeyboardModeRead{{QStringLiteral("map")}, false}, {}));
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 7),
            (std::vector<std::string>{"( ) Legacy mode", "(*) Map mode", "( ) Translate mode beta", "-", "( ) A",
                                      "(*) B", "-"}));
  b.core.answers["mainSupportedInputSource"] = ui_abi::Value{std::string(R"([["a","A"],["b"]])")};
  rows = rowTexts(keyboardMenu(s, *reads, a, KeyboardModeRead{{QStringLiteral("map")}, false}, {}));
  EXPECT_EQ(rows[3], "-");
  EXPECT_EQ(rows[4], "[ ] View Mode");
}

template <class T>
const T& findEntry(const KeyboardMenuRows& rows, const QString& label) {
  for (const KeyboardMenuRow& r : rows)
    if (const auto* e = std::get_if<T>(&r); e && e->label == label) return *e;
  throw std::runtime_error("no entry " + label.toStdString());
}

TEST(KeyboardMenuActionsSent, ModeViewModeCursorSourceAndKey) {
  KeyboardBench b;
  b.peer({"Windows", "1.3.0"});
  ToolbarMenuScope scope;
  KeyboardMenu menu(*b.t.w, *b.ffi, scope, ToolbarPointer({}), {});
  EXPECT_TRUE(menu.visible());
  b.core.mode = "legacy";
  menu.readMode();
  ASSERT_TRUE(b.settle([&] { return rowTexts(menu.rows()).front() == "(*) Legacy mode"; }));

  // A mode: set, then read back into the input model.
  findEntry<TRadioMenu<QString>>(menu.rows(), QStringLiteral("Map mode")).onChanged(QStringLiteral("map"));
  ASSERT_TRUE(b.settle([&] { return b.ffi->inputModel()->keyboardMode == QLatin1String("map"); }));
  ASSERT_EQ(b.core.calls_of("sessionSetKeyboardMode").size(), 1u);
  EXPECT_EQ(b.core.calls_of("sessionSetKeyboardMode")[0].text(1), "map");

  // Showing one's cursor also turns view mode on; turning it off leaves view mode.
  findEntry<TToggleMenu>(menu.rows(), QStringLiteral("Show my cursor")).onChanged(true);
  ASSERT_TRUE(b.settle([&] { return b.ffi->ffiModel()->viewOnly; }));
  EXPECT_TRUE(b.ffi->ffiModel()->showMyCursor);
  EXPECT_TRUE(b.core.toggles["view-only"]);
  EXPECT_EQ(rowTexts(menu.rows())[4], "[x] View Mode");
  findEntry<TToggleMenu>(menu.rows(), QStringLiteral("Show my cursor")).onChanged(false);
  ASSERT_TRUE(b.settle([&] { return !b.ffi->ffiModel()->showMyCursor; }));
  EXPECT_TRUE(b.ffi->ffiModel()->viewOnly);
  EXPECT_EQ(b.core.count("sessionToggleOption", "view-only"), 1);

  // View mode off: the toggle flips and both flags are read back.
  findEntry<TToggleMenu>(menu.rows(), QStringLiteral("View Mode")).onChanged(false);
  ASSERT_TRUE(b.settle([&] { return !b.ffi->ffiModel()->viewOnly; }));
  EXPECT_EQ(b.core.count("sessionToggleOption", "view-only"), 2);
  EXPECT_GE(b.core.count("sessionGetToggleOption", "show-my-cursor"), 3);

  // An input source: switched, then the mode checked against it.
  b.core.answers["mainSupportedInputSource"] = ui_abi::Value{std::string(R"([["a","A"],["b","B"]])")};
  const std::size_t checks = b.core.calls_of("sessionGetKeyboardMode").size();
  findEntry<TRadioMenu<QString>>(menu.rows(), QStringLiteral("B")).onChanged(QStringLiteral("b"));
  ASSERT_TRUE(b.settle([&] { return b.core.calls_of("sessionGetKeyboardMode").size() >= checks + 2; }));
  ASSERT_EQ(b.core.calls_of("mainSetInputSource").size(), 1u);
  EXPECT_EQ(b.core.calls_of("mainSetInputSource")[0].text(1), "b");

  // The keyboard permission withdrawn hides the item.
  b.ffi->ffiModel()->permissions[QStringLiteral("keyboard")] = false;
  emit b.ffi->ffiModel()->changed();
  EXPECT_FALSE(menu.visible());
  EXPECT_TRUE(menu.rows().empty());
}

TEST(KeyboardMenuActionsSent, ANewInputSourceMovesTheSessionToAModeItSupports) {
  struct Case {
    const char* name;
    const char* source;
    std::set<std::string> supported;
    std::optional<std::string> current;
    std::optional<std::string> set;
  };
  const Case cases[] = {
      {"the UI's own source: map first", "Input source 2", {"legacy", "map", "translate"}, "translate", "map"},
      {"the UI's own source without map: legacy", "Input source 2", {"legacy", "translate"}, "translate", "legacy"},
      {"the UI's own source, neither: nothing", "Input source 2", {"translate"}, "translate", std::nullopt},
      {"another source keeps a supported mode", "Input source 1", {"legacy", "map", "translate"}, "translate",
       std::nullopt},
      {"another source leaves an unsupported one for map", "Input source 1", {"map", "legacy"}, "translate", "map"},
      {"then translate", "Input source 1", {"translate", "legacy"}, "map", "translate"},
      {"no mode read: the first supported", "Input source 1", {"legacy"}, std::nullopt, "legacy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardBench b;
    b.peer({"Windows", "1.3.0"});
    b.core.supported = c.supported;
    b.core.mode = c.current;
    b.core.answers["mainGetInputSource"] = ui_abi::Value{std::string(c.source)};
    b.t.w->getInputSource(true);
    QFuture<void> done = b.ffi->ffiModel()->checkDesktopKeyboardMode();
    ASSERT_TRUE(b.settle([&] { return done.isFinished(); }));
    QCoreApplication::processEvents();
    const auto sets = b.core.calls_of("sessionSetKeyboardMode");
    if (!c.set) {
      EXPECT_TRUE(sets.empty());
      continue;
    }
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].text(1), *c.set);
  }
}

TEST(KeyboardMenuActionsSent, AndroidKeysReachTheSession) {
  KeyboardBench b;
  b.peer({"Android", "1.3.8"});
  ToolbarMenuScope scope;
  KeyboardMenu menu(*b.t.w, *b.ffi, scope, ToolbarPointer({}), {});
  const std::size_t before = b.core.seen.size();
  findEntry<TTextMenu>(menu.rows(), QStringLiteral("Power")).action();
  ASSERT_TRUE(b.settle([&] { return b.core.seen.size() > before; }));
  bool sent = false;
  for (std::size_t i = before; i < b.core.seen.size(); ++i) sent |= b.core.seen[i].op.rfind("session", 0) == 0;
  EXPECT_TRUE(sent);
}

}  // namespace
}  // namespace ui_remote
