// The port-forward page over a recording core: its session and registry entry, the add
// row's rule (refusals toast and keep the fields, the list is read again either way), the
// delete of a local port, and the tab page's one page per peer.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "recording_core.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/widgets.hpp"
#include "ui_forward/port_forward_page.hpp"
#include "ui_forward/port_forward_tab_page.hpp"
#include "ui_models/session.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_forward {
namespace {

using ui_core::testing::process_until;

constexpr const char* kRecord = R"({"info":{},"port_forwards":[[8080,"localhost",80],[2222,"10.0.0.5",22]]})";

struct PageFixture {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  PageFixture() {
    core.answers["mainGetPeerSync:peer"] = ui_abi::Value{std::string(kRecord)};
    t = std::make_unique<ui_core::testing::TestWindow>("port forward", 4, &clock);
    t->w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::portForward, clock));
    // Toasts show only over a window's overlay.
    t->w->root_layer().setAttached(true);
  }
  std::size_t count(const char* op) const { return core.calls_of(op).size(); }
  QStringList toasts() const {
    QStringList out;
    for (QObject* o : t->w->toasts().entries()) out << o->property("text").toString();
    return out;
  }
  bool settle(const std::function<bool()>& done) {
    return process_until(done, std::chrono::seconds(5));
  }
};

std::int64_t int_arg(const ui_core::testing::RecordingCore::Seen& s, std::size_t i) {
  const auto* v = i < s.args.size() ? std::get_if<std::int64_t>(&s.args[i]) : nullptr;
  return v ? *v : -1;
}

TEST(PortForwardPage, ItsSessionIsRegisteredAsPfAndItsRulesAreTheStoredOnes) {
  PageFixture s;
  auto page = std::make_unique<PortForwardPage>(*s.t->w, QJsonObject{{"id", "peer"}, {"password", "pw"}}, false);
  ASSERT_EQ(s.count("sessionAddSync"), 1u);
  const auto add = s.core.calls_of("sessionAddSync").front();
  EXPECT_EQ(add.text(1), "peer");
  auto found = s.t->w->registry().find<ui_models::FFI>("pf_peer");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->get(), &page->ffi());
  EXPECT_EQ(page->rules(), (std::vector<PortForwardRule>{{8080, "localhost", 80}, {2222, "10.0.0.5", 22}}));
  EXPECT_TRUE(page->listening());

  // An unreadable record keeps what is listed.
  s.core.answers["mainGetPeerSync:peer"] = ui_abi::Value{std::string(R"({"port_forwards":7})")};
  page->refresh();
  EXPECT_EQ(page->rules().size(), 2u);

  page->close();
  EXPECT_FALSE(s.t->w->registry().find<ui_models::FFI>("pf_peer").has_value());
  EXPECT_TRUE(s.settle([&] { return s.count("sessionClose") == 1; }));
  // Closed: the actions do nothing.
  page->setLocalPort("9000");
  page->setRemotePort("90");
  page->add();
  page->remove(8080);
  EXPECT_EQ(s.count("sessionAddPortForward") + s.count("sessionRemovePortForward"), 0u);

  // An RDP page reads no rules and says it listens.
  auto rdp = std::make_unique<PortForwardPage>(*s.t->w, QJsonObject{{"id", "desk"}}, true);
  EXPECT_TRUE(rdp->rules().empty());
  EXPECT_TRUE(rdp->listening());
  EXPECT_TRUE(s.t->w->registry().find<ui_models::FFI>("pf_desk").has_value());
  rdp->newRdp();
  EXPECT_TRUE(s.settle([&] { return s.count("sessionNewRdp") == 1; }));
}

TEST(PortForwardPage, AnAddedRuleClearsTheFieldsAndARefusedOneToastsKeepsThemAndReadsTheListAgain) {
  PageFixture s;
  s.core.answers["mainGetPeerSync:peer"] = ui_abi::Value{std::string(R"({"port_forwards":[]})")};
  auto page = std::make_unique<PortForwardPage>(*s.t->w, QJsonObject{{"id", "peer"}}, false);
  EXPECT_FALSE(page->listening());

  // Nothing is sent for a blank host or a missing port.
  page->setLocalPort("8080");
  page->setRemoteHost("   ");
  page->setRemotePort("80");
  page->add();
  page->setRemoteHost("");
  page->setRemotePort("");
  page->add();
  EXPECT_EQ(s.count("sessionAddPortForward"), 0u);

  // Refused (the core's bind failed): a toast with the core's words, the fields stay and
  // the list shows what the core kept, nothing.
  s.core.failures["sessionAddPortForward#1"] = "port 8080: Address already in use";
  page->setRemoteHost(" db.lan ");
  page->setRemotePort("5432");
  const std::size_t reads = s.count("mainGetPeerSync");
  page->add();
  ASSERT_TRUE(s.settle([&] { return !s.toasts().isEmpty(); }));
  EXPECT_EQ(s.toasts(), QStringList{"test: port 8080: Address already in use"});
  EXPECT_EQ(page->localPort(), "8080");
  EXPECT_EQ(page->remoteHost(), " db.lan ");
  EXPECT_EQ(page->remotePort(), "5432");
  EXPECT_EQ(s.count("mainGetPeerSync"), reads + 1);
  EXPECT_TRUE(page->rules().empty());
  ASSERT_EQ(s.count("sessionAddPortForward"), 1u);
  const auto sent = s.core.calls_of("sessionAddPortForward").front();
  EXPECT_EQ(int_arg(sent, 1), 8080);
  EXPECT_EQ(sent.text(2), "db.lan");
  EXPECT_EQ(int_arg(sent, 3), 5432);

  // Taken: the fields clear and the list is the stored one.
  s.core.answers["mainGetPeerSync:peer"] = ui_abi::Value{std::string(R"({"port_forwards":[[8080,"db.lan",5432]]})")};
  page->add();
  ASSERT_TRUE(s.settle([&] { return !page->rules().empty(); }));
  EXPECT_EQ(page->rules(), (std::vector<PortForwardRule>{{8080, "db.lan", 5432}}));
  EXPECT_EQ(page->localPort(), "");
  EXPECT_EQ(page->remoteHost(), "");
  EXPECT_EQ(page->remotePort(), "");
  EXPECT_TRUE(page->listening());
}

TEST(PortForwardPage, DeleteSendsOnlyTheLocalPortThenReadsTheListAgain) {
  PageFixture s;
  auto page = std::make_unique<PortForwardPage>(*s.t->w, QJsonObject{{"id", "peer"}}, false);
  page->setLocalPort("7000");
  s.core.answers["mainGetPeerSync:peer"] = ui_abi::Value{std::string(R"({"port_forwards":[[2222,"10.0.0.5",22]]})")};
  page->remove(8080);
  ASSERT_TRUE(s.settle([&] { return page->rules().size() == 1; }));
  const auto removed = s.core.calls_of("sessionRemovePortForward");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed.front().args.size(), 2u) << "the session and the local port";
  EXPECT_EQ(int_arg(removed.front(), 1), 8080);
  EXPECT_EQ(page->localPort(), "7000") << "a delete leaves the add row alone";

  // A refused delete toasts and still reads the list.
  s.core.failures["sessionRemovePortForward"] = "no such rule";
  const std::size_t reads = s.count("mainGetPeerSync");
  page->remove(2222);
  ASSERT_TRUE(s.settle([&] { return !s.toasts().isEmpty(); }));
  EXPECT_EQ(s.toasts(), QStringList{"test: no such rule"});
  EXPECT_EQ(s.count("mainGetPeerSync"), reads + 1);
}

TEST(PortForwardTabPage, OnePagePerPeerAndAGoneTabEndsItsSession) {
  PageFixture s;
  s.core.answers["mainGetPeerSync:other"] = ui_abi::Value{std::string(R"({"port_forwards":[]})")};
  PortForwardTabPage tabs(*s.t->w);
  ui_core::DesktopTabController& bar = *s.t->w->tabs();
  // As the window adds them: the page, then its tab.
  auto add = [&](const char* peer, bool rdp) {
    PortForwardPage* made = tabs.makePage(QJsonObject{{"id", peer}}, rdp);
    if (made) {
      ui_core::TabInfo tab;
      tab.key = tab.label = peer;
      bar.add(tab);
    }
    return made;
  };
  ASSERT_NE(add("peer", false), nullptr);
  EXPECT_EQ(add("peer", true), nullptr);
  EXPECT_EQ(add("", false), nullptr);
  ASSERT_NE(add("other", true), nullptr);
  EXPECT_TRUE(tabs.page("other")->rdp());
  EXPECT_EQ(s.count("sessionAddSync"), 2u);
  bar.closeBy(QStringLiteral("peer"));
  EXPECT_EQ(tabs.page("peer"), nullptr);
  EXPECT_NE(tabs.page("other"), nullptr);
  EXPECT_FALSE(s.t->w->registry().find<ui_models::FFI>("pf_peer").has_value());
  EXPECT_TRUE(s.settle([&] { return s.count("sessionClose") == 1; }));
}

}  // namespace
}  // namespace ui_forward
