#pragma once
// The message centre: the API server's short product messages, polled every minute into a
// bounded local list whose read and deleted marks survive restarts, the bell with its
// unread badge, and the panel (list and detail) it opens.
#include <QtQml/qqmlregistration.h>
#include <QDate>
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ui_core/dialogs.hpp"
#include "ui_core/timers.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_shell {

struct VqkMessage {
  // Server texts are cut to these many characters; "id" beyond 2^53 is refused, as a JSON
  // number past it does not survive a reader that keeps numbers as doubles.
  static constexpr qsizetype kMaxTitle = 200, kMaxBody = 10'000, kMaxCreatedAt = 32;
  static constexpr std::int64_t kMaxId = std::int64_t{1} << 53;

  std::int64_t id = 0;
  QString title, body;
  bool important = false;
  QString created_at;

  // None when the element is no object or its "id" is not an integer in 0..kMaxId.
  static std::optional<VqkMessage> fromJson(const nlohmann::json& json);
  // {"id", "title", "body", "level" (1 or 0), "created_at"}, in that order.
  nlohmann::ordered_json toJson() const;
  bool operator==(const VqkMessage&) const = default;
};

// The messages of a reply body {"list": [...]} (a missing or null list is empty); none
// when the body, the list or any element is unusable.
std::optional<std::vector<VqkMessage>> vqkParseMessages(const QString& body);

struct VqkMerge {
  std::vector<VqkMessage> add;
  std::int64_t baseline = 0;
};
// Which fetched messages join the list, and the next baseline: the backlog present at the
// first poll of an owner is skipped unless read marks exist already.
VqkMerge vqkMergeMessages(std::optional<std::int64_t> baseline, const std::vector<VqkMessage>& current,
                          const std::set<std::int64_t>& hidden, bool owner_changed,
                          const std::vector<VqkMessage>& fetched, bool read_non_empty);

// The list's time of a created-at text on `today`: the text itself when short, the hour and
// minute on that day, else the month and day.
QString vqkShortTime(const QString& created_at, const QDate& today);

// The window's message centre (the main window holds the one there is).
class VqkMessageCenter : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxMessages = 200, kMaxRead = 200, kMaxHidden = 500;
  static constexpr std::int64_t kPollMs = 60'000;

  explicit VqkMessageCenter(ui_core::WindowContext& w);

  // Once: loads the stored state, polls now and then every minute.
  void start();
  bool started() const { return timer_ != nullptr; }
  // One poll; completes when it is over, whatever its outcome.
  QFuture<void> fetch();
  void markRead(const std::vector<std::int64_t>& ids);
  void hide(const std::vector<std::int64_t>& ids);

  const std::vector<VqkMessage>& messages() const { return messages_; }
  std::vector<VqkMessage> visible() const;
  int unread() const;
  bool isRead(std::int64_t id) const { return read_.count(id) > 0; }
  bool isHidden(std::int64_t id) const { return hidden_.count(id) > 0; }

 signals:
  void changed();

 private:
  void loadRead();
  void loadCache();
  void put(const std::vector<VqkMessage>& more);
  void merge(const std::vector<VqkMessage>& fetched, bool with_token);
  void revoked();
  void store(const QString& key, const QString& value);

  ui_core::WindowContext& w_;
  std::vector<VqkMessage> messages_;
  std::set<std::int64_t> read_, hidden_;
  std::vector<std::int64_t> read_order_;
  std::unique_ptr<ui_core::Timer> timer_;
};

// The panel: the visible messages, or the detail of the selected one.
class VqkMessagePanelModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool detail READ detail NOTIFY changed)
  Q_PROPERTY(QVariantMap selected READ selected NOTIFY changed)
  Q_PROPERTY(QVariantMap texts MEMBER texts CONSTANT)
 public:
  VqkMessagePanelModel(ui_core::WindowContext& w, VqkMessageCenter& center);
  // {"id" (text), "title", "body", "time", "createdAt", "important", "read"} per visible message.
  QVariantList rows() const;
  bool detail() const { return selected_.has_value(); }
  QVariantMap selected() const;
  Q_INVOKABLE void open(const QString& id);
  Q_INVOKABLE void back();
  Q_INVOKABLE void remove(const QString& id);
  Q_INVOKABLE void deleteSelected();
  Q_INVOKABLE void markAllRead();
  Q_INVOKABLE void clearAll();
  Q_INVOKABLE void done();
  void attach(ui_core::Dialog& d) { dialog_ = &d; }
  QVariantMap texts;

 signals:
  void changed();

 private:
  ui_core::WindowContext& w_;
  VqkMessageCenter& center_;
  std::optional<std::int64_t> selected_;
  QPointer<ui_core::Dialog> dialog_;
};

// Polls once more and shows the panel; completes when it closes.
QFuture<void> vqkShowMessageCenter(ui_core::WindowContext& w);

// The bell's state: starts the window's message centre when first shown.
class VqkMessageBellModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(int unread READ unread NOTIFY changed)
  Q_PROPERTY(QString badge READ badge NOTIFY changed)
  Q_PROPERTY(QString tip READ tip NOTIFY changed)
 public:
  int unread() const;
  // The count, or "99+" above 99; empty at 0.
  QString badge() const;
  QString tip() const;
  Q_INVOKABLE void open();
  void classBegin() override {}
  void componentComplete() override;

 signals:
  void changed();

 private:
  QPointer<ui_core::WindowContext> w_;
  QPointer<VqkMessageCenter> center_;
};

}  // namespace ui_shell
