#pragma once
// The layer stack of a session page: its own overlay layer, into which the session's
// dialogs (and the mobile actions bar) are inserted once the state is applied to the
// session, and a flag that, while set, makes a transparent layer over the page take every
// press (the chat window sets it while shown; a press outside clears it). The page makes a
// fresh state when it starts and owns it; its view is BlockableOverlay.qml over the page.
// Window thread.
#include <QObject>

#include <functional>
#include <vector>

#include "ui_core/dialogs.hpp"

namespace ui_models {
class FFI;
}

namespace ui_remote {

class BlockableOverlayState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool middleBlocked READ middleBlocked NOTIFY middleBlockedChanged)
  Q_PROPERTY(QObject* layer READ layerObject CONSTANT)
 public:
  // A session's dialog manager holds the layer weakly: once the state goes, its dialogs
  // fall back to the window's own layer.
  explicit BlockableOverlayState(QObject* parent = nullptr);

  ui_core::OverlayLayer& layer() { return layer_; }
  QObject* layerObject() { return &layer_; }
  bool middleBlocked() const { return middle_blocked_; }
  void setMiddleBlocked(bool blocked);
  // Called with the new value on every change of the flag.
  void addMiddleBlockedListener(std::function<void(bool)> listener);

  // Binds the overlay to the session: its dialogs show here, and a press on the blocking
  // layer clears the flag.
  void applyFfi(ui_models::FFI& ffi);
  // A press on the blocking layer.
  Q_INVOKABLE void pressBlocked();
  std::function<void()> onBlockedPress;

 signals:
  void middleBlockedChanged();

 private:
  ui_core::OverlayLayer layer_;
  bool middle_blocked_ = false;
  std::vector<std::function<void(bool)>> listeners_;
};

}  // namespace ui_remote
