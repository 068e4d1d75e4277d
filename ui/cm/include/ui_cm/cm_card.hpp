#pragma once
// One incoming connection's card in the connection-manager window: the header (who, what
// kind, its state and connected time), the permission board and the control panel, as
// state the QML only draws. Every control acts through the window's ClickGuard.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>

#include "ui_core/timers.hpp"
#include "ui_core/widgets.hpp"
#include "ui_models/server_model.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_cm {

class ClickGuard;
class CmCallModel;

// The panel by the client's state: accept until authorized (even once it ended), then
// authorized until disconnected.
enum class PanelState { accept, authorized, disconnected };
PanelState panel_state(const ui_models::ClientFields& c);

// One permission of the board.
struct CmPerm {
  QString name;     // the core's permission name and the client's flag
  QString tooltip;  // classic text, translated by the caller
  QString zh, en;   // product label
  QString icon;
  quint32 colour;
};
// The board's permissions for a client: a camera gets audio and recording only; any
// other kind the first six, and privacy mode when the core offers it.
std::vector<CmPerm> cm_perms(ui_models::ClientType type, bool privacyOffered);
// The flag of permission `name` on the client; null for an unknown name.
bool* perm_flag(ui_models::ClientFields& c, const QString& name);
// hh:mm:ss, each part at least two digits.
QString format_duration(std::int64_t seconds);
// The monogram of an avatar-less peer: the first character of the trimmed name in upper
// case, "?" when it is empty.
QString monogram(const QString& name);

// What the card reads of its window, so the rules run against a test's values.
struct CardEnv {
  std::function<bool()> canElevate;           // cmCanElevate
  std::function<QString(const QString&)> buildinOption;
  std::function<QString()> privacyModeImpls;  // mainSupportedPrivacyModeImpls
};

class CmCardModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* client READ clientObject CONSTANT)
  Q_PROPERTY(bool product READ product CONSTANT)
  Q_PROPERTY(int panelState READ panelStateInt NOTIFY changed)
  Q_PROPERTY(QVariantList buttonRows READ buttonRows NOTIFY changed)
  Q_PROPERTY(bool showBoard READ showBoard NOTIFY changed)
  Q_PROPERTY(QVariantList perms READ perms NOTIFY changed)
  Q_PROPERTY(bool editable READ editable NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString statusDot READ statusDot NOTIFY changed)
  Q_PROPERTY(bool showElapsed READ showElapsed NOTIFY changed)
  Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
  Q_PROPERTY(QVariantMap pill READ pill NOTIFY changed)
  Q_PROPERTY(QStringList kindLines READ kindLines NOTIFY changed)
  Q_PROPERTY(bool showSideButton READ showSideButton NOTIFY changed)
  Q_PROPERTY(QString sideButtonIcon READ sideButtonIcon NOTIFY changed)
  Q_PROPERTY(QObject* avatar READ avatar NOTIFY changed)
  Q_PROPERTY(QString monogram READ monogramText NOTIFY changed)
  Q_PROPERTY(QString boardTitle READ boardTitle CONSTANT)
  Q_PROPERTY(QString fallbackColour READ fallbackColour NOTIFY changed)
  // The connection's voice call: the product look's call cards, the audio input menu.
  Q_PROPERTY(QObject* call READ callObject CONSTANT)
 public:
  static constexpr std::int64_t kTickMs = 1000;

  CmCardModel(ui_core::WindowContext& w, ui_models::ServerModel& server, ui_models::Client& client,
              ClickGuard& guard, CardEnv env);
  ~CmCardModel() override;

  ui_models::Client* client() const { return client_; }
  QObject* clientObject() const { return client_; }
  bool product() const { return product_; }
  PanelState panelState() const;
  int panelStateInt() const { return static_cast<int>(panelState()); }
  QVariantList buttonRows() const;
  bool showBoard() const;
  QVariantList perms() const;
  bool editable() const;
  QString statusText() const;
  QString statusDot() const;  // "gray", "green" or "orange"
  bool showElapsed() const;
  std::int64_t elapsedSeconds() const { return elapsed_; }
  QString elapsedText() const { return format_duration(elapsed_); }
  QVariantMap pill() const;
  QStringList kindLines() const;
  bool showSideButton() const;
  QString sideButtonIcon() const;
  QObject* avatar() const { return avatar_.get(); }
  QString monogramText() const;
  QString boardTitle() const;
  QString fallbackColour() const;
  CmCallModel& call() const { return *call_; }
  QObject* callObject() const;

  // A control of the panel by its key ("accept", "cancel", ...), through the guard.
  Q_INVOKABLE void press(const QString& key);
  // A tile: the permission switched to the opposite of what it shows, through the guard;
  // shown at once, back when the core refuses.
  Q_INVOKABLE void toggle(const QString& name);
  // The header's side-page button, through the guard.
  Q_INVOKABLE void sidePage();

  // What the card does to its window; unset ones do nothing.
  std::function<void()> minimize;
  std::function<void()> closeWindow;
  std::function<void()> toggleSidePage;
  std::function<void()> noAudioInput;

 signals:
  void changed();
  void elapsedChanged();

 private:
  void act(const QString& key);
  bool canElevate() const;
  ui_core::WindowContext& w_;
  ui_models::ServerModel& server_;
  QPointer<ui_models::Client> client_;
  ClickGuard& guard_;
  CardEnv env_;
  bool product_;
  std::int64_t elapsed_ = 0;
  std::unique_ptr<ui_core::Timer> tick_;
  std::unique_ptr<ui_core::AvatarModel> avatar_;
  std::unique_ptr<CmCallModel> call_;
};

}  // namespace ui_cm
