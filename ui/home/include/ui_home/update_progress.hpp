#pragma once
// The update flow of an installed app: the core downloads the new version's package while
// the download dialog shows its progress, unpacks it, and installs it once the user agrees
// (or after five seconds). The UI drives the core through command keys and two events.
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui_core/msgbox.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/widgets.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_home {

// Where the package of a checked update address lies: the address with every "tag" made
// "download", and the version after its last "/". None for an address not of the pinned
// form (`checked_update_version`).
struct UpdateTarget {
  QString downloadBase, version;
};
std::optional<UpdateTarget> update_target(const QString& releasePageUrl);

// The window's one "the core unpacks the update" flag.
class UpdateExtracting : public ui_core::ObservableBool {
  Q_OBJECT
};

// What one progress read told: the error that ends the download (empty: none).
struct DownloadData {
  std::optional<std::int64_t> totalBytes;
  std::optional<std::int64_t> downloadedBytes;
  QString error;
  // The text was not JSON or had no integer "downloaded_size": why.
  QString failure;
};
DownloadData decode_download_data(const QString& answer);

// The download dialog's progress element and its state.
class UpdateProgress : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool extracting READ extracting NOTIFY changed)
  // The bar's value from 0 to 1; negative while it runs without one.
  Q_PROPERTY(double value READ value NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  static constexpr std::int64_t kPollMs = 300;
  // Cancel waits this many polls at most for the core to forget the downloader.
  static constexpr int kCancelPolls = 10;
  static constexpr int kSubmitSeconds = 5;
  // Undecodable progress texts before the one that ends the download.
  static constexpr int kTolerated = 3;
  inline static const QString kDownloadEvent = QStringLiteral("download-new-version");
  inline static const QString kExtractEvent = QStringLiteral("extract-update-dmg");
  inline static const QString kDownloadTag = QStringLiteral("update-download");
  inline static const QString kErrorTag = QStringLiteral("custom-nocancel-nook-hasclose-Error-Error");
  inline static const QString kNotFound = QStringLiteral("error:Downloader not found");

  // The window's global FFI must be made (initGlobalFFI).
  UpdateProgress(ui_core::WindowContext& w, QString releasePageUrl, QString packageUrl);
  // dispose: the poll stops and both handlers go.
  ~UpdateProgress() override;

  QString title() const;
  bool extracting() const { return extracting_.value(); }
  double value() const;
  QList<QObject*> buttons() const { return {cancel_.get()}; }

  const QString& releasePageUrl() const { return release_page_url_; }
  const QString& packageUrl() const { return package_url_; }
  const QString& downloaderId() const { return downloader_id_.value; }
  std::optional<std::int64_t> totalBytes() const { return total_; }
  std::int64_t downloadedBytes() const { return downloaded_; }
  int failedReads() const { return failed_reads_; }
  bool polling() const { return query_timer_ != nullptr; }
  // Cancel waits for its next read.
  bool cancelWaiting() const { return cancel_timer_ && cancel_timer_->active(); }

  void initState();
  void handleDownloadNewVersion(const QJsonObject& event);
  void handleExtractUpdateDmg(const QJsonObject& event);
  void _updateDownloadData();
  void updateMsgBox();
  void cancelQueryTimer();
  void _onError(const QString& error, bool isExtractDmg = false);
  // The dialog's Cancel.
  Q_INVOKABLE void cancel();

 signals:
  void changed();

 private:
  void cancel_poll(std::shared_ptr<int> left);
  void close_dialog();

  ui_core::WindowContext& w_;
  // The dialog that owns this can go after its window: then there is nothing to unregister.
  QPointer<ui_core::WindowContext> window_;
  UpdateExtracting& extracting_;
  QString release_page_url_, package_url_;
  ui_core::SimpleWrapper<QString> downloader_id_{QString()};
  ui_core::SimpleWrapper<std::function<void()>> cancel_hook_{[] {}};
  std::unique_ptr<ui_core::Timer> query_timer_, cancel_timer_;
  std::optional<std::int64_t> total_;
  std::int64_t downloaded_ = 0;
  int failed_reads_ = 0;
  bool cancelling_ = false;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_;
};

// Starts the update flow for a release page address; an address not of the pinned form
// is refused with an error box.
void handleUpdate(ui_core::WindowContext& w, const QString& releasePageUrl);

}  // namespace ui_home
