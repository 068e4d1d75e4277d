#pragma once
// The automation settings page's model: the device side's automation state as the page
// shows it, and every operation of the page as one request through mainAutomationControl.
// Requests run one at a time in the order made; a poll is skipped while one is in flight,
// a user action never is. One per page, window thread.
#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui_automation/mcp_setup.hpp"

namespace ui_core {
class Timer;
class WindowContext;
}  // namespace ui_core

namespace ui_automation {

struct PairingRow {
  QString id;  // empty when the device sent no text: the card has no actions
  QString name, account, controller;
  QStringList scopes;
  bool operator==(const PairingRow&) const = default;
};
struct GrantRow {
  QString id, name, controller;
  QStringList scopes;
  bool operator==(const GrantRow&) const = default;
};
struct JobRow {
  QString id, status, label, kind;
  bool operator==(const JobRow&) const = default;
};
struct TerminalRow {
  QString id, shell, status;
  bool operator==(const TerminalRow&) const = default;
};

// What the page reads of one state answer; anything of the wrong type reads as absent.
struct AutomationState {
  bool enabled = false;
  std::vector<PairingRow> pending;
  std::vector<GrantRow> grants;
  std::vector<JobRow> jobs;
  std::vector<TerminalRow> terminals;
  int jobRetentionDays = 7;
  bool clientRootsConfigured = false;
  QStringList clientRoots, suggestedClientRoots;
  bool windowsSetupRequired = false;
  QString desktop, home;
};

// Each list of an answer is read up to this many entries.
inline constexpr std::size_t kAutomationListLimit = 1000;
inline constexpr int kRetentionMaxDays = 36500;

// One answer of the device side: its "error" (as text; a non-text value as its JSON) or
// the state; none when the text is not a JSON object.
struct AutomationAnswer {
  std::optional<QString> error;
  AutomationState state;
};
std::optional<AutomationAnswer> read_automation_answer(std::string_view text);

// A directory field's text as the list sent: lines trimmed, empty ones dropped, in order.
QStringList directory_list(const QString& text);

// The content of the page's dialogs: the setup check's lines, or a value button's options
// (each {"value", "label", "current"}), closed with the chosen value.
class AutomationDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString glyph MEMBER glyph CONSTANT)
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QStringList lines MEMBER lines CONSTANT)
  Q_PROPERTY(QVariantList options MEMBER options CONSTANT)
  Q_PROPERTY(QString doneLabel MEMBER done_label CONSTANT)
 public:
  QString glyph, title, done_label;
  QStringList lines;
  QVariantList options;
};

// One list of the page, rows keyed by ID: an answer with the same IDs in the same order
// changes the rows in place (delegates keep their state), any other replaces the list.
class AutomationRows : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  explicit AutomationRows(QStringList roles, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(rows_.size()); }
  // Each row: a value per role, in the order of the roles; the first role is the ID.
  void set_rows(std::vector<QVariantList> rows);
  QVariant value(int row, const QString& role) const;

 signals:
  void countChanged();

 private:
  QStringList roles_;
  std::vector<QVariantList> rows_;
};

class AutomationSettingsModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool hasState READ hasState NOTIFY changed)
  Q_PROPERTY(bool automationEnabled READ automationEnabled NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed)
  Q_PROPERTY(int grantCount READ grantCount NOTIFY changed)
  Q_PROPERTY(int runningCount READ runningCount NOTIFY changed)
  Q_PROPERTY(int jobCount READ jobCount NOTIFY changed)
  Q_PROPERTY(bool moreJobs READ moreJobs NOTIFY changed)
  Q_PROPERTY(int jobLimit READ jobLimit NOTIFY changed)
  Q_PROPERTY(int durationHours READ durationHours WRITE setDurationHours NOTIFY changed)
  Q_PROPERTY(int retentionDays READ retentionDays NOTIFY changed)
  Q_PROPERTY(QVariantList retentionOptions READ retentionOptions NOTIFY changed)
  Q_PROPERTY(QVariantList durationOptions READ durationOptions CONSTANT)
  Q_PROPERTY(QVariantMap selectedScopes READ selectedScopes NOTIFY changed)
  Q_PROPERTY(QStringList busyPairings READ busyPairings NOTIFY changed)
  Q_PROPERTY(QString targetRoots READ targetRoots WRITE editTargetRoots NOTIFY targetRootsChanged)
  Q_PROPERTY(QString clientRoots READ clientRoots WRITE setClientRoots NOTIFY clientRootsChanged)
  Q_PROPERTY(QString profile READ profile WRITE setProfile NOTIFY profileChanged)
  Q_PROPERTY(bool testing READ testing NOTIFY testingChanged)
  Q_PROPERTY(QObject* pairings READ pairings CONSTANT)
  Q_PROPERTY(QObject* grants READ grants CONSTANT)
  Q_PROPERTY(QObject* jobs READ jobs CONSTANT)
  Q_PROPERTY(QObject* terminals READ terminals CONSTANT)

 public:
  static constexpr std::int64_t kPollMs = 2000;
  static constexpr int kJobPage = 20;

  // QML: the window is the engine's, found when the page is complete.
  explicit AutomationSettingsModel(QObject* parent = nullptr);
  // C++: started at once.
  explicit AutomationSettingsModel(ui_core::WindowContext& window, QObject* parent = nullptr);
  ~AutomationSettingsModel() override;

  void classBegin() override {}
  void componentComplete() override;

  bool loaded() const { return loaded_; }
  // A request is in flight.
  bool busy() const { return busy_; }
  bool hasState() const { return state_.has_value(); }
  bool automationEnabled() const { return state_ && state_->enabled; }
  // The last failure as the page shows it: its sentence through the translation table, a
  // cause after ": " as it came.
  QString error() const;
  int pendingCount() const;
  int grantCount() const;
  int runningCount() const;
  int jobCount() const;
  bool moreJobs() const { return jobCount() > job_limit_; }
  int jobLimit() const { return job_limit_; }
  int durationHours() const { return duration_hours_; }
  void setDurationHours(int hours);
  int retentionDays() const { return state_ ? state_->jobRetentionDays : 7; }
  QVariantList retentionOptions() const;
  QVariantList durationOptions() const;
  QVariantMap selectedScopes() const;
  QStringList busyPairings() const { return busy_pairings_.values(); }
  QString targetRoots() const { return target_roots_; }
  // The user's edit: the field is no longer filled from the state.
  void editTargetRoots(const QString& text);
  QString clientRoots() const { return client_roots_; }
  void setClientRoots(const QString& text);
  QString profile() const { return profile_; }
  void setProfile(const QString& text);
  bool testing() const { return testing_; }
  QObject* pairings() const { return pairings_; }
  QObject* grants() const { return grants_; }
  QObject* jobs() const { return jobs_; }
  QObject* terminals() const { return terminals_; }

  // Retry: a poll.
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void setAutomationEnabled(bool enabled);
  Q_INVOKABLE void toggleScope(const QString& pairing, const QString& scope);
  Q_INVOKABLE bool canApprove(const QString& pairing) const;
  Q_INVOKABLE void approve(const QString& pairing);
  Q_INVOKABLE void reject(const QString& pairing);
  Q_INVOKABLE void revoke(const QString& grant);
  Q_INVOKABLE void saveDirectories();
  // Cancel task while it is queued or running, Remove record otherwise.
  Q_INVOKABLE void jobAction(const QString& job);
  Q_INVOKABLE void closeTerminal(const QString& terminal);
  Q_INVOKABLE void chooseRetention(int days);
  Q_INVOKABLE void showMoreJobs();
  Q_INVOKABLE QString scopeLabel(const QString& scope) const;
  Q_INVOKABLE QString statusLabel(const QString& status) const;
  Q_INVOKABLE void copyConfig();
  Q_INVOKABLE void selfTest();

  // One answer of the device side as a poll's: an error, or the state applied.
  void apply_answer(const QString& answer);

  // A value button's list dialog: "duration" or "retention".
  Q_INVOKABLE void openChoice(const QString& which);

  // Tests: the tool runner and path of the setup check.
  void set_tools(ToolRunner* tools, QString tool_path) {
    tools_ = tools;
    tool_path_ = std::move(tool_path);
  }
  static const QString kCheckTag, kChoiceTag;

 signals:
  void changed();
  void targetRootsChanged();
  void clientRootsChanged();
  void profileChanged();
  void testingChanged();

 private:
  struct Request {
    nlohmann::json body;
    // Set for a request whose answer is not a state (the self test): it gets the text.
    std::function<void(std::expected<QString, QString>)> raw;
    QString pairing;  // the card kept disabled until the answer
  };
  void start(ui_core::WindowContext& window);
  void enqueue(Request request);
  void send_next();
  void answered(const Request& r, std::expected<QString, QString> answer);
  void apply(AutomationState state);
  void apply_rows();
  void set_testing(bool on);
  QString lt(const char* zh, const char* en) const;
  QFuture<QString> control(const QString& text);

  QPointer<ui_core::WindowContext> w_;
  std::unique_ptr<ui_core::Timer> timer_;
  std::deque<Request> queue_;
  bool busy_ = false;
  bool loaded_ = false;
  std::optional<AutomationState> state_;
  std::optional<QString> error_;
  QString target_roots_, client_roots_, profile_ = QStringLiteral("default");
  bool roots_loaded_ = false, target_edited_ = false;
  std::optional<QStringList> filled_for_;  // the pending IDs the target field was filled for
  int duration_hours_ = 24;
  int job_limit_ = kJobPage;
  QSet<QString> busy_pairings_;
  std::vector<std::pair<QString, QStringList>> selected_;  // pending ID -> ticked scopes
  bool testing_ = false;
  ToolRunner* tools_ = nullptr;
  std::unique_ptr<ProcessToolRunner> own_tools_;
  QString tool_path_;
  AutomationRows* pairings_;
  AutomationRows* grants_;
  AutomationRows* jobs_;
  AutomationRows* terminals_;
};

}  // namespace ui_automation
