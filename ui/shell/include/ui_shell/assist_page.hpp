#pragma once
// The shell's page for controlling another device: the typed ID or LAN address starts a
// remote-desktop session or one of the other kinds; its state lives while it is shown.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

#include "ui_home/connection_page.hpp"
#include "ui_peers/peer_tab_page.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_shell {

// The field's text with every space removed, then trimmed.
QString vqk_normalised_id(const QString& text);

class VqkAssistPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  // The normalised ID: the selected recent peer and the hero's preview.
  Q_PROPERTY(QString selectedId READ selectedId NOTIFY textChanged)
  Q_PROPERTY(QVariantList modes READ modes CONSTANT)
  Q_PROPERTY(QObject* recentView READ recentView CONSTANT)
 public:
  // The mode actions' keys, in the bar's order (the last is the More cell).
  static constexpr const char* kFiles = "files";
  static constexpr const char* kViewOnly = "viewOnly";
  static constexpr const char* kTerminal = "terminal";
  static constexpr const char* kPortMapping = "portMapping";
  static constexpr const char* kCamera = "camera";

  // Opening the page: forced relay off, and the last remote ID into an empty field.
  VqkAssistPage(ui_core::WindowContext& w, ui_home::ConnectFn connect);
  ~VqkAssistPage() override;

  const QString& text() const { return text_; }
  void setText(const QString& text);
  QString selectedId() const { return vqk_normalised_id(text_); }
  // {"key", "icon", "label"} each.
  QVariantList modes() const;

  struct GoFlags {
    bool isFileTransfer = false, isTcpTunneling = false, isTerminal = false, isViewCamera = false, viewOnly = false;
  };
  // Starts the connection of the typed ID.
  void go(GoFlags flags);
  // Enter and "Connect": a remote desktop.
  Q_INVOKABLE void connectDesktop() { go({}); }
  Q_INVOKABLE void runMode(const QString& key);
  // A recent peer chosen: its ID into the field.
  Q_INVOKABLE void select(const QString& peer_id);
  // The recent peers' cards; none in a window without peer models.
  QObject* recentView() { return recent_.get(); }

 signals:
  void textChanged();

 private:
  ui_core::WindowContext& w_;
  ui_home::ConnectFn connect_;
  QString text_;
  std::unique_ptr<ui_peers::PeerCardsView> recent_;
};

}  // namespace ui_shell
