#pragma once
// The overlay dialog manager: every dialog of a window is an entry in an overlay layer
// (a dimming mask with the dialog on it) kept under a text tag, and its caller gets a
// future that completes exactly once with the dialog's result, or with none.
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

#include "ui_core/services.hpp"

namespace ui_core {

class Dialog;

// Where dialogs (and toasts) are drawn: a QML DialogHost shows the layer's entries, the
// newest on top. A layer is there for dialogs once a host has attached to it.
class OverlayLayer : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<QObject*> entries READ entries NOTIFY entriesChanged)
  Q_PROPERTY(bool attached READ attached WRITE setAttached NOTIFY attachedChanged)
 public:
  QList<QObject*> entries() const { return entries_; }
  bool attached() const { return attached_; }
  void setAttached(bool a) {
    if (a == attached_) return;
    attached_ = a;
    emit attachedChanged();
  }
  void insert(QObject* entry);
  void remove(QObject* entry);

 signals:
  void entriesChanged();
  void attachedChanged();

 private:
  QList<QObject*> entries_;
  bool attached_ = false;
};

// One open dialog. QML reaches its content model, its keys and its mask through it.
class Dialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString tag READ tag CONSTANT)
  Q_PROPERTY(QUrl view READ view CONSTANT)
  Q_PROPERTY(QObject* content READ content CONSTANT)
  Q_PROPERTY(bool animated READ animated CONSTANT)
  Q_PROPERTY(bool closing READ closing NOTIFY closingChanged)
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
 public:
  // What a key did: passed on, consumed, or consumed and the focus moves on.
  enum KeyResult { Passed = 0, Consumed = 1, FocusNext = 2 };
  Q_ENUM(KeyResult)

  QString tag() const { return tag_; }
  QUrl view() const { return view_; }
  QObject* content() const { return content_.get(); }
  bool animated() const { return animated_; }
  bool closing() const { return closing_; }
  int revision() const { return revision_; }
  bool completed() const { return completed_; }

  // Closes with a result (none: an invalid QVariant). With animation, once the view has
  // played its exit; at once when the view never mounted.
  Q_INVOKABLE void close(const QVariant& result = QVariant());
  // The frame's keys: Escape cancels, Enter submits until Tab was used, Tab moves on.
  Q_INVOKABLE int key(int key, bool pressed);
  // A pointer release on the mask; `inside` when it was inside the dialog.
  Q_INVOKABLE void maskReleased(bool inside);
  // A view of the dialog was made or went (a layer remakes its entries when one is added,
  // a page can be rebuilt). A closing dialog whose last view goes completes at once: no
  // view is left to play its exit.
  Q_INVOKABLE void setMounted(bool mounted);
  Q_INVOKABLE void exitDone();
  // Rebuilds the dialog's view (the builder's set-state).
  Q_INVOKABLE void setState() {
    ++revision_;
    emit revisionChanged();
  }

  std::function<void()> on_submit, on_cancel;

 signals:
  void closingChanged();
  void revisionChanged();

 private:
  friend class OverlayDialogManager;
  Dialog() = default;
  // Completes once; every call removes the entry.
  void complete(const QVariant& result);

  QString tag_;
  QUrl view_;
  std::unique_ptr<QObject> content_;
  bool animated_ = false, click_mask_dismiss_ = false, back_dismiss_ = false;
  bool closing_ = false, tab_used_ = false, completed_ = false;
  int mounted_ = 0;
  int revision_ = 0;
  QVariant pending_result_;
  QPromise<QVariant> promise_;
  QPointer<OverlayLayer> layer_;
  std::function<void(Dialog*)> forget_;
};

struct DialogRequest {
  QUrl view;                         // the QML view of the dialog
  std::unique_ptr<QObject> content;  // its model, owned by the dialog
  bool clickMaskDismiss = false;
  bool backDismiss = false;
  std::optional<QString> tag;
  bool useAnimation = true;
  std::function<void()> onSubmit, onCancel;
  // Called with the dialog once it exists (content models that close themselves).
  std::function<void(Dialog&)> made;
};

class OverlayDialogManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(
      bool mobileActionsOverlayVisible READ mobileActionsOverlayVisible NOTIFY mobileActionsChanged)
 public:
  inline static const QString kNoOverlay = QStringLiteral(
      "[OverlayDialogManager] Failed to show dialog, _overlayState is null, call [setOverlayState] "
      "first");

  // `window_layer`: the window's own overlay, used while no layer is set; `product`: the
  // product look (dialogs animate only there).
  OverlayDialogManager(BackDispatcher& back, std::function<OverlayLayer*()> window_layer,
                       bool product);
  // Dialogs still open complete with no result.
  ~OverlayDialogManager() override;

  void setOverlayState(OverlayLayer* layer) { layer_ = layer; }
  // The future fails with kNoOverlay when there is no attached layer.
  QFuture<QVariant> show(DialogRequest request);
  void dismissByTag(const QString& tag);
  void dismissAll();
  bool existing(const QString& tag) const;
  Dialog* find(const QString& tag) const;
  QStringList tags() const;

  // The loading dialog: its cancel dismisses everything, then runs `on_cancel`.
  QString showLoading(const QString& text, std::function<void()> on_cancel = {});

  bool mobileActionsOverlayVisible() const { return mobile_visible_; }
  // `store`: write "showMobileActions" through `store_option`.
  void setMobileActionsOverlayVisible(bool visible, bool store,
                                      const std::function<void(QString)>& store_option);
  void loadMobileActionsOverlayVisible(const QString& stored);
  // The floating bar of mobile actions: its entry, inserted into `layer` and owned by the
  // manager until it is hidden (a bar shown before is removed first).
  void showMobileActionsOverlay(OverlayLayer& layer, std::unique_ptr<QObject> entry);
  QObject* mobileActionsOverlayEntry() const { return mobile_entry_.get(); }
  // Removes and forgets the bar's entry, then sets the flag false (stored with `store`);
  // nothing at all while no bar is shown.
  void hideMobileActionsOverlay(bool store, const std::function<void(QString)>& store_option);
  // The bar's own hide button: stored, through the window's UI-only option.
  Q_INVOKABLE void hideMobileActionsOverlay();
  std::function<void(QString)> store_mobile_actions;

  // Translation of texts shown by the manager's own dialogs.
  std::function<QString(const QString&)> translate = [](const QString& s) { return s; };

 signals:
  void mobileActionsChanged();

 private:
  OverlayLayer* overlay() const;
  void forget(Dialog* d);

  BackDispatcher& back_;
  std::function<OverlayLayer*()> window_layer_;
  QPointer<OverlayLayer> layer_;
  bool product_;
  int tag_count_ = 0;
  std::vector<std::pair<QString, std::unique_ptr<Dialog>>> dialogs_;
  bool mobile_visible_ = true;
  std::unique_ptr<QObject> mobile_entry_;
  QPointer<OverlayLayer> mobile_layer_;
};

// The loading dialog's model.
class LoadingModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text MEMBER text CONSTANT)
  Q_PROPERTY(QString cancelLabel MEMBER cancel_label CONSTANT)
 public:
  QString text, cancel_label;
  std::function<void()> cancel;
  Q_INVOKABLE void pressCancel() {
    if (cancel) cancel();
  }
};

}  // namespace ui_core
