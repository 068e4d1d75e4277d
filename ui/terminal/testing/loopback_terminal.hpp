#pragma once
// A terminal tab against the stand-in core's loopback peer, whose terminals are shells on
// real pseudo-terminals (offscreen), in a HOME of its own; with `show_view`, drawn by a
// terminal view in the test window, wired as the terminal window wires its tabs' views.
#include <QQuickWindow>
#include <QTimer>

#include <memory>
#include <string>

#include "core_standin/standin.hpp"
#include "model_fixture.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core/tabs.hpp"
#include "ui_terminal/terminal_page.hpp"
#include "ui_terminal/terminal_view.hpp"

namespace ui_terminal::testing {

struct LoopbackTerminal {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<ui_core::DesktopTabController> tabs;
  std::unique_ptr<TerminalPage> page;
  TerminalView* view = nullptr;  // owned by the test window's page item

  LoopbackTerminal() {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    auto scenario = core_standin::parse_scenario(R"({"peers": [{"id": "term", "shell": "/bin/sh"}]})");
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>("terminal", 5);
    EXPECT_TRUE(t->show());
    tabs = std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::terminal, t->w->timers());
    ui_core::TabInfo tab;
    tab.key = tab.label = QStringLiteral("term_1");
    tabs->add(tab);
    page = std::make_unique<TerminalPage>(*t->w, *tabs,
                                          TerminalPage::Args{.id = "term", .terminalId = 1, .tabKey = "term_1"});
    // As the view does: a frame follows every request.
    TerminalModel* m = &page->model();
    m->requestFrame = [m] { QTimer::singleShot(0, m, [m] { m->viewFrame(); }); };
  }
  ~LoopbackTerminal() {
    if (page) {
      (void)page->model().closeTerminal();
      process_until([&] { return !page->model().opened(); }, std::chrono::seconds(5));
    }
    if (view) view->attach(nullptr, nullptr);
    page.reset();
    tabs.reset();
    t.reset();
    quillon_testing::wait_for_background_stores();
    core.reset();
  }
  // The window `size` big, filled by the terminal's view, which has the keyboard.
  void show_view(QSize size) {
    QQuickWindow* window = t->view.get();
    window->resize(size);
    auto* item = window->findChild<QQuickItem*>(QStringLiteral("page"));
    EXPECT_NE(item, nullptr);
    view = new TerminalView(item);
    view->setSize(size);
    TerminalModel& model = page->model();
    view->setServices(t->w->timers(), t->services.clipboard);
    view->attach(&model.terminal(), &model.terminalController());
    view->onFrame = [m = &model] { m->viewFrame(); };
    model.requestFrame = [v = view] { v->update(); };
    view->forceActiveFocus();
    process_until([&] { return window->width() == size.width() && view->terminal()->viewWidth() > 1; });
  }
  void type(const std::string& keys) {
    for (char c : keys) {
      if (c == '\r')
        page->model().terminal().keyInput(TerminalKey::enter);
      else
        page->model().terminal().charInput(static_cast<char32_t>(c));
    }
  }
  QStringList lines() const { return screen_text(page->model().terminal()).split(u'\n'); }
  // The index of the first line that ends with `text` (the shell's prompt may come first),
  // -1 when none does.
  int line_ending(const QString& text) const {
    const QStringList all = lines();
    for (int i = 0; i < all.size(); ++i)
      if (all[i].endsWith(text)) return i;
    return -1;
  }
  bool shows(const QString& text) {
    return process_until([&] { return line_ending(text) >= 0; }, std::chrono::seconds(20));
  }
};

}  // namespace ui_terminal::testing
