#pragma once
// The settings page: the tabs this build shows (decided once per process), the selected
// tab and the page controller in the window's registry while a page lives, one state per
// tab kept while the user moves between them, and the blocks of input while the machine
// is controlled from afar. Every tab's writes go through `writesAllowed`.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QFuture>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"

namespace ui_core {
class WindowContext;
class RemoteBlockModel;
}  // namespace ui_core

namespace ui_settings {

// What the build and the machine decide for the settings, read once from the core.
struct BuildFlags {
  bool incomingOnly = false, outgoingOnly = false, customClient = false;
  bool disableSettings = false, disableAccount = false;
  // The built-in options "hide-general-settings", "hide-security-settings",
  // "hide-network-settings" set to "Y".
  bool hideGeneral = false, hideSecurity = false, hideNetwork = false;
  bool windows = false, macos = false;  // the host's system
  bool installed = false;
  bool product = false;  // the product look
  static BuildFlags read(ui_core::WindowContext& w);
};

// The tab keys in their order; "SettingsTabKey." + the key is a key's text form.
inline const QStringList kAllTabKeys{QStringLiteral("general"), QStringLiteral("safety"), QStringLiteral("network"),
                                     QStringLiteral("display"), QStringLiteral("account"), QStringLiteral("printer"),
                                     QStringLiteral("about")};
// The tabs a build shows, in order.
QStringList visible_tabs(const BuildFlags& flags);
// The tabs of this process: `visible_tabs` of the first window that asks, then kept.
const QStringList& tabKeys(ui_core::WindowContext& w);
// Tests only: the next `tabKeys` reads the flags again.
void reset_tab_keys_for_testing();

// The pages' position: the selected page's index, moved without animation.
class SettingsPageController : public QObject {
  Q_OBJECT
  Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
 public:
  explicit SettingsPageController(int initial) : index_(initial) {}
  int currentIndex() const { return index_; }
  Q_INVOKABLE void jumpToPage(int index);
 signals:
  void currentIndexChanged();

 private:
  int index_;
};

class SettingsPageState;

// One tab of the page: its key, its view (a QML file of this module) and the state the
// view is given, made when the page starts (none: the view has only the page).
struct TabPage {
  QString key;
  QString label;  // translation key
  QString icon;   // the classic look's icon name, "-outline" added when not selected
  QString symbol;  // the product look's symbol
  QString view;
  std::function<std::unique_ptr<QObject>(SettingsPageState&)> make;
};
// Every tab's entry, in the tab order.
const std::vector<TabPage>& tab_pages();

class SettingsPageState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString initialPage READ initialPage WRITE setInitialPage NOTIFY started)
  Q_PROPERTY(bool ready READ ready NOTIFY started)
  Q_PROPERTY(QStringList tabKeys READ keys NOTIFY started)
  Q_PROPERTY(QVariantList tabs READ tabs NOTIFY started)
  Q_PROPERTY(QString selectedTab READ selectedTab NOTIFY selectedTabChanged)
  Q_PROPERTY(QObject* controller READ controllerObject NOTIFY started)
  Q_PROPERTY(bool product READ product NOTIFY started)
  Q_PROPERTY(bool dimmed READ dimmed NOTIFY blockChanged)
  Q_PROPERTY(bool inputBlocked READ inputBlocked NOTIFY blockChanged)
  Q_PROPERTY(QObject* block READ blockModel NOTIFY started)

 public:
  static constexpr std::int64_t kCanBeBlockedPollMs = 1000;

  // QML: the window is the engine's, found when the page is complete.
  explicit SettingsPageState(QObject* parent = nullptr);
  // C++: started at once.
  SettingsPageState(ui_core::WindowContext& w, const QString& initialPage, QObject* parent = nullptr);
  ~SettingsPageState() override;

  void classBegin() override {}
  void componentComplete() override;

  const QString& initialPage() const { return initial_page_; }
  void setInitialPage(const QString& key);
  bool ready() const { return w_ != nullptr; }
  QStringList keys() const { return keys_; }
  QVariantList tabs() const;
  QString selectedTab() const { return selected_ ? selected_->value() : QString(); }
  SettingsPageController* controller() const { return controller_.get(); }
  QObject* controllerObject() const { return controller_.get(); }
  bool product() const { return flags_.product; }
  const BuildFlags& flags() const { return flags_; }
  ui_core::WindowContext* window() const { return w_; }

  // Remote control dims the page: a remote session runs and may not change settings.
  bool dimmed() const;
  bool inputBlocked() const;
  // No tab writes while the page is dimmed or its input blocked.
  bool writesAllowed() const { return !dimmed() && !inputBlocked(); }
  QObject* blockModel() const;

  // The tab's state and view; null and empty for a tab the page does not hold.
  Q_INVOKABLE QObject* tabState(const QString& key) const;
  Q_INVOKABLE QUrl tabView(const QString& key) const;
  // A tap on a tab of the list (the product list moves also to the selected one).
  Q_INVOKABLE void selectTab(const QString& key);
  // The application came back to the front: the input block decided again.
  void resumed();
  // Every window rebuilds with the changed option (this one alone unless set).
  std::function<void()> reloadAll;
  void reloadAllWindows();
  // The platform's folder picker (Qt Quick's in the window's engine unless set): the folder
  // chosen, or none.
  std::function<QFuture<std::optional<QString>>(const QString& title, const QString& start)> pickFolder;
  // Whether a user is signed in, and the sign-in dialog's answer; unset: the window's
  // user and the look's sign-in dialog (userSignedIn, askSignIn).
  std::function<bool()> signedIn;
  std::function<QFuture<bool>()> loginDialog;
  bool userSignedIn() const;
  QFuture<bool> askSignIn();
  // What opens the automation page; the shell sets it (through the view's signal).
  std::function<void()> onOpenAutomation;
  Q_INVOKABLE void openAutomation() {
    if (onOpenAutomation) onOpenAutomation();
    emit automationRequested();
  }

 signals:
  void started();
  void selectedTabChanged();
  void blockChanged();
  void automationRequested();

 private:
  void start(ui_core::WindowContext& w);
  void poll();

  ui_core::WindowContext* w_ = nullptr;
  QString initial_page_ = QStringLiteral("general");
  BuildFlags flags_;
  QStringList keys_;
  std::shared_ptr<ui_core::ObservableText> selected_;
  std::shared_ptr<SettingsPageController> controller_;
  bool can_be_blocked_ = false;
  std::shared_ptr<ui_core::ObservableBool> input_blocked_ = std::make_shared<ui_core::ObservableBool>(false);
  std::unique_ptr<ui_core::RemoteBlockModel> block_;
  std::unique_ptr<ui_core::Timer> poll_;
  std::map<QString, std::unique_ptr<QObject>> tab_states_;
};

// Shows the settings at `key` from anywhere in the window: an open page moves there at
// once, else `add_setting` opens one at it. A key the build does not show does nothing.
void switch2page(ui_core::WindowContext& w, const QString& key, const std::function<void(const QString&)>& add_setting);

// Registers Quillon.Settings once per process.
void register_settings_module();

}  // namespace ui_settings
