#pragma once
// One tab of the port-forward window: the peer's port-forward (or RDP) session, its
// container put in the window's registry as "pf_" + peer, the stored rules of the peer, the
// add row's three fields, and the actions on them. Window thread only;
// PortForwardPage.qml draws it in either look.
#include <QColor>
#include <QJsonObject>
#include <QObject>
#include <QVariantList>

#include <memory>
#include <vector>

#include "ui_forward/port_forward_rules.hpp"

class QQuickItem;

namespace ui_core {
class WindowContext;
}
namespace ui_models {
class FFI;
}

namespace ui_forward {

class PortForwardPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString peer READ peer CONSTANT)
  Q_PROPERTY(bool rdp READ rdp CONSTANT)
  Q_PROPERTY(QString localPort READ localPort WRITE setLocalPort NOTIFY fieldsChanged)
  Q_PROPERTY(QString remoteHost READ remoteHost WRITE setRemoteHost NOTIFY fieldsChanged)
  Q_PROPERTY(QString remotePort READ remotePort WRITE setRemotePort NOTIFY fieldsChanged)
  // {"localPort", "remoteHost", "remotePort"} per rule, in stored order.
  Q_PROPERTY(QVariantList rules READ ruleList NOTIFY rulesChanged)
  Q_PROPERTY(bool listening READ listening NOTIFY rulesChanged)
 public:
  // `arg`: the tab's argument ("id", "password", "isSharedPassword", "forceRelay",
  // "connToken"); `rdp` the window's mode. The session starts here.
  PortForwardPage(ui_core::WindowContext& w, const QJsonObject& arg, bool rdp, QObject* parent = nullptr);
  // Closes what close() did not.
  ~PortForwardPage() override;

  const QString& peer() const { return peer_; }
  bool rdp() const { return rdp_; }
  ui_models::FFI& ffi() { return *ffi_; }
  const std::vector<PortForwardRule>& rules() const { return rules_; }
  QVariantList ruleList() const;
  bool listening() const { return listening_shown(rdp_, rules_.size()); }

  QString localPort() const { return local_; }
  QString remoteHost() const { return host_; }
  QString remotePort() const { return remote_; }
  void setLocalPort(const QString& text);
  void setRemoteHost(const QString& text);
  void setRemotePort(const QString& text);

  // What a port field keeps of an edit.
  Q_INVOKABLE QString filterPort(const QString& text) const { return filter_port_text(text); }
  // The classic table's stripe of a row, transparent for an unstriped one.
  Q_INVOKABLE QColor classicRowColor(int row, bool dark) const;
  // The product look's field fill.
  Q_INVOKABLE QColor fieldFill(bool dark) const { return QColor::fromRgba(pf_fill(dark)); }

  // Re-reads the stored rules of the peer; a record that cannot be read keeps the list.
  Q_INVOKABLE void refresh();
  // Adds the add row's rule: nothing while a port is missing or the host is blank. Done,
  // the fields clear; refused, a toast tells why and the fields stay. The list is read
  // again either way.
  Q_INVOKABLE void add();
  // Removes the rule of a local port, then reads the list again; a refusal shows a toast.
  Q_INVOKABLE void remove(int localPort);
  Q_INVOKABLE void newRdp();

  // The page is drawn: the tab controller's selection names the window after this tab.
  void shown();
  // The page's view, made in the window's engine; owned by the caller.
  QQuickItem* makeView();
  // The tab went: the session closes, its dialogs go, the registry entry is dropped. Late
  // answers do nothing.
  void close();

 signals:
  void fieldsChanged();
  void rulesChanged();

 private:
  void refused(const QString& what, const QString& error);

  ui_core::WindowContext& w_;
  QString peer_, tag_;
  bool rdp_ = false;
  bool closed_ = false;
  std::shared_ptr<ui_models::FFI> ffi_;
  QString local_, host_, remote_;
  std::vector<PortForwardRule> rules_;
};

}  // namespace ui_forward
