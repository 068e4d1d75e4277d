#pragma once
// A session tab's toolbar flags: pinned (never collapses by itself), collapsed (the handle
// alone), hidden (nothing drawn) and initialised (the stored flags are read; nothing is
// drawn before). The tab page makes one per tab and hands it through the page to the
// toolbar, so the flags outlive rebuilds of either. The pin is one local UI option for
// every session ("remoteMenubarState", read once here); collapse and hide are the peer's
// session toggles "collapse_toolbar" and "hide-toolbar". Window thread.
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

namespace ui_core {
class WindowContext;
}

namespace ui_remote {

// A toggle's store under way (toolbar_state.cpp).
struct ToolbarStore;

class ToolbarState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool pin READ pin NOTIFY changed)
  Q_PROPERTY(bool collapse READ collapse NOTIFY changed)
  Q_PROPERTY(bool hide READ hide NOTIFY changed)
  Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
 public:
  static constexpr const char* kPinOption = "remoteMenubarState";
  static constexpr const char* kCollapseToggle = "collapse_toolbar";
  static constexpr const char* kHideToggle = "hide-toolbar";

  // Reads the pin from the window's local UI options. The window outlives the state.
  explicit ToolbarState(ui_core::WindowContext& w, QObject* parent = nullptr);
  ~ToolbarState() override;

  bool pin() const { return pin_; }
  bool collapse() const { return collapse_; }
  bool hide() const { return hide_; }
  bool initialized() const { return initialized_; }
  bool initializing() const { return initializing_; }

  // Flips the pin and stores it ({"pin":true}); the write is not awaited.
  Q_INVOKABLE void switchPin();
  // Flips the in-memory flag at once, then makes the session's stored toggle hold the new
  // value: it is read and toggled only when it differs, so the store follows what shows
  // even after an automatic collapse changed the flag in memory alone. Not awaited, and
  // finished even when the state goes meanwhile.
  void switchHide(const QUuid& session);
  void switchCollapse(const QUuid& session);
  // The automatic collapse: in memory only.
  void setCollapse(bool collapse);

  // Reads the stored collapse and hide flags once (a second call while reading or after
  // does nothing); none or a failed read counts as false. Initialised either way; the
  // future carries a failure on.
  QFuture<void> init(const QUuid& session);

 signals:
  void changed();

 private:
  void store(const std::shared_ptr<ToolbarStore>& s, const QUuid& session, bool value);

  ui_core::WindowContext& w_;
  bool pin_ = false, collapse_ = false, hide_ = false;
  bool initialized_ = false, initializing_ = false;
  // A store under way finishes after the state went (the tab closed right after a switch).
  std::shared_ptr<ToolbarStore> collapseStore_, hideStore_;
};

}  // namespace ui_remote
