#include "ui_remote/relative_mouse_mode_hint.hpp"

#include "ui_core/tabs.hpp"
#include "ui_core/window_context.hpp"

namespace ui_remote {

RelativeMouseModeHint::RelativeMouseModeHint(ui_core::WindowContext& w, ui_core::DesktopTabController& tabs,
                                             std::function<bool(const ui_core::TabInfo&)> isRemoteDesktopPage)
    : w_(w), tabs_(tabs), is_remote_page_(std::move(isRemoteDesktopPage)) {
  if (!is_remote_page_)
    is_remote_page_ = [](const ui_core::TabInfo& tab) {
      return tab.page && tab.page->inherits("ui_remote::RemotePage");
    };
  connect(&tabs_, &ui_core::DesktopTabController::changed, this, &RelativeMouseModeHint::evaluate);
  connect(&w_.state(), &ui_core::StateGlobal::relativeMouseModeChanged, this, &RelativeMouseModeHint::evaluate);
  evaluate();
}

void RelativeMouseModeHint::evaluate() {
  const ui_core::TabInfo* tab = tabs_.selectedTab();
  const bool shown = tab && is_remote_page_(*tab) && w_.state().relativeMouseModeState().value(tab->key, false);
  const QString text = shown ? w_.translate(QStringLiteral("rel-mouse-exit-{Cmd+G}-tip")) : QString();
  if (shown == shown_ && text == text_) return;
  shown_ = shown;
  text_ = text;
  emit changed();
}

}  // namespace ui_remote
