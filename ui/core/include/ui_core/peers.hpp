#pragma once
// The peer record every peer list shows, the search of the remote-ID field over them,
// and the merged list behind that field (the address book, device groups, LAN and
// recent peers, one entry per ID), which the peer lists provide.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace ui_core {

// Every field is set when the record is made and may be changed in place by the list
// that holds it; a default-made peer is the empty peer.
struct Peer {
  QString id;
  // The remembered password hash; not empty means a password is remembered.
  QString hash;
  // Not empty when a shared address book keeps a password for the peer.
  QString password;
  QString username, hostname, platform, alias;
  QStringList tags;
  bool forceAlwaysRelay = false;
  QString rdpPort, rdpUsername;
  // The last known online state; never written to any JSON form.
  bool online = false;
  QString loginName, device_group_name, note;
  // Carried through from the core's and the server's records: absent, true or false.
  std::optional<bool> same_server;

  // The alias when set, else the ID: what the card shows and "Remote ID" sorts by.
  const QString& getId() const { return alias.isEmpty() ? id : alias; }
};

// The text the remote-ID field searches for: the typed text without spaces when that
// is a number (a grouped ID), else the text as typed; lower-cased either way.
QString peerSearchQuery(const QString& typed);

// The peers whose ID, username, hostname or alias, lower-cased, contains a query. The
// fields are lower-cased once per list, not per keystroke: one linear scan of
// case-sensitive searches serves every keystroke.
class PeerSearchIndex {
 public:
  void reset(const std::vector<Peer>& peers);
  // Indices into the list given to `reset`, in its order.
  std::vector<int> match(const QString& query) const;
  std::size_t size() const { return lowered_.size(); }

 private:
  struct Fields {
    QString id, username, hostname, alias;
  };
  std::vector<Fields> lowered_;
};

// The merged peer list behind the remote-ID field. A new loader has an empty list and is
// neither loading nor loaded.
class AllPeersLoader {
 public:
  virtual ~AllPeersLoader() = default;
  virtual const std::vector<Peer>& peers() const = 0;
  virtual bool isLoading() const = 0;
  virtual bool isLoaded() const = 0;
  // `redraw` runs whenever the merged list or an online flag changes.
  virtual void init(std::function<void()> redraw) = 0;
  // Loads the peer lists once; nothing when loaded or loading.
  virtual void getAllPeers() = 0;
  // The candidates shown: their online states are asked for (debounced).
  virtual void queryOnlines(const std::vector<Peer>& shown) = 0;
  // Stops listening; later callbacks are ignored.
  virtual void clear() = 0;
};

// The loader until the peer lists exist: loaded, and empty.
class NoPeersLoader : public AllPeersLoader {
 public:
  const std::vector<Peer>& peers() const override { return peers_; }
  bool isLoading() const override { return false; }
  bool isLoaded() const override { return true; }
  void init(std::function<void()>) override {}
  void getAllPeers() override {}
  void queryOnlines(const std::vector<Peer>&) override {}
  void clear() override {}

 private:
  std::vector<Peer> peers_;
};

}  // namespace ui_core
