#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <limits>
#include <string>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/reader.hpp"
#include "log_target.hpp"
#include "ui_models/server_model.hpp"

namespace ui_models {

namespace {

namespace json = jvq_common::json;

std::string_view client_fault_text(json::Fault f) {
  switch (f) {
    case json::Fault::NotObject:
      return "a client is a JSON object";
    case json::Fault::RecursionLimit:
      return "nested too deep";
    default:
      return "not JSON";
  }
}

constexpr json::Rules kClientRules{.max_depth = 32, .positions = false, .check_utf8 = true,
                                   .text = client_fault_text};

enum class Kind { Integer, Flag, Text };

struct Key {
  const char* name;
  Kind kind;
  bool optional;  // absent or null reads as false / empty
};

// In the record's order; the index is the field's slot below.
constexpr std::array<Key, 21> kKeys{{
    {"id", Kind::Integer, false},
    {"authorized", Kind::Flag, false},
    {"is_file_transfer", Kind::Flag, false},
    {"is_view_camera", Kind::Flag, false},
    {"is_terminal", Kind::Flag, true},
    {"port_forward", Kind::Text, false},
    {"name", Kind::Text, false},
    {"avatar", Kind::Text, true},
    {"peer_id", Kind::Text, false},
    {"keyboard", Kind::Flag, false},
    {"clipboard", Kind::Flag, false},
    {"audio", Kind::Flag, false},
    {"file", Kind::Flag, false},
    {"restart", Kind::Flag, false},
    {"recording", Kind::Flag, false},
    {"block_input", Kind::Flag, false},
    {"privacy_mode", Kind::Flag, true},
    {"disconnected", Kind::Flag, false},
    {"from_switch", Kind::Flag, false},
    {"in_voice_call", Kind::Flag, false},
    {"incoming_voice_call", Kind::Flag, false},
}};

bool* flag_slot(ClientFields& c, std::size_t i) {
  bool* const fields[] = {nullptr,        &c.authorized,   &c.isFileTransfer, &c.isViewCamera, &c.isTerminal,
                         nullptr,        nullptr,         nullptr,           nullptr,         &c.keyboard,
                         &c.clipboard,   &c.audio,        &c.file,           &c.restart,      &c.recording,
                         &c.blockInput,  &c.privacyMode,  &c.disconnected,   &c.fromSwitch,   &c.inVoiceCall,
                         &c.incomingVoiceCall};
  return fields[i];
}

QString* text_slot(ClientFields& c, std::size_t i) {
  switch (i) {
    case 5:
      return &c.portForward;
    case 6:
      return &c.name;
    case 7:
      return &c.avatar;
    case 8:
      return &c.peerId;
    default:
      return nullptr;
  }
}

QString fault(std::string_view what, const char* key) {
  return QStringLiteral("%1 \"%2\"").arg(QString::fromUtf8(what.data(), static_cast<qsizetype>(what.size())),
                                         QString::fromLatin1(key));
}

}  // namespace

ClientType ClientFields::type_() const {
  if (isFileTransfer) return ClientType::file;
  if (isViewCamera) return ClientType::camera;
  if (isTerminal) return ClientType::terminal;
  if (!portForward.isEmpty()) return ClientType::portForward;
  return ClientType::remote;
}

QString ClientFields::toJson() const {
  // The order of the record: QJsonObject would sort the keys.
  auto text = [](const QString& s) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
  };
  auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  ClientFields copy = *this;
  QString out = QStringLiteral("{");
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (i) out += QLatin1Char(',');
    out += QLatin1Char('"') + QLatin1String(kKeys[i].name) + QLatin1String("\":");
    if (i == 0)
      out += QString::number(id);
    else if (bool* b = flag_slot(copy, i))
      out += flag(*b);
    else
      out += text(*text_slot(copy, i));
  }
  return out + QLatin1Char('}');
}

std::expected<ClientFields, QString> ClientFields::fromJson(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return fromJson(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::expected<ClientFields, QString> ClientFields::fromJson(std::string_view utf8) {
  ClientFields c;
  std::array<bool, kKeys.size()> seen{};
  json::Stream s(utf8, kClientRules);
  auto fail = [](const jvq_common::Error& e) { return std::unexpected(QString::fromStdString(e.message)); };
  if (auto r = s.begin_object(); !r) return fail(r.error());
  bool first = true;
  std::string scratch, value_scratch;
  for (;;) {
    auto key = s.next_key(first, scratch);
    if (!key) return fail(key.error());
    if (!*key) break;
    std::size_t i = 0;
    while (i < kKeys.size() && **key != kKeys[i].name) ++i;
    if (i == kKeys.size()) {
      if (auto r = s.skip_value(true); !r) return fail(r.error());
      continue;
    }
    const Key& k = kKeys[i];
    auto kind = s.peek();
    if (!kind) return fail(kind.error());
    if (*kind == json::Kind::Null) {
      if (auto r = s.read_null(); !r) return fail(r.error());
      if (!k.optional) return std::unexpected(fault("null", k.name));
      // Null is the default; an earlier value of a repeated key goes.
      if (bool* b = flag_slot(c, i)) *b = false;
      if (QString* t = text_slot(c, i); t && i != 0) t->clear();
      seen[i] = true;
      continue;
    }
    switch (k.kind) {
      case Kind::Integer: {
        if (*kind != json::Kind::Number) return std::unexpected(fault("no integer in", k.name));
        auto n = s.read_number();
        if (!n) return fail(n.error());
        using C = json::Number::Class;
        const bool fits = (n->cls == C::Unsigned && n->u <= std::numeric_limits<std::int32_t>::max()) ||
                          (n->cls == C::Negative && n->i >= std::numeric_limits<std::int32_t>::min());
        if (!fits) return std::unexpected(fault("no 32-bit integer in", k.name));
        c.id = n->cls == C::Unsigned ? static_cast<std::int32_t>(n->u) : static_cast<std::int32_t>(n->i);
        break;
      }
      case Kind::Flag: {
        if (*kind != json::Kind::Bool) return std::unexpected(fault("no bool in", k.name));
        auto b = s.read_bool();
        if (!b) return fail(b.error());
        *flag_slot(c, i) = *b;
        break;
      }
      case Kind::Text: {
        if (*kind != json::Kind::String) return std::unexpected(fault("no text in", k.name));
        auto t = s.read_str(value_scratch);
        if (!t) return fail(t.error());
        *text_slot(c, i) = QString::fromUtf8(t->data(), static_cast<qsizetype>(t->size()));
        break;
      }
    }
    seen[i] = true;
  }
  if (!s.at_end()) return std::unexpected(QStringLiteral("text after the client"));
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (!seen[i] && !kKeys[i].optional) return std::unexpected(fault("missing", kKeys[i].name));
  return c;
}

void Client::setUnreadChatMessageCount(int n) {
  if (n == unread_) return;
  unread_ = n;
  emit unreadChanged();
}

int ClientList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : length(); }

QVariant ClientList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= length() || role != ClientRole) return {};
  return QVariant::fromValue<QObject*>(at(index.row()));
}

QHash<int, QByteArray> ClientList::roleNames() const { return {{ClientRole, "client"}}; }

int ClientList::indexOf(std::int32_t id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i]->id == id) return static_cast<int>(i);
  return -1;
}

Client* ClientList::find(std::int32_t id) const {
  const int i = indexOf(id);
  return i < 0 ? nullptr : at(i);
}

Client& ClientList::append(std::unique_ptr<Client> c) {
  beginInsertRows({}, length(), length());
  rows_.push_back(std::move(c));
  endInsertRows();
  emit lengthChanged();
  return *rows_.back();
}

void ClientList::removeAt(int i) {
  if (i < 0 || i >= length()) return;
  beginRemoveRows({}, i, i);
  // The record outlives its row until the views have let go of it.
  std::unique_ptr<Client> gone = std::move(rows_[static_cast<std::size_t>(i)]);
  rows_.erase(rows_.begin() + i);
  endRemoveRows();
  emit lengthChanged();
  gone.release()->deleteLater();
}

void ClientList::clear() {
  if (rows_.empty()) return;
  beginResetModel();
  std::vector<std::unique_ptr<Client>> gone;
  gone.swap(rows_);
  endResetModel();
  emit lengthChanged();
  for (auto& c : gone) c.release()->deleteLater();
}

QFuture<void> inheritFileRevoke(const Client& client, ClientList& clients, bridge::CorvellaImpl& impl,
                                QObject* guard) {
  if (!client.authorized || client.type_() != ClientType::file) return QtFuture::makeReadyFuture();
  bool revoked = false;
  for (const auto& c : clients)
    if (c->id != client.id && c->peerId == client.peerId && !c->disconnected && !c->file) revoked = true;
  if (!revoked) return QtFuture::makeReadyFuture();
  const std::int32_t id = client.id;
  std::vector<std::pair<QPointer<Client>, bool>> before;
  for (const auto& c : clients)
    if (c->id == id) {
      before.emplace_back(c.get(), c->file);
      c->file = false;
      c->notify();
    }
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  bridge::when_done(
      impl.cmSwitchPermission(id, QStringLiteral("file"), false), guard, [promise] { promise->finish(); },
      [promise, before](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "cmSwitchPermission failed: {}", e.what());
        // The core kept the permission: so does the card.
        for (const auto& [c, file] : before)
          if (c) {
            c->file = file;
            c->notify();
          }
        promise->finish();
      });
  return promise->future();
}

}  // namespace ui_models
