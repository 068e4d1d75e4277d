#pragma once
// The permission guide and the notice cards of the home page's help-card area. The guide
// lists the three privacy permissions this Mac needs to be seen and controlled, opens the
// matching pane of System Settings on request, and notices by a one-second poll when the
// user granted one. A notice card shows one of the page's other notices.
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/timers.hpp"
#include "ui_home/home_page.hpp"

namespace ui_core {
class WindowContext;
class Dialog;
}  // namespace ui_core

namespace ui_shell {

enum class PrivacyPane { ScreenCapture, Accessibility, ListenEvent };

// "x-apple.systempreferences:com.apple.preference.security?Privacy_..." of the pane.
QString privacy_pane_address(PrivacyPane pane);

// Opens a privacy pane of System Settings; only these three addresses can be opened.
class PrivacyPaneOpener {
 public:
  virtual ~PrivacyPaneOpener() = default;
  virtual void open(PrivacyPane pane) = 0;
};

// The system's URL handler.
class QtPrivacyPaneOpener : public PrivacyPaneOpener {
 public:
  void open(PrivacyPane pane) override;
};

struct RecordingPrivacyPaneOpener : PrivacyPaneOpener {
  std::vector<QString> opened;  // the addresses
  void open(PrivacyPane pane) override { opened.push_back(privacy_pane_address(pane)); }
};

// The opener of the process: the Qt one unless a test set another.
PrivacyPaneOpener& privacy_pane_opener();
void set_privacy_pane_opener(PrivacyPaneOpener* opener);

// One permission of the guide, in the order the guide lists them.
struct Perm {
  QString title, text, icon;
  QColor color;
  PrivacyPane pane;
};
std::array<Perm, 3> perms(ui_core::WindowContext& w);

using PermFlags = std::array<bool, 3>;
// The three checks (Screen Recording, Accessibility, Input Monitoring) through the bridge;
// with `prompt` the system may ask the user.
PermFlags check_perms(ui_core::WindowContext& w, bool prompt = false);
bool check_perm(ui_core::WindowContext& w, std::size_t index, bool prompt);
// Any of the three missing (no prompt).
bool vqkPermissionsMissing(ui_core::WindowContext& w);
// The permission checked with the prompt, then its pane opened.
void open_perm(ui_core::WindowContext& w, std::size_t index);

// What a permission list shows: its rows and the granted count.
class PermissionList : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(int granted READ granted NOTIFY changed)
  Q_PROPERTY(int total READ total CONSTANT)
  Q_PROPERTY(QString header READ header CONSTANT)
  Q_PROPERTY(QString openLabel READ openLabel CONSTANT)
 public:
  PermissionList(ui_core::WindowContext& w, PermFlags ok);
  QVariantList rows() const;
  int granted() const;
  int total() const { return 3; }
  QString header() const;
  QString openLabel() const;
  const PermFlags& ok() const { return ok_; }
  void set_ok(const PermFlags& ok);
  // "Open" of a row.
  Q_INVOKABLE void open(int index);

 signals:
  void changed();

 private:
  ui_core::WindowContext& w_;
  PermFlags ok_;
};

// The guide card of the help-card area: polls the permissions every second while it is
// shown, says once when all are granted, and opens the guide dialog once per run.
class PermissionGuideCard : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* list READ list CONSTANT)
  Q_PROPERTY(bool missing READ missing NOTIFY changed)
 public:
  static constexpr std::int64_t kPollMs = 1000;
  // The card is shown: the poll starts, and the dialog is opened after the first frame
  // when this run has not opened it yet and a permission is missing.
  explicit PermissionGuideCard(ui_core::WindowContext& w);
  ~PermissionGuideCard() override;
  QObject* list() { return &list_; }
  bool missing() const;
  void refresh();
  // The process-wide "the guide was opened by a card" flag.
  static bool guideOpened();
  static void resetGuideOpenedForTests();

 signals:
  void changed();

 private:
  ui_core::WindowContext& w_;
  PermissionList list_;
  std::unique_ptr<ui_core::Timer> poll_, first_frame_;
};

// The guide dialog's body: polls every second and closes the dialog once all are granted.
class PermissionGuideBody : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* list READ list CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString note READ note CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  static constexpr std::int64_t kPollMs = 1000;
  PermissionGuideBody(ui_core::WindowContext& w, std::function<void()> on_done);
  ~PermissionGuideBody() override;
  QObject* list() { return &list_; }
  QString title() const;
  QString note() const;
  QList<QObject*> buttons() const;
  bool polling() const { return poll_->active(); }
  void tick();
  void attach(ui_core::Dialog& d) { dialog_ = &d; }
  Q_INVOKABLE void later();

 private:
  ui_core::WindowContext& w_;
  PermissionList list_;
  std::function<void()> on_done_;
  std::unique_ptr<ui_core::Timer> poll_;
  std::unique_ptr<QObject> later_;
  ui_core::Dialog* dialog_ = nullptr;
};

inline const QString kPermissionGuideTag = QStringLiteral("vqk-permission-guide");
// Opens the guide dialog (whenever it is called).
void vqkShowPermissionGuide(ui_core::WindowContext& w);

// The kind of a notice, from its untranslated texts.
enum class NoticeKind { Daemon, Install, Status, Warning };
NoticeKind notice_kind(const QString& title, const QString& text, const QString& button);

// One notice of the help-card area, from translation keys and its handlers.
class NoticeCard : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(QString button READ button CONSTANT)
  Q_PROPERTY(QString help READ help CONSTANT)
  Q_PROPERTY(bool hasHelp READ hasHelp CONSTANT)
  Q_PROPERTY(bool closable READ closable CONSTANT)
  Q_PROPERTY(QString icon READ icon CONSTANT)
  Q_PROPERTY(QColor tint READ tint CONSTANT)
 public:
  struct Keys {
    QString title, text, button;
    std::optional<QString> help, link;
  };
  NoticeCard(ui_core::WindowContext& w, Keys keys, std::function<void()> on_pressed,
             std::function<void()> on_close = {});
  QString title() const;
  QString text() const;
  QString button() const;
  QString help() const;
  bool hasHelp() const { return keys_.help && keys_.link; }
  bool closable() const { return static_cast<bool>(on_close_); }
  NoticeKind kind() const { return notice_kind(keys_.title, keys_.text, keys_.button); }
  // "gear", "download", "upload" or "warning".
  QString icon() const;
  QColor tint() const;
  Q_INVOKABLE void press();
  Q_INVOKABLE void openHelp();
  Q_INVOKABLE void close();

 private:
  QString tr(const QString& key) const;
  ui_core::WindowContext& w_;
  Keys keys_;
  std::function<void()> on_pressed_, on_close_;
};

// The card keys of one of the home page's help cards: its texts as the page made them,
// a help entry only with both its label and its link.
NoticeCard::Keys notice_keys(const ui_home::HelpCard& card);

// The home page's help-card area in the shell: a notice card for the page's current card,
// or the permission guide card in the place of the permission notices. A card's model is
// replaced, never taken away, so the view's bindings never read a null one.
class VqkHomeNoticesModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QObject* home READ home WRITE setHome NOTIFY homeChanged)
  Q_PROPERTY(QString kind READ kind NOTIFY changed)
  Q_PROPERTY(QObject* notice READ notice NOTIFY changed)
  Q_PROPERTY(QObject* guide READ guide NOTIFY changed)
 public:
  QObject* home() const;
  void setHome(QObject* home);
  // "card", "guide" or empty (nothing shown).
  const QString& kind() const { return kind_; }
  QObject* notice() const { return notice_; }
  QObject* guide() const { return guide_; }
  void classBegin() override {}
  void componentComplete() override;

 signals:
  void homeChanged();
  void changed();

 private:
  void rebuild();
  QPointer<ui_core::WindowContext> w_;
  QPointer<ui_home::DesktopHomePageState> home_;
  QMetaObject::Connection home_changed_;
  QString kind_;
  std::optional<ui_home::HelpCard> shown_;
  QPointer<NoticeCard> notice_;
  QPointer<PermissionGuideCard> guide_;
};

}  // namespace ui_shell
