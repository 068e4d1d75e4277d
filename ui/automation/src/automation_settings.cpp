/*
 * Runs the data side of an automation settings page: it polls the device side for its state, turns
 * the JSON answer into list rows and form fields, and sends the user's actions back. Actions and
 * polls go through one request queue; when an answer arrives it is parsed, kept as the current
 * state and pushed into the four row models, and the next queued request is sent. An ordinary
 * action's answer is read just like a poll's, so the page shows a change once the device side
 * reports it. The self test shares the queue but takes its raw answer through a callback. A window
 * context has to be set by start() before anything is sent, because the queue, the dialogs, the
 * translations and the clipboard depend on it.
 */
#include "ui_automation/automation_settings.hpp"

#include <QQmlEngine>

#include <algorithm>
#include <stdexcept>

#include "bridge/call.hpp"
#include "jvq_common/json/reader.hpp"
#include "ui_core/window_context.hpp"

namespace ui_automation {

namespace {

using nlohmann::json;

// Converts Qt strings to UTF-8 for a request body. Starting from json::array() makes an empty list
// go out as [] and not as null.
json list(const QStringList& l) {
  json out = json::array();
  for (const QString& s : l) out.push_back(s.toStdString());
  return out;
}

// Days offered in the retention dialog; 0 is labelled as manual clean-up. A different value set on
// the device side is added to the options by retentionOptions().
constexpr int kRetentionChoices[] = {0, 1, 7, 30, 90, 365};
// Hours offered for a new grant: one hour, one day, a week and 30 days. setDurationHours() refuses
// any value that is not in this list.
constexpr int kDurationChoices[] = {1, 24, 168, 720};

const QUrl kCheckView(QStringLiteral("qrc:/qt/qml/Quillon/Automation/AutomationCheckDialog.qml"));
const QUrl kChoiceView(QStringLiteral("qrc:/qt/qml/Quillon/Automation/AutomationChoiceDialog.qml"));

// A dialog's future completes without a result when it is closed without a value.
void when_closed(QFuture<QVariant> closed, QObject* receiver, std::function<void(const QVariant&)> then,
                 std::function<void(const QString&)> failed) {
  // The dialog can outlive the receiver, and the callbacks capture it as a bare pointer, so both
  // run only while the guard still finds it alive.
  QPointer<QObject> guard(receiver);
  closed
      .then(QtFuture::Launch::Sync,
            [guard, then](QFuture<QVariant> f) {
              // An empty future must not reach result(), so a dialog closed without a value is
              // passed on as an invalid QVariant, which callers take as "nothing chosen".
              if (guard) then(f.resultCount() > 0 ? f.result() : QVariant());
            })
      .onFailed([guard, failed](const std::exception& e) {
        if (guard) failed(QString::fromUtf8(e.what()));
      });
}

}  // namespace

const QString AutomationSettingsModel::kCheckTag = QStringLiteral("automation-setup-check");
const QString AutomationSettingsModel::kChoiceTag = QStringLiteral("automation-choice");

namespace {

namespace rd = jvq_common::json;

// The fault itself is ignored: read_automation_answer() turns every parse failure into an empty
// optional, so one fixed text is enough.
std::string_view answer_fault_text(rd::Fault) { return "not an automation answer"; }
constexpr rd::Rules kAnswerRules{.max_depth = 64, .positions = false, .check_utf8 = true, .text = answer_fault_text};

// Reads members of the device side's answer straight from the text: no tree is built, and
// a member of an unexpected type is stepped over, so it reads as absent.
struct AnswerReader {
  rd::Stream s;
  std::string scratch;
  bool ok = true;

  explicit AnswerReader(std::string_view text) : s(text, kAnswerRules) {}

  bool fail() { return ok = false; }
  // Steps over one whole value, nested or not. The readers below share this contract: true means
  // exactly one value was consumed and reading can go on, false means the text is malformed and
  // the whole read must stop.
  bool skip() { return s.skip_value(true) ? true : fail(); }
  // Peeks at the type of the next value without consuming it, so the caller must still read or
  // skip that value.
  std::optional<rd::Kind> kind() {
    auto k = s.peek();
    if (!k) fail();
    return k ? std::optional<rd::Kind>(*k) : std::nullopt;
  }
  // A text value, or the value skipped and an empty text.
  bool text(QString& out) {
    auto k = kind();
    if (!k) return false;
    if (*k != rd::Kind::String) {
      // Clearing first keeps an earlier value from surviving: with {"name":"a","name":5} the name
      // ends up empty, not "a".
      out.clear();
      return skip();
    }
    auto v = s.read_str(scratch);
    if (!v) return fail();
    out = QString::fromUtf8(v->data(), static_cast<qsizetype>(v->size()));
    return true;
  }
  bool flag(bool& out) {
    auto k = kind();
    if (!k) return false;
    if (*k != rd::Kind::Bool) {
      // A value that is no boolean counts as false, even after an earlier duplicate member said
      // true.
      out = false;
      return skip();
    }
    auto v = s.read_bool();
    if (!v) return fail();
    out = *v;
    return true;
  }
  // Calls `element` for each element of an array (at most the limit; the rest stepped
  // over); any other value reads as an empty list.
  template <class F>
  bool each(F element) {
    auto k = kind();
    if (!k) return false;
    if (*k != rd::Kind::Array) return skip();
    if (!s.begin_array()) return fail();
    // The stream needs to know whether it stands before the first element, where no comma is
    // expected; it keeps this flag up to date across calls.
    bool first = true;
    std::size_t n = 0;
    for (;;) {
      // Two levels of result: no value means malformed text, a false value means the closing
      // bracket was reached.
      auto more = s.next_element(first);
      if (!more) return fail();
      if (!*more) return true;
      // Elements beyond the limit are still parsed, because the stream has to reach the end of the
      // array before the next member can be read.
      if (n++ >= kAutomationListLimit) {
        if (!skip()) return false;
      } else if (!element()) {
        return false;
      }
    }
  }
  bool texts(QStringList& out) {
    out.clear();
    return each([&] {
      auto k = kind();
      if (!k) return false;
      // Checked here and not left to text(), which would turn a non-text element into an empty
      // entry; ["a",1,"b"] gives a and b.
      if (*k != rd::Kind::String) return skip();
      QString t;
      if (!text(t)) return false;
      out << t;
      return true;
    });
  }
  // Calls `member(key)` for each member of an object; false when the value is no object
  // (then stepped over).
  template <class F>
  bool members(F member, bool& was_object) {
    auto k = kind();
    if (!k) return false;
    // Tells the caller apart two successful outcomes: an object whose members were read, and some
    // other value that was merely stepped over.
    was_object = *k == rd::Kind::Object;
    if (!was_object) return skip();
    if (!s.begin_object()) return fail();
    bool first = true;
    for (;;) {
      auto key = s.next_key(first, scratch);
      if (!key) return fail();
      if (!*key) return true;
      // The key is copied because its view may lie in scratch, which text() overwrites while the
      // member's value is being read.
      const std::string name(**key);
      if (!member(name)) return false;
    }
  }
  // The objects of a list, each read by `fill` into a new row; other elements skipped.
  template <class Row, class F>
  bool rows(std::vector<Row>& out, F fill) {
    out.clear();
    return each([&] {
      // Every element gets a fresh row, so members absent from one object keep their defaults and
      // take nothing from the row before. The row is kept only if the element really was an
      // object.
      Row row;
      bool object = false;
      if (!members([&](const std::string& key) { return fill(row, key); }, object)) return false;
      if (object) out.push_back(std::move(row));
      return true;
    });
  }
  // The value as its JSON text, for an "error" that is not a text.
  bool raw(QString& out) {
    auto k = kind();
    if (!k) return false;
    if (*k == rd::Kind::String) return text(out);
    // Marks the start, steps over the value and cuts out the text in between, so an error such as
    // {"code":5} is shown just as it was sent. Trimming drops whitespace picked up before the
    // value.
    const std::size_t from = s.offset();
    if (!skip()) return false;
    const std::string_view t = s.text().substr(from, s.offset() - from);
    out = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())).trimmed();
    return true;
  }
};

}  // namespace

// Returns nothing when the text is malformed, is no object or has something after the object. An
// answer that carries an "error" still counts as read; the caller decides what to do with it.
// Among duplicate members the last one wins.
std::optional<AutomationAnswer> read_automation_answer(std::string_view text) {
  AnswerReader r(text);
  AutomationAnswer a;
  AutomationState& s = a.state;
  // This and the next three handlers each read one member of a row. Every path must consume the
  // value, so unknown keys end in skip(); returning true without reading would leave the stream in
  // the middle of the object.
  auto pairing = [&](PairingRow& p, const std::string& k) {
    if (k == "id") return r.text(p.id);
    if (k == "name") return r.text(p.name);
    if (k == "account") return r.text(p.account);
    if (k == "controller") return r.text(p.controller);
    if (k == "scopes") return r.texts(p.scopes);
    return r.skip();
  };
  auto grant = [&](GrantRow& g, const std::string& k) {
    if (k == "id") return r.text(g.id);
    if (k == "name") return r.text(g.name);
    if (k == "controller") return r.text(g.controller);
    if (k == "scopes") return r.texts(g.scopes);
    return r.skip();
  };
  auto job = [&](JobRow& j, const std::string& k) {
    if (k == "id") return r.text(j.id);
    if (k == "status") return r.text(j.status);
    if (k == "label") return r.text(j.label);
    if (k == "kind") return r.text(j.kind);
    return r.skip();
  };
  auto terminal = [&](TerminalRow& t, const std::string& k) {
    if (k == "id") return r.text(t.id);
    if (k == "shell") return r.text(t.shell);
    if (k == "status") return r.text(t.status);
    return r.skip();
  };
  auto member = [&](const std::string& k) -> bool {
    if (k == "error") {
      auto kind = r.kind();
      if (!kind) return false;
      // A null error means success, the same as no error member at all, and also undoes an earlier
      // duplicate.
      if (*kind == rd::Kind::Null) {
        a.error.reset();
        return r.skip();
      }
      QString e;
      if (!r.raw(e)) return false;
      a.error = e;
      return true;
    }
    if (k == "enabled") return r.flag(s.enabled);
    if (k == "pending") return r.rows(s.pending, pairing);
    if (k == "grants") return r.rows(s.grants, grant);
    if (k == "jobs") return r.rows(s.jobs, job);
    if (k == "terminals") return r.rows(s.terminals, terminal);
    if (k == "job_retention_days") {
      // Set before the value is looked at, so a text, a fraction or a number out of range leaves 7
      // in place, whatever an earlier duplicate had stored.
      s.jobRetentionDays = 7;
      auto kind = r.kind();
      if (!kind) return false;
      if (*kind != rd::Kind::Number) return r.skip();
      auto n = r.s.read_number();
      if (!n) return r.fail();
      // An integer in range only; 1.5, -1 and 36501 read as absent.
      if (n->cls == rd::Number::Class::Unsigned && n->u <= static_cast<std::uint64_t>(kRetentionMaxDays))
        s.jobRetentionDays = static_cast<int>(n->u);
      return true;
    }
    if (k == "client_roots_configured") return r.flag(s.clientRootsConfigured);
    if (k == "client_roots") return r.texts(s.clientRoots);
    if (k == "suggested_client_roots") return r.texts(s.suggestedClientRoots);
    if (k == "windows_setup_required") return r.flag(s.windowsSetupRequired);
    if (k == "desktop") return r.text(s.desktop);
    if (k == "home") return r.text(s.home);
    return r.skip();
  };
  bool object = false;
  // The order matters: members() has to consume the object before at_end() can tell whether
  // anything follows it.
  if (!r.members(member, object) || !object || !r.s.at_end()) return std::nullopt;
  return a;
}

// Splits a multi-line field into paths, one per line. Trimming also removes the carriage return of
// Windows line ends, so "C:\a\r\n\n D:\b " gives two entries, C:\a and D:\b.
QStringList directory_list(const QString& field) {
  QStringList out;
  for (const QString& line : field.split(QLatin1Char('\n'))) {
    const QString t = line.trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

// The order of the role names fixes the column order. Each row given to set_rows() must have one
// value per role in that order, with the id first.
AutomationRows::AutomationRows(QStringList roles, QObject* parent) : QAbstractListModel(parent), roles_(std::move(roles)) {}

// A flat list has no children, so Qt's model rules ask for 0 under any valid parent.
int AutomationRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant AutomationRows::data(const QModelIndex& index, int role) const {
  // Roles are numbered from Qt::UserRole in step with roleNames(), so UserRole + 2 reads column 2.
  // Standard roles such as Qt::DisplayRole lie below and give a negative column, answered with an
  // empty value.
  const int r = index.row(), c = role - Qt::UserRole;
  if (!index.isValid() || r < 0 || r >= count() || c < 0 || c >= roles_.size()) return {};
  return rows_[static_cast<std::size_t>(r)][c];
}

QHash<int, QByteArray> AutomationRows::roleNames() const {
  QHash<int, QByteArray> out;
  for (int i = 0; i < roles_.size(); ++i) out[Qt::UserRole + i] = roles_[i].toUtf8();
  return out;
}

QVariant AutomationRows::value(int row, const QString& role) const {
  const int c = static_cast<int>(roles_.indexOf(role));
  if (row < 0 || row >= count() || c < 0) return {};
  return rows_[static_cast<std::size_t>(row)][c];
}

// Replaces the rows with as little disturbance as possible. The same ids in the same order mean
// the same items, and only rows with changed content are announced; any added, removed or moved id
// resets the model. This matters because polling calls it again and again, and a reset makes views
// rebuild their delegates and may lose their scroll position.
void AutomationRows::set_rows(std::vector<QVariantList> rows) {
  const bool same_ids = rows.size() == rows_.size() &&
                        std::equal(rows.begin(), rows.end(), rows_.begin(),
                                   [](const QVariantList& a, const QVariantList& b) { return a.value(0) == b.value(0); });
  if (!same_ids) {
    // Has to be worked out before the move below replaces rows_, as the old size is gone
    // afterwards.
    const bool count_changes = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (count_changes) emit countChanged();
    return;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == rows_[i]) continue;
    rows_[i] = std::move(rows[i]);
    emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
  }
}

// The role lists here must match the columns built in apply_rows(), in number and order. The four
// models are children of this object and are destroyed with it.
AutomationSettingsModel::AutomationSettingsModel(QObject* parent)
    : QObject(parent),
      pairings_(new AutomationRows({"id", "name", "account", "controller", "scopes"}, this)),
      grants_(new AutomationRows({"id", "name", "controller", "scopes"}, this)),
      jobs_(new AutomationRows({"id", "status", "title", "action"}, this)),
      terminals_(new AutomationRows({"id", "shell", "status", "closable"}, this)) {}

AutomationSettingsModel::AutomationSettingsModel(ui_core::WindowContext& window, QObject* parent)
    : AutomationSettingsModel(parent) {
  start(window);
}

AutomationSettingsModel::~AutomationSettingsModel() {
  // The timer goes first so that no poll can start while the object is being taken down.
  timer_.reset();
  // The check ends with its page; its dialog goes with it.
  if (w_ && testing_) w_->dialogs().dismissByTag(kCheckTag);
  testing_ = false;
}

// For an instance made in QML: the window is found through the engine, which is not available in
// the constructor. The other constructor is handed its window and calls start() directly.
void AutomationSettingsModel::componentComplete() {
  if (auto* w = ui_core::WindowContext::of(qmlEngine(this))) start(*w);
}

void AutomationSettingsModel::start(ui_core::WindowContext& window) {
  w_ = &window;
  timer_ = window.timers().periodic(kPollMs, [this] { refresh(); });
  // Asks at once, so the page need not wait a whole poll period for its first state. w_ must be
  // set by now, since send_next() does nothing without it.
  refresh();
}

QString AutomationSettingsModel::lt(const char* zh, const char* en) const {
  return w_ ? w_->lt(QString::fromUtf8(zh), QString::fromUtf8(en)) : QString::fromUtf8(en);
}

QFuture<QString> AutomationSettingsModel::control(const QString& request) {
  bridge::CorvellaImpl* impl = w_ ? w_->ffi().impl() : nullptr;
  // Reported as a failed future and not thrown, so a missing bridge takes the same path as a
  // failed request and ends up in error_.
  if (!impl)
    return QtFuture::makeExceptionalFuture<QString>(
        std::make_exception_ptr(std::runtime_error("the window has no bridge")));
  return impl->mainAutomationControl(request);
}

void AutomationSettingsModel::refresh() {
  if (busy_) return;  // a poll never waits behind another request
  enqueue({json{{"action", "state"}}, {}, {}});
}

void AutomationSettingsModel::enqueue(Request request) {
  // A request made while another is under way just waits in the queue; answered() sends it later.
  queue_.push_back(std::move(request));
  if (!busy_) send_next();
}

void AutomationSettingsModel::send_next() {
  if (queue_.empty() || !w_) return;
  busy_ = true;
  // Shared because both callbacks need the request and only one of them will run.
  auto r = std::make_shared<Request>(std::move(queue_.front()));
  queue_.pop_front();
  // By default dump() throws on text that is not valid UTF-8; the replace handler writes a
  // replacement character instead, so such an id or path cannot break the queue.
  const QString body = QString::fromStdString(r->body.dump(-1, ' ', false, json::error_handler_t::replace));
  bridge::when_done(
      control(body), this, [this, r](const QString& answer) { answered(*r, answer); },
      [this, r](const std::exception& e) { answered(*r, std::unexpected(QString::fromUtf8(e.what()))); });
}

QString AutomationSettingsModel::error() const {
  if (!error_ || !w_) return error_.value_or(QString());
  // Only the part before the first ": " is a fixed message that can be translated; the cause after
  // it is kept as it is. "Cannot save: disk full: C" translates "Cannot save" and appends ": disk
  // full: C".
  const qsizetype cause = error_->indexOf(QLatin1String(": "));
  if (cause < 0) return w_->translate(*error_);
  return w_->translate(error_->left(cause)) + error_->mid(cause);
}

void AutomationSettingsModel::answered(const Request& r, std::expected<QString, QString> answer) {
  busy_ = false;
  // Unlocks the pairing's buttons after success and failure alike; otherwise a failed approval
  // could not be tried again.
  if (!r.pairing.isEmpty()) busy_pairings_.remove(r.pairing);
  // A request with its own callback takes the answer whole, including a failure, so neither state_
  // nor error_ is touched.
  if (r.raw) {
    r.raw(std::move(answer));
    emit changed();
  } else if (!answer) {
    // A failure also counts as loaded: the first attempt is over, and there is an error to show.
    loaded_ = true;
    error_ = answer.error();
    emit changed();
  } else {
    apply_answer(*answer);
  }
  send_next();
}

void AutomationSettingsModel::apply_answer(const QString& answer) {
  loaded_ = true;
  const std::string utf8 = answer.toStdString();
  auto read = read_automation_answer(utf8);
  if (!read)
    error_ = QStringLiteral("the automation answer is not a JSON object");
  else if (read->error)
    error_ = read->error;  // the last good state stays
  else
    apply(std::move(read->state));
  emit changed();
}

void AutomationSettingsModel::apply(AutomationState state) {
  error_.reset();
  state_ = std::move(state);
  const AutomationState& s = *state_;
  // The directories field is filled once only; later polls would otherwise overwrite what the user
  // is typing. While Windows setup is still required the fill is put off to a later state.
  if (!roots_loaded_ && !s.windowsSetupRequired) {
    client_roots_ = (s.clientRootsConfigured ? s.clientRoots : s.suggestedClientRoots).join(QLatin1Char('\n'));
    roots_loaded_ = true;
    emit clientRootsChanged();
  }
  QStringList pending_ids;
  for (const PairingRow& p : s.pending)
    if (!p.id.isEmpty()) pending_ids << p.id;
  // Filled for new pairings only, and never over the user's own edit: a field the user
  // cleared stays empty, so Approve grants no directory the user took out.
  if (!target_edited_ && filled_for_ != pending_ids) {
    // The desktop is preferred and the home directory is used when no desktop was reported.
    const QString fill = !s.desktop.isEmpty() ? s.desktop : s.home;
    if (!fill.isEmpty() && fill != target_roots_) {
      target_roots_ = fill;
      emit targetRootsChanged();
    }
    filled_for_ = pending_ids;
  }
  // Only pending pairings keep a selection; a new one starts with every requested scope.
  std::vector<std::pair<QString, QStringList>> kept;
  for (const PairingRow& p : s.pending) {
    // Pairings without an id cannot be approved or rejected, and of a repeated id only the first
    // keeps a selection, so each id appears once in the list.
    if (p.id.isEmpty() || std::any_of(kept.begin(), kept.end(), [&](const auto& e) { return e.first == p.id; }))
      continue;
    auto old = std::find_if(selected_.begin(), selected_.end(), [&](const auto& e) { return e.first == p.id; });
    // An existing selection is kept even if it is empty: scopes the user unticked must not come
    // back with the next poll.
    kept.emplace_back(p.id, old != selected_.end() ? old->second : p.scopes);
  }
  selected_ = std::move(kept);
  apply_rows();
}

// Rebuilds all four row lists from state_. It sends nothing, so it can also run when only the
// number of shown jobs changes.
void AutomationSettingsModel::apply_rows() {
  if (!state_) return;
  const AutomationState& s = *state_;
  std::vector<QVariantList> rows;
  for (const PairingRow& p : s.pending) rows.push_back({p.id, p.name, p.account, p.controller, p.scopes});
  pairings_->set_rows(std::move(rows));
  // The vector was moved from and its content is unspecified; clear() makes it usable again for
  // the next list.
  rows.clear();
  for (const GrantRow& g : s.grants) rows.push_back({g.id, g.name, g.controller, g.scopes});
  grants_->set_rows(std::move(rows));
  rows.clear();
  // Only the rows are cut to the limit; jobCount() still counts every job.
  const std::size_t shown = std::min(s.jobs.size(), static_cast<std::size_t>(job_limit_));
  for (std::size_t i = 0; i < shown; ++i) {
    const JobRow& j = s.jobs[i];
    const QString title = !j.label.isEmpty()  ? j.label
                          : !j.kind.isEmpty() ? j.kind
                                              : lt("文件传输", "File transfer");
    const bool live = j.status == QLatin1String("queued") || j.status == QLatin1String("running");
    // The label matches what jobAction() will do for the same status. A job without an id gets no
    // action, as no request could name it.
    const QString action = j.id.isEmpty() ? QString() : live ? lt("取消任务", "Cancel task") : lt("清除记录", "Remove record");
    rows.push_back({j.id, j.status, title, action});
  }
  jobs_->set_rows(std::move(rows));
  rows.clear();
  for (const TerminalRow& t : s.terminals)
    rows.push_back({t.id, t.shell, t.status, !t.id.isEmpty() && t.status == QLatin1String("running")});
  terminals_->set_rows(std::move(rows));
}

int AutomationSettingsModel::pendingCount() const { return state_ ? static_cast<int>(state_->pending.size()) : 0; }
int AutomationSettingsModel::grantCount() const { return state_ ? static_cast<int>(state_->grants.size()) : 0; }
int AutomationSettingsModel::jobCount() const { return state_ ? static_cast<int>(state_->jobs.size()) : 0; }
int AutomationSettingsModel::runningCount() const {
  if (!state_) return 0;
  return static_cast<int>(std::count_if(state_->jobs.begin(), state_->jobs.end(),
                                        [](const JobRow& j) { return j.status == QLatin1String("running"); }));
}

// Kept locally and sent with the next approval; grants already given are not changed.
void AutomationSettingsModel::setDurationHours(int hours) {
  if (hours == duration_hours_ || std::find(std::begin(kDurationChoices), std::end(kDurationChoices), hours) == std::end(kDurationChoices))
    return;
  duration_hours_ = hours;
  emit changed();
}

QVariantList AutomationSettingsModel::retentionOptions() const {
  QVariantList out;
  const int current = retentionDays();
  bool listed = false;
  auto add = [&](int days) {
    out << QVariantMap{{"value", days},
                       {"label", days == 0 ? lt("手动清理", "Manual") : QString::number(days) + QLatin1Char(' ') + lt("天", "days")},
                       {"current", days == current}};
    listed = listed || days == current;
  };
  for (int d : kRetentionChoices) add(d);
  // Makes sure the setting in force is always among the options: with 14 days on the device side,
  // a seventh entry "14 days" is added at the end and marked as current.
  if (!listed) add(current);
  return out;
}

QVariantList AutomationSettingsModel::durationOptions() const {
  QVariantList out;
  for (int h : kDurationChoices)
    out << QVariantMap{{"value", h},
                       {"label", QString::number(h) + QLatin1Char(' ') + lt("小时", "hours")},
                       {"current", h == duration_hours_}};
  return out;
}

QVariantMap AutomationSettingsModel::selectedScopes() const {
  QVariantMap out;
  for (const auto& [id, scopes] : selected_) out.insert(id, scopes);
  return out;
}

void AutomationSettingsModel::editTargetRoots(const QString& field) {
  // Set before the comparison, so an edit that ends with the same text still counts as the user's
  // own and stops the automatic fill.
  target_edited_ = true;
  if (field == target_roots_) return;
  target_roots_ = field;
  emit targetRootsChanged();
}

void AutomationSettingsModel::setClientRoots(const QString& field) {
  if (field == client_roots_) return;
  client_roots_ = field;
  emit clientRootsChanged();
}

void AutomationSettingsModel::setProfile(const QString& field) {
  if (field == profile_) return;
  profile_ = field;
  emit profileChanged();
}

void AutomationSettingsModel::setAutomationEnabled(bool on) {
  if (!state_) return;  // the switch has no handler before the first state
  enqueue({json{{"action", "enable"}, {"enabled", on}}, {}, {}});
}

void AutomationSettingsModel::toggleScope(const QString& pairing, const QString& scope) {
  auto e = std::find_if(selected_.begin(), selected_.end(), [&](const auto& s) { return s.first == pairing; });
  if (e == selected_.end()) return;
  // removeOne() returns false if the scope was not selected, and then it is added. A scope taken
  // out and put back goes to the end: a, b becomes b and then b, a.
  if (!e->second.removeOne(scope)) e->second << scope;
  emit changed();
}

// Needs a pairing that is still pending, has no approval or rejection under way and has at least
// one scope selected.
bool AutomationSettingsModel::canApprove(const QString& pairing) const {
  if (pairing.isEmpty() || busy_pairings_.contains(pairing)) return false;
  auto e = std::find_if(selected_.begin(), selected_.end(), [&](const auto& s) { return s.first == pairing; });
  return e != selected_.end() && !e->second.isEmpty();
}

void AutomationSettingsModel::approve(const QString& pairing) {
  if (!canApprove(pairing)) return;
  auto e = std::find_if(selected_.begin(), selected_.end(), [&](const auto& s) { return s.first == pairing; });
  json body{{"action", "approve"},
            {"id", pairing.toStdString()},
            {"scopes", list(e->second)},
            {"file_roots", list(directory_list(target_roots_))},
            {"duration_hours", duration_hours_}};
  // Locked before queueing, so a second click while the request waits does nothing. The id also
  // travels in the request, as answered() needs it to lift the lock.
  busy_pairings_.insert(pairing);
  emit changed();
  enqueue({std::move(body), {}, pairing});
}

void AutomationSettingsModel::reject(const QString& pairing) {
  if (pairing.isEmpty() || busy_pairings_.contains(pairing)) return;
  busy_pairings_.insert(pairing);
  emit changed();
  enqueue({json{{"action", "reject"}, {"id", pairing.toStdString()}}, {}, pairing});
}

void AutomationSettingsModel::revoke(const QString& grant) {
  if (grant.isEmpty()) return;
  enqueue({json{{"action", "revoke"}, {"id", grant.toStdString()}}, {}, {}});
}

void AutomationSettingsModel::saveDirectories() {
  enqueue({json{{"action", "client_roots"}, {"paths", list(directory_list(client_roots_))}}, {}, {}});
}

void AutomationSettingsModel::jobAction(const QString& job) {
  if (job.isEmpty() || !state_) return;
  auto j = std::find_if(state_->jobs.begin(), state_->jobs.end(), [&](const JobRow& r) { return r.id == job; });
  if (j == state_->jobs.end()) return;
  // Decided from the latest state by id, not from the label on screen: a job that finished since
  // the last poll is archived and not cancelled.
  const bool live = j->status == QLatin1String("queued") || j->status == QLatin1String("running");
  enqueue({json{{"action", live ? "cancel_job" : "archive_job"}, {"id", job.toStdString()}}, {}, {}});
}

void AutomationSettingsModel::closeTerminal(const QString& terminal) {
  if (terminal.isEmpty() || !state_) return;
  auto t = std::find_if(state_->terminals.begin(), state_->terminals.end(),
                        [&](const TerminalRow& r) { return r.id == terminal; });
  if (t == state_->terminals.end() || t->status != QLatin1String("running")) return;
  enqueue({json{{"action", "close_terminal"}, {"id", terminal.toStdString()}}, {}, {}});
}

void AutomationSettingsModel::chooseRetention(int days) {
  // Nothing is changed locally; the new value shows once the answer's state carries it.
  if (days == retentionDays() || days < 0 || days > kRetentionMaxDays) return;
  enqueue({json{{"action", "job_retention"}, {"days", days}}, {}, {}});
}

void AutomationSettingsModel::showMoreJobs() {
  if (!moreJobs()) return;
  // A larger limit alone shows nothing, so the rows are built again from the state already held,
  // without a request.
  job_limit_ += kJobPage;
  apply_rows();
  emit changed();
}

QString AutomationSettingsModel::scopeLabel(const QString& scope) const {
  static const std::pair<const char*, std::pair<const char*, const char*>> kLabels[] = {
      {"files_read", {"读取文件", "Read files"}},
      {"files_write", {"写入文件", "Write files"}},
      {"exec", {"命令与终端", "Commands and terminal"}},
      {"screenshot", {"截屏", "Screenshots"}},
      {"input", {"键盘与鼠标", "Keyboard and mouse"}}};
  for (const auto& [name, label] : kLabels)
    if (scope == QLatin1String(name)) return lt(label.first, label.second);
  // A scope this table does not know is shown under its raw name, so the user still sees what is
  // being asked for.
  return scope;
}

QString AutomationSettingsModel::statusLabel(const QString& status) const {
  static const std::pair<const char*, std::pair<const char*, const char*>> kLabels[] = {
      {"queued", {"等待中", "Queued"}},          {"running", {"进行中", "Running"}},
      {"succeeded", {"已完成", "Completed"}},    {"failed", {"失败", "Failed"}},
      {"cancelled", {"已取消", "Cancelled"}},    {"paused", {"已暂停", "Paused"}},
      {"interrupted", {"已中断", "Interrupted"}}};
  for (const auto& [name, label] : kLabels)
    if (status == QLatin1String(name)) return lt(label.first, label.second);
  return status;
}

void AutomationSettingsModel::copyConfig() {
  if (!w_) return;
  const QString doc = mcp_config(tool_path_.isEmpty() ? automation_tool_path() : tool_path_, profile_);
  ui_core::Clipboard& clipboard = w_->services().clipboard;
  clipboard.set_text(doc);
  // Another program may own the clipboard and keep its own text: say so, not "copied".
  if (clipboard.text() == doc)
    w_->toasts().show(lt("MCP 配置已复制", "MCP configuration copied"), ui_core::ToastKind::Success);
  else
    w_->toasts().show(lt("无法复制 MCP 配置", "Could not copy the MCP configuration"), ui_core::ToastKind::Error);
}

void AutomationSettingsModel::set_testing(bool on) {
  if (on == testing_) return;
  testing_ = on;
  emit testingChanged();
}

// Starts the check and returns at once. testing_ stays true until the result dialog is closed or
// the check ends without one, which keeps a second check from starting meanwhile.
void AutomationSettingsModel::selfTest() {
  if (testing_ || !w_) return;
  set_testing(true);
  if (!tools_) {
    // The runner is held by this object and not by the function, because the check goes on after
    // selfTest() has returned and uses it by reference.
    if (!own_tools_) own_tools_ = std::make_unique<ProcessToolRunner>();
    tools_ = own_tools_.get();
  }
  SelfTestDeps deps{*tools_, tool_path_.isEmpty() ? automation_tool_path() : tool_path_,
                    // The self test waits its turn behind the page's other requests.
                    [this](const QString&) {
                      // QPromise can only be moved, while a callback stored in std::function must
                      // be copyable; the shared pointer bridges the two and keeps the promise
                      // alive until the answer comes.
                      auto promise = std::make_shared<QPromise<QString>>();
                      promise->start();
                      enqueue({json{{"action", "self_test"}}, [promise](std::expected<QString, QString> a) {
                                 if (a) {
                                   promise->addResult(*a);
                                 } else {
                                   promise->setException(std::make_exception_ptr(std::runtime_error(a.error().toStdString())));
                                 }
                                 // Needed after a result and after an exception alike: without it
                                 // the future never completes and the check would wait for ever.
                                 promise->finish();
                               },
                               {}});
                      return promise->future();
                    },
                    [this](const QString& zh, const QString& en) { return w_ ? w_->lt(zh, en) : en; },
                    state_ ? static_cast<int>(state_->clientRoots.size()) : 0};
  // The check's dialog: its lines when it passed, why when it failed; testing lasts until it
  // is closed.
  auto show = [this](const QString& glyph, const QString& title, const QStringList& lines) {
    if (!w_) return set_testing(false);
    auto content = std::make_unique<AutomationDialogModel>();
    content->glyph = glyph;
    content->title = title;
    content->done_label = lt("完成", "Done");
    content->lines = lines;
    ui_core::DialogRequest request;
    request.view = kCheckView;
    request.content = std::move(content);
    request.tag = kCheckTag;
    // Cancelling closes the dialog without a value, so the future completes and testing ends
    // through the same callback.
    request.made = [](ui_core::Dialog& d) { d.on_cancel = [&d] { d.close(); }; };
    when_closed(
        w_->dialogs().show(std::move(request)), this, [this](const QVariant&) { set_testing(false); },
        [this](const QString&) { set_testing(false); });
  };
  auto fail = [this, show](const QString& why) {
    if (why.isEmpty()) return set_testing(false);  // abandoned: the page went
    show(QStringLiteral("warning"), lt("本机接入自检未通过", "Local setup check failed"),
         {why.left(kSelfTestLineLimit)});
  };
  bridge::when_done(
      run_self_test(std::move(deps), this), this,
      [this, fail, show](const SelfTestOutcome& outcome) {
        if (!outcome) return fail(outcome.error());
        show(QStringLiteral("check-shield"), lt("本机接入自检", "Local setup check"), *outcome);
      },
      [fail](const std::exception& e) { fail(QString::fromUtf8(e.what())); });
}

void AutomationSettingsModel::openChoice(const QString& which) {
  if (!w_) return;
  const bool duration = which == QLatin1String("duration");
  // Any name other than "duration" and "retention" opens nothing.
  if (!duration && which != QLatin1String("retention")) return;
  auto content = std::make_unique<AutomationDialogModel>();
  content->glyph = duration ? QStringLiteral("shield") : QStringLiteral("clock");
  content->title = duration ? lt("授权时长", "Access duration") : lt("记录保留", "Record retention");
  content->options = duration ? durationOptions() : retentionOptions();
  ui_core::DialogRequest request;
  request.view = kChoiceView;
  request.content = std::move(content);
  request.tag = kChoiceTag;
  request.made = [](ui_core::Dialog& d) { d.on_cancel = [&d] { d.close(); }; };
  when_closed(
      w_->dialogs().show(std::move(request)), this,
      [this, duration](const QVariant& v) {
        bool ok = false;
        const int value = v.toInt(&ok);
        // Closed without a choice, or with a value that is no number: the setting stays as it is.
        // The two setters below check the range themselves.
        if (!v.isValid() || !ok) return;
        if (duration)
          setDurationHours(value);
        else
          chooseRetention(value);
      },
      [](const QString&) {});
}

}  // namespace ui_automation
