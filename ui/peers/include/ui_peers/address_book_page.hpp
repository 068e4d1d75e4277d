#pragma once
// The address-book tab's page: signed out, the user's network error, or the body with its
// progress bar, the two error banners, the tag panel (book selector, tag header with its
// menu, tag chips, permission row) and the slot of the peer list. All of it is read from
// the window's AbModel and its current book; the page keeps only the menus' anchors.
#include <QFuture>
#include <QObject>
#include <QQuickItem>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

#include "ui_core/shared_state.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_peers {

class AbModel;
class BaseAb;

using Translate = std::function<QString(const QString&)>;

// While true the tag panel is hidden and the peer list takes the whole page. Process-wide;
// the peer tab page loads it from "hideAbTagsPanel" and its "Toggle Tags" flips it.
ui_core::ObservableBool& hideAbTagsPanel();

enum class AbPageState { signedOut, networkError, body };
AbPageState abPageState(bool signedIn, const QString& networkError);

// One row of the book selector: a book, or the disabled divider after the personal book.
struct AbBookItem {
  QString name, label;
  bool divider = false;
};
// The personal book first, a divider after it when another book follows, the rest by
// their lower-cased names.
std::vector<AbBookItem> abBookItems(const QStringList& names, const Translate& translatedName);
// The rows whose untranslated name holds `text`, both lower-cased; the divider only while
// nothing is typed.
std::vector<AbBookItem> searchBookItems(const std::vector<AbBookItem>& items, const QString& text);

// The tag grid's names: a copy of the book's tags, sorted as plain text while `sortTags`
// is on, with "Untagged" in front.
QStringList abTagNames(const QStringList& tags, bool sortTags);

// The tag panel's menu, in its order.
enum class AbTagMenuEntry { addId, addTag, unselectAll, sortTags, syncRecent, filterIntersection, divider, webConsole };
std::vector<AbTagMenuEntry> abTagMenuEntries(bool canWrite, bool legacy);

// One icon of the permission row: "personal", "read", "write", "full" or "owner".
struct AbPermissionIcon {
  QString icon, tip;
};
// `rule` and `owner` of the shared profile; no profile: rule 0 and no owner.
std::vector<AbPermissionIcon> abPermissions(bool legacy, bool personal, int rule, const QString& owner,
                                            const Translate& translate);

// An error strip over the body: shown while the current book does not load and the text
// is not empty; its close empties the error.
class AbPageBanner : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
 public:
  explicit AbPageBanner(std::function<void()> close) : close_(std::move(close)) {}
  bool shown() const { return shown_; }
  QString text() const { return text_; }
  void set(bool loading, const QString& text);
  Q_INVOKABLE void close() {
    if (close_) close_();
  }

 signals:
  void changed();

 private:
  std::function<void()> close_;
  bool shown_ = false;
  QString text_;
};

class AddressBookPage : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the window's peer models")
  // "signedOut", "networkError" or "body".
  Q_PROPERTY(QString pageState READ pageStateText NOTIFY changed)
  Q_PROPERTY(QObject* user READ user CONSTANT)
  Q_PROPERTY(bool loadingBar READ loadingBar NOTIFY changed)
  Q_PROPERTY(QObject* pullBanner READ pullBanner CONSTANT)
  Q_PROPERTY(QObject* pushBanner READ pushBanner CONSTANT)
  Q_PROPERTY(bool tagsPanelShown READ tagsPanelShown NOTIFY changed)
  Q_PROPERTY(bool selectorShown READ selectorShown NOTIFY changed)
  Q_PROPERTY(bool selectorFixed READ selectorFixed NOTIFY changed)
  Q_PROPERTY(QString selectorLabel READ selectorLabel NOTIFY changed)
  Q_PROPERTY(QString selectorName READ selectorName NOTIFY changed)
  Q_PROPERTY(QVariantList tagChips READ tagChips NOTIFY changed)
  Q_PROPERTY(QVariantList permissions READ permissions NOTIFY changed)
 public:
  AddressBookPage(AbModel& model, ui_core::WindowContext& w);
  ~AddressBookPage() override;

  AbPageState pageState() const;
  QString pageStateText() const;
  QObject* user() const;
  bool loadingBar();
  QObject* pullBanner() { return &pull_banner_; }
  QObject* pushBanner() { return &push_banner_; }
  bool tagsPanelShown() const { return !hideAbTagsPanel().value(); }
  bool selectorShown();
  bool selectorFixed();
  QString selectorLabel();
  QString selectorName() const;
  QVariantList tagChips();
  QVariantList permissions();
  std::vector<AbTagMenuEntry> tagMenu();

  // The selector's rows for the typed text: {"name", "label", "divider"}.
  Q_INVOKABLE QVariantList bookItems(const QString& search = {});
  // Makes the book current and remembers it in "current-ab-name"; nothing while a preset
  // fixes that option.
  Q_INVOKABLE void chooseBook(const QString& name);
  Q_INVOKABLE void login();
  // A chip's tap: the name leaves the selection or joins it at the end.
  Q_INVOKABLE void tapTag(const QString& name);
  // The tag panel's menu at `at` (window coordinates) of `item`'s window.
  Q_INVOKABLE void showTagMenu(QQuickItem* item, QPointF at);
  // A chip's own menu: Rename, Change Color, Delete.
  Q_INVOKABLE void showChipMenu(const QString& name, QQuickItem* item, QPointF at);
  // The two dialogs of the tag panel's menu.
  Q_INVOKABLE void addIdToCurrentAb();
  Q_INVOKABLE void abAddTag();
  void unselectAllTags();
  void openWebConsole();
  // The three switches: each stores its option and (but for the sync switch, whose model
  // stores it) sets the model's value without waiting for the write.
  QFuture<bool> switchValue(AbTagMenuEntry entry);
  void setSwitch(AbTagMenuEntry entry, bool on);
  QString switchKey(AbTagMenuEntry entry) const;

 signals:
  void changed();

 private:
  void follow();
  void refresh();
  QString tr(const QString& key) const;

  AbModel& model_;
  ui_core::WindowContext& w_;
  AbPageBanner pull_banner_, push_banner_;
  QPointer<BaseAb> watched_;
  std::vector<QMetaObject::Connection> watch_;
  bool refresh_queued_ = false;
};

}  // namespace ui_peers
