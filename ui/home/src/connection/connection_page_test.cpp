// The connection page's rules: the candidates and their list, the relay toggle and its
// refusal of addresses, the kind menu, the last remote ID, and what it leaves in the
// window's registry.
#include <gtest/gtest.h>
#include <QPromise>

#include "recording_core.hpp"
#include "ui_core/window_context.hpp"
#include "ui_home/connection_page.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_core::Peer;
using ui_core::testing::process_until;

// A loader whose list and flags the test sets; it counts what the page asks of it.
struct FakeLoader : ui_core::AllPeersLoader {
  std::vector<Peer> list;
  bool loading = false, loaded = false;
  std::function<void()> redraw;
  int loads = 0, clears = 0;
  std::vector<std::vector<Peer>> queried;
  const std::vector<Peer>& peers() const override { return list; }
  bool isLoading() const override { return loading; }
  bool isLoaded() const override { return loaded; }
  void init(std::function<void()> r) override { redraw = std::move(r); }
  void getAllPeers() override {
    ++loads;
    loading = true;
  }
  void queryOnlines(const std::vector<Peer>& shown) override { queried.push_back(shown); }
  void clear() override { ++clears; }
};

Peer peer(const char* id, const char* alias = "", const char* host = "") {
  Peer p;
  p.id = id;
  p.alias = alias;
  p.hostname = host;
  return p;
}

struct ConnectionPageTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  FakeLoader* loader = nullptr;
  std::unique_ptr<ConnectionPage> page;
  std::vector<ui_core::ConnectArgs> connects;
  void open(std::vector<Peer> peers = {}, bool loaded = true) {
    t = std::make_unique<ui_core::testing::TestWindow>();
    auto l = std::make_unique<FakeLoader>();
    l->list = std::move(peers);
    l->loaded = loaded;
    loader = l.get();
    page = std::make_unique<ConnectionPage>(
        *t->w,
        [this](const ui_core::ConnectArgs& r) {
          connects.push_back(r);
          return QtFuture::makeReadyFuture();
        },
        std::move(l));
  }
  void type(const QString& text) { page->edited(text, static_cast<int>(text.size())); }
  QStringList shown_ids() const {
    QStringList out;
    auto* m = static_cast<PeerCandidates*>(page->candidates());
    for (int i = 0; i < m->rowCount(); ++i) out << m->data(m->index(i), PeerCandidates::IdRole).toString();
    return out;
  }
  void TearDown() override {
    page.reset();
    t.reset();
  }
};

TEST(CandidateList, HeightByCount) {
  const std::pair<int, double> cases[] = {{0, 0}, {1, 52}, {2, 100}, {3, 146}, {4, 193}, {5, 200}, {7, 200}};
  for (auto [n, h] : cases) EXPECT_EQ(candidateListMaxHeight(n), h) << n;
}

TEST(AddressRule, DottedFormsAndColonsAreAddressesNamesAndIdsAreNot) {
  const std::pair<const char*, bool> cases[] = {
      {"192.168.1.20", true}, {"192.168.1.20:21118", true}, {"999.1.1.1", true},  // octets unchecked
      {"host:443", true},     {"fe80::1", true},            {"office-pc", false},
      {"123456789", false},   {"1.2.3", false},             {"1.2.3.4.5", false},
      {"", false},
  };
  for (auto [text, want] : cases) EXPECT_EQ(looksLikeAddress(text), want) << text;
}

TEST_F(ConnectionPageTest, TypedTextFiltersTheMergedPeersAndAsksForTheirOnlineState) {
  open({peer("123456789"), peer("555000111", "Office PC"), peer("777", "", "office pc-2")});
  type("123 456 789");
  EXPECT_EQ(shown_ids(), QStringList{"123456789"});
  EXPECT_EQ(page->candidateListHeight(), 52);
  type("Office PC");
  EXPECT_EQ(shown_ids(), (QStringList{"555000111", "777"}));
  EXPECT_EQ(page->candidateListHeight(), 100);
  ASSERT_EQ(loader->queried.size(), 2u);
  EXPECT_EQ(loader->queried.back().size(), 2u);
  type("");
  EXPECT_FALSE(page->candidatesOpen());
  EXPECT_EQ(loader->queried.size(), 2u);  // nothing to ask for
  // The field regroups the ID as it is typed.
  type("123456789");
  EXPECT_EQ(page->idController()->property("text").toString(), "123 456 789");
}

TEST_F(ConnectionPageTest, BeforeThePeersLoadTheListShowsOneSpinnerRowUntilTheNextKeystroke) {
  open({}, /*loaded=*/false);
  page->setFieldFocused(true);
  page->setFieldFocused(false);
  page->setFieldFocused(true);
  EXPECT_EQ(loader->loads, 1);  // not asked again while it loads
  type("1");
  EXPECT_TRUE(page->candidatesOpen());
  EXPECT_TRUE(page->candidatesLoading());
  loader->list = {peer("123"), peer("456")};
  loader->loading = false;
  loader->loaded = true;
  loader->redraw();
  EXPECT_TRUE(page->candidatesLoading());  // the shown list stays until the text changes
  type("12");
  EXPECT_FALSE(page->candidatesLoading());
  EXPECT_EQ(shown_ids(), QStringList{"123"});
  // An online mark that arrives later shows on the rows already shown.
  loader->list[0].online = true;
  loader->redraw();
  auto* m = static_cast<PeerCandidates*>(page->candidates());
  EXPECT_TRUE(m->data(m->index(0), PeerCandidates::OnlineRole).toBool());
  // A tap on the spinner row does nothing; on a peer it fills the field.
  page->selectCandidate(5);
  page->selectCandidate(0);
  EXPECT_EQ(page->idController()->property("id").toString(), "123");
}

TEST_F(ConnectionPageTest, ARelayedSessionRefusesAddressesAndADirectOneTakesThem) {
  open();
  ASSERT_TRUE(t->show());
  page->setForceRelay(true);
  for (const char* address : {"192.168.1.20", "192.168.1.20:21118", "host:443", "fe80::1"}) {
    type(address);
    page->onConnect();
  }
  EXPECT_TRUE(connects.empty());
  auto* toasts = qobject_cast<ui_core::Toasts*>(&t->w->toasts());
  ASSERT_FALSE(toasts->entries().empty());
  EXPECT_EQ(toasts->entries().back()->property("text").toString(), QStringLiteral("relay-needs-id-tip"));
  for (const char* id : {"office-pc", "123456789"}) {
    type(id);
    page->onConnect();
  }
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_EQ(connects[0].id, "office-pc");
  EXPECT_EQ(connects[1].id, "123456789");
  EXPECT_TRUE(connects[1].forceRelay);
  page->setForceRelay(false);
  type("192.168.1.20");
  page->onConnect();
  ASSERT_EQ(connects.size(), 3u);
  EXPECT_EQ(connects[2].id, "192.168.1.20");
  EXPECT_FALSE(connects[2].forceRelay);
  const auto stored = core.calls_of("mainSetLocalOption");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].text(0), "vqk-force-relay");
  EXPECT_EQ(stored[0].text(1), "Y");
  EXPECT_EQ(stored[1].text(1), "");
}

TEST_F(ConnectionPageTest, TheToggleStartsFromTheStoredOptionAndOutgoingOnlyHidesTheStatusLine) {
  core.answers["mainGetLocalOption:vqk-force-relay"] = ui_abi::Value{std::string("Y")};
  core.answers["isOutgoingOnly"] = ui_abi::Value{true};
  open();
  EXPECT_TRUE(page->forceRelay());
  EXPECT_FALSE(page->showOnlineStatus());
}

TEST_F(ConnectionPageTest, TheKindMenuStartsItsKindAndClosesWithOrWithoutAChoice) {
  open();
  type("123 456 789");
  const struct {
    int kind;
    bool ui_core::ConnectArgs::*flag;
  } kinds[] = {{ConnectionPage::FileTransfer, &ui_core::ConnectArgs::isFileTransfer},
               {ConnectionPage::ViewCamera, &ui_core::ConnectArgs::isViewCamera},
               {ConnectionPage::Terminal, &ui_core::ConnectArgs::isTerminal},
               {ConnectionPage::TcpTunneling, &ui_core::ConnectArgs::isTcpTunneling}};
  for (const auto& k : kinds) {
    page->openMenu();
    EXPECT_TRUE(page->menuOpen());
    page->closeMenu(k.kind);
    EXPECT_FALSE(page->menuOpen());
    ASSERT_FALSE(connects.empty());
    const ui_core::ConnectArgs& r = connects.back();
    EXPECT_EQ(r.id, "123456789");
    EXPECT_TRUE(r.*k.flag) << k.kind;
    EXPECT_EQ(int(r.isFileTransfer) + r.isViewCamera + r.isTerminal + r.isTcpTunneling, 1);
  }
  page->openMenu();
  page->closeMenu();
  EXPECT_FALSE(page->menuOpen());
  EXPECT_EQ(connects.size(), 4u);
  EXPECT_EQ(page->kindEntries().at(2).toString(), "Terminal (beta)");
}

TEST_F(ConnectionPageTest, AnEmptyFieldShowsTheLastRemoteIdAndAFilledOneIsLeftAlone) {
  core.answers["mainGetLastRemoteId"] = ui_abi::Value{std::string("123456789")};
  open();
  page->afterFirstFrame();
  ASSERT_TRUE(process_until([&] { return !page->idController()->property("text").toString().isEmpty(); }));
  EXPECT_EQ(page->idController()->property("text").toString(), "123 456 789");
  page.reset();
  open();
  type("555");
  core.seen.clear();
  page->afterFirstFrame();
  EXPECT_TRUE(core.calls_of("mainGetLastRemoteId").empty());
  EXPECT_EQ(page->idController()->property("text").toString(), "555");
}

TEST_F(ConnectionPageTest, TheFieldsControllerIsInTheRegistryWhileThePageLives) {
  open();
  auto found = t->w->registry().find<ui_core::IDTextEditingController>(QString());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->get(), page->idController());
  page->windowClosing();
  EXPECT_EQ(core.calls_of("mainOnMainWindowClose").size(), 1u);
  page.reset();
  EXPECT_FALSE(t->w->registry().is_registered<ui_core::IDTextEditingController>(QString()));
}

}  // namespace
}  // namespace ui_home
