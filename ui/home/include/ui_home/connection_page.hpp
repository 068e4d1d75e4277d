#pragma once
// The classic home's right-hand pane: the remote-ID field with its candidates, the relay
// toggle, Connect and the session-kind menu. Every rule lives here; the view only shows
// these properties and forwards the user's input.
#include <QAbstractListModel>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

#include "ui_core/peers.hpp"
#include "ui_core/uni_links.hpp"
#include "ui_core/widgets.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_home {

// The list height for n candidates: 52, 100, 146, 193, then 50 each, at most 200.
double candidateListMaxHeight(int n);
// A dotted IPv4 form with an optional port, or any text with a ":" (a host with a port,
// an IPv6 address); host names without a port and peer IDs are not addresses.
bool looksLikeAddress(const QString& text);

// Starts the session the page asks for (`connect` of the links).
using ConnectFn = std::function<QFuture<void>(const ui_core::ConnectArgs&)>;

// The candidates the list shows; a single row with `placeholder` set while the peers load.
class PeerCandidates : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdRole = Qt::UserRole + 1, FormattedIdRole, AliasRole, UsernameRole, HostnameRole,
              PlatformRole, OnlineRole, TagsRole, PlaceholderRole };
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void set(std::vector<ui_core::Peer> peers, bool placeholder);
  const std::vector<ui_core::Peer>& peers() const { return peers_; }
  bool placeholder() const { return placeholder_; }

 private:
  std::vector<ui_core::Peer> peers_;
  bool placeholder_ = false;
};

class ConnectionPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* idController READ idController CONSTANT)
  Q_PROPERTY(QObject* candidates READ candidates CONSTANT)
  Q_PROPERTY(bool candidatesOpen READ candidatesOpen NOTIFY candidatesChanged)
  Q_PROPERTY(bool candidatesLoading READ candidatesLoading NOTIFY candidatesChanged)
  Q_PROPERTY(double candidateListHeight READ candidateListHeight NOTIFY candidatesChanged)
  Q_PROPERTY(bool fieldFocused READ fieldFocused NOTIFY changed)
  Q_PROPERTY(bool hintVisible READ hintVisible NOTIFY changed)
  Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY changed)
  Q_PROPERTY(bool forceRelay READ forceRelay NOTIFY changed)
  Q_PROPERTY(bool showOnlineStatus READ showOnlineStatus CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString titleTip READ titleTip CONSTANT)
  Q_PROPERTY(QString hint READ hint CONSTANT)
  Q_PROPERTY(QString connectLabel READ connectLabel CONSTANT)
  Q_PROPERTY(QVariantList relaySegments READ relaySegments CONSTANT)
  Q_PROPERTY(QVariantList kindEntries READ kindEntries CONSTANT)
 public:
  // The kinds of the menu, in its order (0 is the remote desktop of Connect).
  enum Kind { Desktop = 0, FileTransfer, ViewCamera, Terminal, TcpTunneling };
  Q_ENUM(Kind)

  // `loader`: the merged peers (none: loaded and empty). Registers the ID field's
  // controller in the window's registry, so that a connect from anywhere in the window
  // shows its ID there.
  ConnectionPage(ui_core::WindowContext& w, ConnectFn connect,
                 std::unique_ptr<ui_core::AllPeersLoader> loader = nullptr);
  ~ConnectionPage() override;

  QObject* idController() { return id_.get(); }
  QObject* candidates() { return &candidates_; }
  bool candidatesOpen() const { return candidates_.rowCount() > 0; }
  bool candidatesLoading() const { return candidates_.placeholder(); }
  double candidateListHeight() const { return candidateListMaxHeight(candidates_.rowCount()); }
  bool fieldFocused() const { return focused_; }
  bool hintVisible() const { return !focused_; }
  bool menuOpen() const { return menu_open_; }
  bool forceRelay() const { return force_relay_; }
  bool showOnlineStatus() const { return show_online_status_; }
  // Translated when read: a view made after a change of the UI language shows the new one.
  QString title() const;
  QString titleTip() const;
  QString hint() const;
  QString connectLabel() const;
  QVariantList relaySegments() const;
  QVariantList kindEntries() const;

  // The field's text changed (typed, pasted or written from outside): the ID is
  // regrouped and the candidates follow it.
  Q_INVOKABLE void edited(const QString& text, int caret);
  Q_INVOKABLE void setFieldFocused(bool focused);
  // A tap on a candidate: its ID goes into the field, which gives up the focus.
  Q_INVOKABLE void selectCandidate(int row);
  Q_INVOKABLE void setForceRelay(bool relay);
  Q_INVOKABLE void openMenu();
  // The menu closed, with a choice (a Kind) or without one (-1).
  Q_INVOKABLE void closeMenu(int kind = -1);
  Q_INVOKABLE void onConnect(int kind = Desktop);
  // After the first frame: an empty field shows the last remote ID.
  Q_INVOKABLE void afterFirstFrame();
  // The main window is closing.
  void windowClosing();

 signals:
  void changed();
  void candidatesChanged();
  // The field gives up the focus (a candidate was chosen).
  void unfocusField();

 private:
  void recompute();

  ui_core::WindowContext& w_;
  ConnectFn connect_;
  std::unique_ptr<ui_core::AllPeersLoader> loader_;
  std::shared_ptr<ui_core::IDTextEditingController> id_;
  PeerCandidates candidates_;
  ui_core::PeerSearchIndex index_;
  QString typed_;
  bool focused_ = false, menu_open_ = false, force_relay_ = false, show_online_status_ = true;
};

}  // namespace ui_home
