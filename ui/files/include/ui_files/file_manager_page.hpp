#pragma once
// One tab of the file-transfer window: the peer's file-transfer session (its container put
// in the window's registry as "ft_" + peer), the two panes over the session's local and
// remote sides, the transfer queue, and the page's own dialog layer, so that the session's
// dialogs cover this page only. Window thread only; FileManagerPage.qml draws it.
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/dialogs.hpp"
#include "ui_core/timers.hpp"
#include "ui_files/controller_side.hpp"
#include "ui_files/file_manager_view.hpp"
#include "ui_files/job_queue_model.hpp"
#include "ui_models/files.hpp"

class QQuickItem;

namespace ui_core {
class WindowContext;
}

namespace ui_files {

// The page's three columns over the width inside its margin: the two panes, then the
// transfers column taking the rest.
struct PaneWidths {
  int pane = 0;
  int transfers = 0;
  bool operator==(const PaneWidths&) const = default;
};
PaneWidths pane_widths(int available);

// The entries of files dropped from the system: one per `file:` URL, in order (others are
// left out), each sent as a file entry with its length, or 0 for a folder. A path whose
// length cannot be read abandons the whole drop with the system's error.
std::expected<std::vector<ui_models::Entry>, QString> dropped_entries(const QList<QUrl>& urls);

// How long the page's close waits for the file model to store its last directories
// before the session closes anyway.
inline constexpr std::int64_t kModelCloseWaitMs = 3000;

class FileManagerPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* localPane READ localPane CONSTANT)
  Q_PROPERTY(QObject* remotePane READ remotePane CONSTANT)
  Q_PROPERTY(QObject* queue READ queue CONSTANT)
  Q_PROPERTY(QObject* layer READ layer CONSTANT)
  Q_PROPERTY(QString peer READ peer CONSTANT)
 public:
  // `arg`: the tab's argument ("id", "password", "isSharedPassword", "forceRelay",
  // "connToken"). The session starts here.
  FileManagerPage(ui_core::WindowContext& w, ui_core::TimerFactory& timers, const QJsonObject& arg,
                  QObject* parent = nullptr);
  // Ends what the close left (the session closes when no close ran).
  ~FileManagerPage() override;

  const QString& peer() const { return peer_; }
  ui_models::FFI& ffi() { return *ffi_; }
  std::shared_ptr<ui_models::FFI> sharedFfi() const { return ffi_; }
  FileManagerView* localPane() const { return local_view_.get(); }
  FileManagerView* remotePane() const { return remote_view_.get(); }
  JobQueueModel* queue() const { return queue_.get(); }
  ui_core::OverlayLayer* layer() { return &layer_; }

  // The page is drawn (its first frame): "Connecting..." while the session connects,
  // whose cancel closes the tab, and the tab controller's selection for the title.
  void shown();
  // The page's view, made in the window's engine; owned by the caller.
  QQuickItem* makeView();

  // The three columns over the width inside the margin: {"pane", "transfers"}.
  Q_INVOKABLE QVariantMap columns(double available) const;

  // Files dropped on a pane from the system: on the remote pane they are sent into its
  // current directory, as Send would; a drop on the local pane, or before the remote side
  // has a folder, does nothing. Answers the
  // error that abandoned the drop, or "".
  Q_INVOKABLE QString dropped(const QList<QUrl>& urls, bool onLocalPane);

  // The tab went: it stops following the app's activation; the model stores its last directories (waited for at most
  // kModelCloseWaitMs), then the session closes, its dialogs go, the keep-awake hold and
  // the registry entry are dropped. The page stays until the future finishes.
  QFuture<void> close();

 private:
  void finish();

  ui_core::WindowContext& w_;
  ui_core::TimerFactory& timers_;
  QString peer_, tag_;
  std::shared_ptr<ui_models::FFI> ffi_;
  ui_core::OverlayLayer layer_;
  std::unique_ptr<ControllerSide> local_side_, remote_side_;
  std::unique_ptr<FileManagerView> local_view_, remote_view_;
  std::unique_ptr<JobQueueModel> queue_;
  std::unique_ptr<ui_core::Timer> close_wait_;
  QMetaObject::Connection lifecycle_;
  std::optional<QFuture<void>> closing_;
  std::shared_ptr<QPromise<void>> closed_;
  bool finished_ = false;
  QString loading_tag_;
};

}  // namespace ui_files
