#include "ui_shell/messages.hpp"

#include <QDateTime>
#include <QPromise>
#include <QQmlEngine>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "jvq_common/json/value.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/api_client.hpp"
#include "ui_models/user_model.hpp"

namespace ui_shell {

namespace {

using ui_abi::Op;
using ui_core::WindowContext;

const QUrl kPanelView(QStringLiteral("qrc:/qt/qml/Quillon/Shell/VqkMessagePanelView.qml"));

// The first `n` characters, never half of a surrogate pair.
QString cut(QString text, qsizetype n) {
  if (text.size() <= n) return text;
  if (text.at(n - 1).isHighSurrogate()) --n;
  text.truncate(n);
  return text;
}

QString text_form(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(jvq_common::json::dump_compact(*it));
}

std::vector<std::int64_t> parse_ids(const QString& text) {
  std::vector<std::int64_t> out;
  for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const qint64 id = piece.trimmed().toLongLong(&ok);
    if (ok) out.push_back(id);
  }
  return out;
}

QString join_ids(const std::vector<std::int64_t>& ids) {
  QStringList parts;
  for (std::int64_t id : ids) parts << QString::number(id);
  return parts.join(u',');
}

}  // namespace

std::optional<VqkMessage> VqkMessage::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) return std::nullopt;
  VqkMessage m;
  auto id = json.find("id");
  if (id != json.end()) {
    if (id->is_number_unsigned()) {
      if (id->get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxId)) return std::nullopt;
      m.id = static_cast<std::int64_t>(id->get<std::uint64_t>());
    } else if (id->is_number_integer()) {
      const auto v = id->get<std::int64_t>();
      if (v < 0 || v > kMaxId) return std::nullopt;
      m.id = v;
    } else {
      return std::nullopt;
    }
  }
  m.title = cut(text_form(json, "title"), kMaxTitle);
  m.body = cut(text_form(json, "body"), kMaxBody);
  m.created_at = cut(text_form(json, "created_at"), kMaxCreatedAt);
  auto level = json.find("level");
  m.important = level != json.end() && level->is_number() && level->get<double>() == 1;
  return m;
}

nlohmann::ordered_json VqkMessage::toJson() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["title"] = title.toStdString();
  j["body"] = body.toStdString();
  j["level"] = important ? 1 : 0;
  j["created_at"] = created_at.toStdString();
  return j;
}

std::optional<std::vector<VqkMessage>> vqkParseMessages(const QString& body) {
  auto doc = jvq_common::json::parse_value(body.toStdString());
  if (!doc || !doc->is_object()) return std::nullopt;
  std::vector<VqkMessage> out;
  auto list = doc->find("list");
  if (list == doc->end() || list->is_null()) return out;
  if (!list->is_array()) return std::nullopt;
  for (const auto& element : *list) {
    auto m = VqkMessage::fromJson(element);
    if (!m) return std::nullopt;
    out.push_back(std::move(*m));
  }
  return out;
}

VqkMerge vqkMergeMessages(std::optional<std::int64_t> baseline, const std::vector<VqkMessage>& current,
                          const std::set<std::int64_t>& hidden, bool owner_changed,
                          const std::vector<VqkMessage>& fetched, bool read_non_empty) {
  std::int64_t top = 0;
  for (const auto& m : fetched) top = std::max(top, m.id);
  std::set<std::int64_t> present;
  for (const auto& m : current) present.insert(m.id);
  VqkMerge out;
  auto fresh = [&](const VqkMessage& m) { return !hidden.count(m.id) && !present.count(m.id); };
  if (!baseline) {
    if (read_non_empty)
      for (const auto& m : fetched)
        if (fresh(m)) out.add.push_back(m);
    out.baseline = top;
    return out;
  }
  const std::int64_t floor = owner_changed ? std::max(*baseline, top) : *baseline;
  for (const auto& m : fetched)
    if (m.id > floor && fresh(m)) out.add.push_back(m);
  out.baseline = floor;
  return out;
}

QString vqkShortTime(const QString& created_at, const QDate& today) {
  if (created_at.size() < 16) return created_at;
  if (created_at.startsWith(today.toString(QStringLiteral("yyyy-MM-dd")))) return created_at.mid(11, 5);
  return created_at.mid(5, 5);
}

VqkMessageCenter::VqkMessageCenter(WindowContext& w) : w_(w) {}

void VqkMessageCenter::store(const QString& key, const QString& value) {
  if (auto* impl = w_.ffi().impl())
    bridge::call_guarded(Op::mainSetLocalOption, [&] { return impl->mainSetLocalOption(key, value); });
}

void VqkMessageCenter::start() {
  if (timer_) return;
  loadRead();
  loadCache();
  QPointer<VqkMessageCenter> self(this);
  timer_ = w_.timers().periodic(kPollMs, [self] {
    if (self) (void)self->fetch();
  });
  (void)fetch();
}

void VqkMessageCenter::loadRead() {
  for (std::int64_t id : parse_ids(w_.localOption(ui_core::local_keys::kVqkReadMsgs)))
    if (read_.insert(id).second) read_order_.push_back(id);
  for (std::int64_t id : parse_ids(w_.localOption(ui_core::local_keys::kVqkHiddenMsgs))) hidden_.insert(id);
  emit changed();
}

void VqkMessageCenter::loadCache() {
  const QString text = w_.localOption(ui_core::local_keys::kVqkMsgsCache);
  auto doc = jvq_common::json::parse_value(text.toStdString());
  if (!doc || !doc->is_array()) return;
  std::vector<VqkMessage> list;
  for (const auto& element : *doc) {
    auto m = VqkMessage::fromJson(element);
    if (!m) return;
    list.push_back(std::move(*m));
  }
  messages_.clear();
  put(list);
}

void VqkMessageCenter::put(const std::vector<VqkMessage>& more) {
  std::map<std::int64_t, VqkMessage, std::greater<>> by_id;
  for (const auto& m : messages_) by_id.insert_or_assign(m.id, m);
  for (const auto& m : more) by_id.insert_or_assign(m.id, m);
  messages_.clear();
  for (auto& [id, m] : by_id) {
    if (messages_.size() == kMaxMessages) break;
    messages_.push_back(std::move(m));
  }
  nlohmann::ordered_json cache = nlohmann::ordered_json::array();
  for (const auto& m : messages_) cache.push_back(m.toJson());
  store(QStringLiteral("vqk-msgs-cache"),
        QString::fromStdString(cache.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
  emit changed();
}

void VqkMessageCenter::markRead(const std::vector<std::int64_t>& ids) {
  for (std::int64_t id : ids)
    if (read_.insert(id).second) read_order_.push_back(id);
  std::set<std::int64_t> listed;
  for (const auto& m : messages_) listed.insert(m.id);
  std::vector<std::int64_t> kept;
  for (std::int64_t id : read_order_) {
    if (kept.size() == kMaxRead) break;
    if (listed.count(id)) kept.push_back(id);
  }
  store(QStringLiteral("vqk-read-msgs"), join_ids(kept));
  emit changed();
}

void VqkMessageCenter::hide(const std::vector<std::int64_t>& ids) {
  hidden_.insert(ids.begin(), ids.end());
  while (hidden_.size() > kMaxHidden) hidden_.erase(hidden_.begin());
  store(QStringLiteral("vqk-hidden-msgs"), join_ids({hidden_.rbegin(), hidden_.rend()}));
  put({});
  const std::set<std::int64_t> gone(ids.begin(), ids.end());
  std::erase_if(messages_, [&](const VqkMessage& m) { return gone.count(m.id) > 0; });
  put({});
}

std::vector<VqkMessage> VqkMessageCenter::visible() const {
  std::vector<VqkMessage> out;
  for (const auto& m : messages_)
    if (!hidden_.count(m.id)) out.push_back(m);
  return out;
}

int VqkMessageCenter::unread() const {
  int n = 0;
  for (const auto& m : messages_)
    if (!hidden_.count(m.id) && !read_.count(m.id)) ++n;
  return n;
}

QFuture<void> VqkMessageCenter::fetch() {
  const QString token = w_.localOption(ui_core::local_keys::kAccessToken);
  const bool with_token = !token.isEmpty();
  std::optional<ui_models::HttpHeaders> headers;
  if (with_token) headers = ui_models::HttpHeaders{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QPointer<VqkMessageCenter> self(this);
  bridge::when_done(
      ui_models::apiRequest(w_, with_token ? QStringLiteral("/api/vqk/messages") : QStringLiteral("/api/vqk/messages/public"),
                            ui_models::HttpMethod::get, headers),
      this,
      [self, promise, with_token](const ui_models::HttpResponse& r) {
        if (with_token && r.statusCode == 401) {
          self->revoked();
        } else if (r.statusCode == 200) {
          if (auto fetched = vqkParseMessages(r.body)) {
            self->merge(*fetched, with_token);
          } else {
            JVQ_DEBUG(kLogTarget, "vqk messages: the reply is not a message list");
          }
        }
        promise->finish();
      },
      [promise](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "vqk messages: {}", ui_models::apiErrorForLog(e).toStdString());
        promise->finish();
      });
  return promise->future();
}

void VqkMessageCenter::merge(const std::vector<VqkMessage>& fetched, bool with_token) {
  QString owner;
  if (with_token)
    if (auto info = ui_models::UserModel::getLocalUserInfo(w_)) owner = info->value(QLatin1String("name")).toString();
  bool ok = false;
  const qint64 stored = w_.localOption(ui_core::local_keys::kVqkMsgsBaseline).toLongLong(&ok);
  const std::optional<std::int64_t> baseline = ok ? std::optional<std::int64_t>(stored) : std::nullopt;
  const bool owner_changed = w_.localOption(ui_core::local_keys::kVqkMsgsOwner) != owner;
  const VqkMerge m = vqkMergeMessages(baseline, messages_, hidden_, owner_changed, fetched, !read_.empty());
  store(QStringLiteral("vqk-msgs-owner"), owner);
  store(QStringLiteral("vqk-msgs-baseline"), QString::number(m.baseline));
  put(m.add);
}

void VqkMessageCenter::revoked() {
  (void)w_.globalFFI()->model<ui_models::UserModel>(w_).reset(true);
  if (auto* impl = w_.ffi().impl())
    bridge::call_guarded(Op::mainSetCommon,
                         [&] { return impl->mainSetCommon(QStringLiteral("vqk-account-revoked"), QString()); });
  w_.showToast(w_.lt(QStringLiteral("账号已被停用或登录已失效，请重新登录"),
                     QStringLiteral("Your account was disabled or signed out")));
}

VqkMessagePanelModel::VqkMessagePanelModel(WindowContext& w, VqkMessageCenter& center) : w_(w), center_(center) {
  auto lt = [&w](const char* zh, const char* en) { return w.lt(QString::fromUtf8(zh), QString::fromUtf8(en)); };
  texts = {{"title", lt("消息中心", "Messages")},       {"done", lt("完成", "Done")},
           {"empty", lt("暂无消息", "No messages")},      {"markAll", lt("全部已读", "Mark all read")},
           {"clear", lt("清空", "Clear all")},            {"detail", lt("消息详情", "Message")},
           {"back", lt("消息", "Messages")},              {"delete", lt("删除", "Delete")},
           {"important", lt("重要", "Important")},        {"noBody", lt("（无正文）", "(No content)")}};
  connect(&center, &VqkMessageCenter::changed, this, &VqkMessagePanelModel::changed);
}

QVariantList VqkMessagePanelModel::rows() const {
  QVariantList out;
  const QDate today = QDateTime::fromMSecsSinceEpoch(w_.timers().now_ms()).date();
  for (const auto& m : center_.visible())
    out << QVariantMap{{"id", QString::number(m.id)},     {"title", m.title},
                       {"body", m.body},                  {"time", vqkShortTime(m.created_at, today)},
                       {"createdAt", m.created_at},       {"important", m.important},
                       {"read", center_.isRead(m.id)}};
  return out;
}

QVariantMap VqkMessagePanelModel::selected() const {
  if (!selected_) return {};
  for (const QVariant& row : rows())
    if (row.toMap().value("id").toString() == QString::number(*selected_)) return row.toMap();
  return {};
}

void VqkMessagePanelModel::open(const QString& id) {
  bool ok = false;
  const qint64 n = id.toLongLong(&ok);
  if (!ok) return;
  center_.markRead({n});
  selected_ = n;
  emit changed();
}

void VqkMessagePanelModel::back() {
  selected_.reset();
  emit changed();
}

void VqkMessagePanelModel::remove(const QString& id) {
  bool ok = false;
  const qint64 n = id.toLongLong(&ok);
  if (ok) center_.hide({n});
}

void VqkMessagePanelModel::deleteSelected() {
  if (!selected_) return;
  const std::int64_t id = *selected_;
  selected_.reset();
  center_.hide({id});
  emit changed();
}

void VqkMessagePanelModel::markAllRead() {
  std::vector<std::int64_t> ids;
  for (const auto& m : center_.visible()) ids.push_back(m.id);
  center_.markRead(ids);
}

void VqkMessagePanelModel::clearAll() {
  std::vector<std::int64_t> ids;
  for (const auto& m : center_.visible()) ids.push_back(m.id);
  center_.hide(ids);
}

void VqkMessagePanelModel::done() {
  if (dialog_) dialog_->close();
}

QFuture<void> vqkShowMessageCenter(WindowContext& w) {
  VqkMessageCenter& center = w.globalFFI()->model<VqkMessageCenter>(w);
  (void)center.fetch();
  auto model = std::make_unique<VqkMessagePanelModel>(w, center);
  VqkMessagePanelModel* m = model.get();
  ui_core::DialogRequest request;
  request.view = kPanelView;
  request.content = std::move(model);
  request.onCancel = [m] { m->done(); };
  request.made = [m](ui_core::Dialog& d) { m->attach(d); };
  return w.dialogs().show(std::move(request)).then(QtFuture::Launch::Sync, [](QFuture<QVariant>) {});
}

int VqkMessageBellModel::unread() const { return center_ ? center_->unread() : 0; }

QString VqkMessageBellModel::badge() const {
  const int n = unread();
  if (n <= 0) return {};
  return n > 99 ? QStringLiteral("99+") : QString::number(n);
}

QString VqkMessageBellModel::tip() const {
  return w_ ? w_->lt(QStringLiteral("消息中心"), QStringLiteral("Messages")) : QString();
}

void VqkMessageBellModel::open() {
  if (w_) (void)vqkShowMessageCenter(*w_);
}

void VqkMessageBellModel::componentComplete() {
  w_ = WindowContext::of(qmlEngine(this));
  if (!w_ || !w_->globalFFI()) return;
  center_ = &w_->globalFFI()->model<VqkMessageCenter>(*w_);
  connect(center_.data(), &VqkMessageCenter::changed, this, &VqkMessageBellModel::changed);
  center_->start();
  emit changed();
}

}  // namespace ui_shell
