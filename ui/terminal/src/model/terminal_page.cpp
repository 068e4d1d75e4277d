/*
 * Keeps one terminal tab's state behind its view: it takes the peer's shared session from the
 * window's connection manager, builds a terminal model on it, and gives both back on destruction.
 * The model's resize reports supply the cell height and, once columns and rows are positive,
 * permit focus. From then on, a tab change that leaves this tab selected asks for focus through a
 * zero-delay timer. The end of the terminal closes the tab through another such timer. After
 * construction shown() has to be called: it opens the terminal, puts up the connecting dialog, or
 * finds nothing left to do.
 */
#include "ui_terminal/terminal_page.hpp"

#include <QPointer>

#include <cmath>

#include "jvq_common/base/log.hpp"
#include "model/model_log.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"
#include "ui_terminal/terminal_connections.hpp"
#include "ui_terminal/terminal_model.hpp"

namespace ui_terminal {

QMarginsF terminalPagePadding(double height, std::optional<double> cellHeight) {
  const QMarginsF base(14, 10, 14, 10);
  if (!std::isfinite(height) || height <= 0 || !cellHeight || !std::isfinite(*cellHeight) || *cellHeight <= 0)
    return base;
  // The 20 is the two base margins of 10, so whatever the whole rows leave over is at least that
  // much. Height 510 with cells of 16 gives floor(490 / 16) = 30 rows and 30 left over, 15 on each
  // side.
  const double rows = std::floor((height - 20) / *cellHeight);
  if (rows <= 0) return base;
  const double leftover = height - rows * *cellHeight;
  if (!std::isfinite(leftover) || leftover < 0) return base;
  return QMarginsF(14, leftover / 2, 14, leftover / 2);
}

TerminalPage::TerminalPage(ui_core::WindowContext& w, ui_core::DesktopTabController& tabs, Args args,
                           QObject* parent)
    : QObject(parent), w_(w), tabs_(tabs), args_(std::move(args)) {
  tab_state_ = connect(&tabs_, &ui_core::DesktopTabController::changed, this, [this] {
    if (selected()) requestFocusIfSelected();
  });
  ffi_ = TerminalConnectionManager::of(w_).getConnection(args_.id, args_.password, args_.isSharedPassword,
                                                         args_.forceRelay, args_.connToken);
  model_ = std::make_unique<TerminalModel>(*ffi_, args_.terminalId, w_.timers(),
                                           TerminalModel::Window{args_.bus, w_.windowId()},
                                           &w_.services().clipboard);
  model_->onClipboardWriteBlocked = args_.onClipboardWriteBlocked;
  model_->onClipboardWriteSucceeded = args_.onClipboardWriteSucceeded;
  JVQ_INFO(kModelLog, "[TerminalPage] Terminal model created for terminal {}", args_.terminalId);
  model_->onTerminalResize = [this](int cols, int rows, int, int cellHeight) {
    cell_height_ = cellHeight;
    // Runs for the first usable size only, since nothing here sets the flag back; later resizes
    // just update the cell height.
    if (!focus_allowed_ && cols > 0 && rows > 0) {
      focus_allowed_ = true;
      emit focusAllowedChanged();
      requestFocusIfSelected();
    }
    emit cellHeightChanged();
  };
  ffi_->registerTerminalModel(args_.terminalId, model_.get());
  model_->onTerminalClosed = [this] {
    // Not from inside the model's own event: the tab's removal ends this page and its model.
    QPointer<TerminalPage> self(this);
    close_wait_ = w_.timers().single_shot(0, [self] {
      if (self) self->tabs_.closeBy(self->args_.tabKey);
    });
  };
}

TerminalPage::~TerminalPage() {
  disconnect(tab_state_);
  focus_wait_.reset();
  close_wait_.reset();
  // Another page may have registered its own model under this id in the meantime, so only this
  // page's entry is removed.
  if (ffi_->terminalModel(args_.terminalId) == model_.get()) ffi_->unregisterTerminalModel(args_.terminalId);
  // The model was built on a reference to the session, so it is disposed of before the session is
  // released.
  model_->dispose();
  TerminalConnectionManager::of(w_).releaseConnection(args_.id, ffi_.get());
}

bool TerminalPage::selected() const {
  const ui_core::TabInfo* tab = tabs_.selectedTab();
  return tab && tab->key == args_.tabKey;
}

void TerminalPage::requestFocusIfSelected() {
  if (!focus_allowed_) return;
  QPointer<TerminalPage> self(this);
  // After the frame the selection brings: the view is then in place.
  focus_wait_ = w_.timers().single_shot(0, [self] {
    // Selection is tested again because the user may have moved to another tab before the timer
    // fired.
    if (self && self->focus_allowed_ && self->selected()) emit self->focusRequested();
  });
}

void TerminalPage::shown() {
  if (tabs_.onSelected) tabs_.onSelected(args_.id);
  TerminalConnectionManager& connections = TerminalConnectionManager::of(w_);
  if (connections.hasConnection(args_.id) && connections.getTerminalCount(args_.id) > 1) {
    (void)model_->openTerminal();
    return;
  }
  // The peer's information came before this first frame: the session has dismissed its
  // dialogs and opened the terminal already, and a "Connecting..." now would stay up.
  if (ffi_->ffiModel() && ffi_->ffiModel()->pi.isSet) return;
  // The cancel callback can run after this page is gone, so it holds a weak window pointer and its
  // own copy of the peer.
  QPointer<ui_core::WindowContext> w(&w_);
  const QString peer = args_.id;
  ffi_->dialogs().showLoading(w_.translate(QStringLiteral("Connecting...")), [w, peer] {
    if (w) ui_core::closeConnection(*w, peer);
  });
}

}  // namespace ui_terminal
