#pragma once
// The sessions of a terminal window: every tab of one peer shares one session, counted by
// the pages that use it and closed when the last one goes. One registry per window.
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ui_core {
class WindowContext;
}
namespace ui_models {
class FFI;
}

namespace ui_terminal {

class TerminalConnectionManager : public QObject {
  Q_OBJECT
 public:
  explicit TerminalConnectionManager(ui_core::WindowContext& w);
  // Sessions still closing are cut short: their bridge goes with the window.
  ~TerminalConnectionManager() override;

  // The window's registry, made at first use.
  static TerminalConnectionManager& of(ui_core::WindowContext& w);

  // The peer's open session with one more user, or a new terminal session for it (also
  // when the stored one was closed), registered as "terminal_" + peer.
  std::shared_ptr<ui_models::FFI> getConnection(const QString& peer, const std::optional<QString>& password,
                                                std::optional<bool> isSharedPassword, std::optional<bool> forceRelay,
                                                const std::optional<QString>& connToken);
  int getTerminalCount(const QString& peer) const;
  bool hasConnection(const QString& peer) const;
  // One user fewer; the last one closes the session. A page that names the session it
  // used leaves a newer session of the peer (one that replaced a closed one) alone.
  void releaseConnection(const QString& peer, const ui_models::FFI* session = nullptr);
  // The stored session, closed or not; null when none.
  std::shared_ptr<ui_models::FFI> getExistingConnection(const QString& peer) const;

 private:
  ui_core::WindowContext& w_;
  std::map<QString, std::shared_ptr<ui_models::FFI>> connections_;
  std::map<QString, int> ref_counts_;
  // Sessions closing, kept until their close finished.
  std::vector<std::shared_ptr<ui_models::FFI>> closing_;
};

}  // namespace ui_terminal
