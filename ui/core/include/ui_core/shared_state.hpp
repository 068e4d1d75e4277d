#pragma once
// Per-peer facts that several pieces of a window watch at once, kept as observable values
// in the window's registry under a prefix and the peer ID. `find` of a tag that is not
// registered is an error value, never an exception: writers skip their update on it.
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <utility>

namespace ui_core {

// One observable value; `changed` fires on every set, as its readers expect.
class ObservableBool : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool value READ value WRITE set NOTIFY changed)
 public:
  explicit ObservableBool(bool v = false) : v_(v) {}
  bool value() const { return v_; }
  void set(bool v) {
    v_ = v;
    emit changed();
  }
 signals:
  void changed();

 private:
  bool v_;
};

class ObservableInt : public QObject {
  Q_OBJECT
  Q_PROPERTY(int value READ value WRITE set NOTIFY changed)
 public:
  explicit ObservableInt(int v = 0) : v_(v) {}
  int value() const { return v_; }
  void set(int v) {
    v_ = v;
    emit changed();
  }
 signals:
  void changed();

 private:
  int v_;
};

class ObservableText : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString value READ value WRITE set NOTIFY changed)
 public:
  explicit ObservableText(QString v = {}) : v_(std::move(v)) {}
  const QString& value() const { return v_; }
  void set(const QString& v) {
    v_ = v;
    emit changed();
  }
 signals:
  void changed();

 private:
  QString v_;
};

inline const QString kInvalidValueStr = QStringLiteral("InvalidValueStr");

// How a peer's connection runs; secure + direct names the tab's connection icon.
class ConnectionType : public QObject {
  Q_OBJECT
 public:
  ObservableText secure{kInvalidValueStr}, direct{kInvalidValueStr}, stream_type{kInvalidValueStr};
  void setSecure(bool v) { secure.set(v ? QStringLiteral("secure") : QStringLiteral("insecure")); }
  void setDirect(bool v) { direct.set(v ? QString() : QStringLiteral("_relay")); }
  void setStreamType(const QString& v) { stream_type.set(v); }
  bool isValid() const {
    return secure.value() != kInvalidValueStr && direct.value() != kInvalidValueStr &&
           stream_type.value() != kInvalidValueStr;
  }
  QString icon() const {
    return QStringLiteral("assets/") + secure.value() + direct.value() + QStringLiteral(".svg");
  }
};

class LinkStats : public QObject {
  Q_OBJECT
 public:
  ObservableText delay;
  ObservableBool fec;
};

// The window's registry: (type, tag) -> one shared object. Deleting a tag only drops the
// registry's reference; holders keep theirs.
class StateRegistry {
 public:
  template <class T>
  bool is_registered(const QString& tag) const {
    return objects_.count({std::type_index(typeid(T)), tag}) != 0;
  }
  template <class T>
  std::expected<std::shared_ptr<T>, QString> find(const QString& tag) const {
    auto it = objects_.find({std::type_index(typeid(T)), tag});
    if (it == objects_.end())
      return std::unexpected(
          QStringLiteral("\"%1\" not found. You need to call \"put\" first").arg(tag));
    return std::static_pointer_cast<T>(it->second);
  }
  template <class T>
  std::shared_ptr<T> put(std::shared_ptr<T> object, const QString& tag) {
    objects_[{std::type_index(typeid(T)), tag}] = object;
    return object;
  }
  template <class T>
  void remove(const QString& tag) {
    objects_.erase({std::type_index(typeid(T)), tag});
  }
  std::size_t size() const { return objects_.size(); }

 private:
  std::map<std::pair<std::type_index, QString>, std::shared_ptr<void>> objects_;
};

// One holder per fact: its tag prefix, value type and the value `init` sets.
template <class T, class V>
struct StateHolder {
  const char* prefix;
  V initial;
  bool keep_existing;  // init leaves a registered value unchanged

  QString tag(const QString& id) const { return QString::fromLatin1(prefix) + id; }
  std::shared_ptr<T> init(StateRegistry& r, const QString& id) const {
    auto found = r.find<T>(tag(id));
    if (found) {
      if (!keep_existing) (*found)->set(initial);
      return *found;
    }
    return r.put(std::make_shared<T>(initial), tag(id));
  }
  std::expected<std::shared_ptr<T>, QString> find(const StateRegistry& r, const QString& id) const {
    return r.find<T>(tag(id));
  }
  void remove(StateRegistry& r, const QString& id) const { r.remove<T>(tag(id)); }
};

inline const StateHolder<ObservableText, QString> PrivacyModeState{"privacy_mode_", QString(),
                                                                   true};
inline const StateHolder<ObservableBool, bool> BlockInputState{"block_input_", false, false};
inline const StateHolder<ObservableInt, int> CurrentDisplayState{"current_display_", 0, false};
inline const StateHolder<ObservableBool, bool> KeyboardEnabledState{"keyboard_enabled_", true,
                                                                    false};
inline const StateHolder<ObservableBool, bool> ShowRemoteCursorState{"show_remote_cursor_", false,
                                                                     false};
inline const StateHolder<ObservableBool, bool> ShowRemoteCursorLockState{"show_remote_cursor_lock_",
                                                                         false, false};
inline const StateHolder<ObservableBool, bool> RemoteCursorMovedState{"remote_cursor_moved_", false,
                                                                      false};
inline const StateHolder<ObservableText, QString> FingerprintState{"fingerprint_", QString(),
                                                                   false};
inline const StateHolder<ObservableInt, int> UnreadChatCountState{"unread_chat_count_", 0, false};

// A per-peer boolean option; the tag keeps the braces: "peer_{zoom-cursor}_<id>".
struct PeerBoolOption {
  static QString tag(const QString& option, const QString& id) {
    return QStringLiteral("peer_{") + option + QStringLiteral("}_") + id;
  }
  static std::shared_ptr<ObservableBool> init(StateRegistry& r, const QString& option,
                                              const QString& id,
                                              const std::function<bool()>& initial);
  static std::expected<std::shared_ptr<ObservableBool>, QString> find(const StateRegistry& r,
                                                                      const QString& option,
                                                                      const QString& id) {
    return r.find<ObservableBool>(tag(option, id));
  }
  static void remove(StateRegistry& r, const QString& option, const QString& id) {
    r.remove<ObservableBool>(tag(option, id));
  }
};

struct ConnectionTypeState {
  static QString tag(const QString& id) { return QStringLiteral("connection_type_") + id; }
  static std::shared_ptr<ConnectionType> init(StateRegistry& r, const QString& id);
  static std::expected<std::shared_ptr<ConnectionType>, QString> find(const StateRegistry& r,
                                                                      const QString& id) {
    return r.find<ConnectionType>(tag(id));
  }
  static void remove(StateRegistry& r, const QString& id) { r.remove<ConnectionType>(tag(id)); }
};

struct LinkStatsState {
  static QString tag(const QString& id) { return QStringLiteral("link_stats_") + id; }
  // Registers a new record first when there is none; never fails.
  static std::shared_ptr<LinkStats> find(StateRegistry& r, const QString& id);
  static void remove(StateRegistry& r, const QString& id) { r.remove<LinkStats>(tag(id)); }
};

struct RemoteCountState {
  static QString tag() { return QStringLiteral("remote_count_"); }
  static std::shared_ptr<ObservableInt> init(StateRegistry& r);
  static std::expected<std::shared_ptr<ObservableInt>, QString> find(const StateRegistry& r) {
    return r.find<ObservableInt>(tag());
  }
};

void initSharedStates(StateRegistry& r, const QString& id);
void removeSharedStates(StateRegistry& r, const QString& id);

}  // namespace ui_core
