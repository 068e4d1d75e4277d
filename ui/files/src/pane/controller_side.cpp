/*
 * Gives a pane one side, local or remote, of a file model, by passing its calls on to that side's
 * controller. The controller is looked up anew on every call, because the model can go away while
 * the pane still exists. From then on getters answer with empty or default values and actions do
 * nothing. `attach` must be called once the pane is made; it carries the controller's changes to
 * the pane.
 */
#include "ui_files/controller_side.hpp"

#include "corvella_impl.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_models/session.hpp"
#include "ui_core/window_context.hpp"

namespace ui_files {

// goneSelection_ is what selectedItems() hands out once the model is gone, so it is made for the
// same side.
ControllerSide::ControllerSide(ui_models::FileModel& model, bool isLocal, QObject* parent)
    : QObject(parent), model_(&model), isLocal_(isLocal), goneSelection_(isLocal) {}

ui_models::FileController* ControllerSide::self() const {
  if (!model_) return nullptr;
  return isLocal_ ? &model_->localController() : &model_->remoteController();
}

ui_models::FileController* ControllerSide::other() const {
  if (!model_) return nullptr;
  return isLocal_ ? &model_->remoteController() : &model_->localController();
}

// The pane is the context of each connection, so they end with it. The two direct calls at the end
// fetch what the controller already had before anyone was listening; without them a listing that
// came earlier would stay unseen until the next change.
void ControllerSide::attach(FileManagerView& pane) {
  ui_models::FileController* c = self();
  if (!c) return;
  connect(c, &ui_models::FileController::directoryChanged, &pane, &FileManagerView::onDirectoryChanged);
  connect(c, &ui_models::FileController::sortChanged, &pane, &FileManagerView::onSortChanged);
  // The session names the sides' platforms once connected, after the pane was made: each
  // listing asks again until one is known.
  connect(c, &ui_models::FileController::directoryChanged, &pane, [p = &pane] {
    if (p->platform().isEmpty()) p->loadPlatform();
  });
  pane.onDirectoryChanged();
  pane.loadPlatform();
}

// Returns a reference, so the empty directory has to be a member and not a temporary.
const ui_models::FileDirectory& ControllerSide::directory() const {
  const ui_models::FileController* c = self();
  return c ? c->directory() : gone_;
}

ui_models::SelectedItems& ControllerSide::selectedItems() {
  ui_models::FileController* c = self();
  return c ? c->selectedItems() : goneSelection_;
}

ui_models::SortBy ControllerSide::sortBy() const {
  const ui_models::FileController* c = self();
  return c ? c->sortBy() : ui_models::SortBy::name;
}

// Without a model the order is ascending by name, together with sortBy().
bool ControllerSide::sortAscending() const {
  const ui_models::FileController* c = self();
  return !c || c->sortAscending();
}

void ControllerSide::openDirectory(const QString& path) {
  if (ui_models::FileController* c = self()) (void)c->openDirectory(path);
}

void ControllerSide::changeSortStyle(ui_models::SortBy sort, bool ascending) {
  if (ui_models::FileController* c = self()) c->changeSortStyle(sort, ascending);
}

bool ControllerSide::isWindows() const {
  const ui_models::FileController* c = self();
  return c && c->options().isWindows;
}

void ControllerSide::goBack() {
  if (ui_models::FileController* c = self()) c->goBack();
}

void ControllerSide::goToParentDirectory() {
  if (ui_models::FileController* c = self()) c->goToParentDirectory();
}

void ControllerSide::goToHomeDirectory() {
  if (ui_models::FileController* c = self()) c->goToHomeDirectory();
}

void ControllerSide::refresh() {
  if (ui_models::FileController* c = self()) (void)c->refresh();
}

// A finished future when the model is gone, so that a caller's next step still runs.
QFuture<void> ControllerSide::removeSelected() {
  ui_models::FileController* c = self();
  return c ? c->removeAction(c->selectedItems()) : ui_core::ready_future();
}

// Sends this side's selection into the folder the other side has open. Both controllers are
// needed.
void ControllerSide::sendSelected() {
  ui_models::FileController *c = self(), *o = other();
  if (c && o) (void)c->sendFiles(c->selectedItems(), o->directoryData());
}

bool ControllerSide::showHidden() const {
  const ui_models::FileController* c = self();
  return c && c->showHidden();
}

void ControllerSide::toggleShowHidden() {
  if (ui_models::FileController* c = self()) c->toggleShowHidden();
}

bool ControllerSide::canRename() const {
  if (!model_) return false;
  // No peer information yet: an unknown version counts as older.
  const QString version = model_->peerVersion();
  // Rename needs a peer of 1.3.0 or later: "1.2.9" is refused, "1.3.0" and "1.3.2" pass.
  return !version.isEmpty() && model_->window().versionCmp(version, QStringLiteral("1.3.0")) >= 0;
}

void ControllerSide::createDir(const QString& path) {
  if (ui_models::FileController* c = self()) c->createDir(path);
}

ui_core::OverlayDialogManager* ControllerSide::dialogs() {
  ui_models::FileController* c = self();
  return c ? c->dialogManager() : nullptr;
}

// The flag passed on is true for the remote side, the reverse of isLocal_. An empty answer means
// the platform is not known.
QFuture<QString> ControllerSide::platform() {
  if (!model_) return QtFuture::makeReadyFuture(QString());
  return model_->impl().sessionGetPlatform(model_->sessionId(), !isLocal_);
}

QFuture<ui_models::FileDirectory> ControllerSide::fetchRoot() {
  // A failed future rather than an empty directory, so that the caller's failure branch runs.
  if (!model_) return QtFuture::makeExceptionalFuture<ui_models::FileDirectory>(
      std::make_exception_ptr(ui_models::FileReadError("the session is gone")));
  return model_->fileFetcher().fetchDirectory(QStringLiteral("/"), isLocal_, showHidden());
}

void ControllerSide::renameEntry(const ui_models::Entry& entry) {
  if (ui_models::FileController* c = self()) c->renameAction(entry, isLocal_);
}

}  // namespace ui_files
