#pragma once
// The continuation helpers of the books: a promise shared by the steps of one operation,
// and a step that runs only while its book is still the model's.
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPromise>

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include <exception>
#include <memory>
#include <optional>

#include "bridge/call.hpp"
#include "ui_models/api_client.hpp"

namespace ui_peers::books {

template <class T>
struct Shared {
  std::shared_ptr<QPromise<T>> p = std::make_shared<QPromise<T>>();
  Shared() { p->start(); }
  QFuture<T> future() const { return p->future(); }
  void done(T v) const {
    p->addResult(std::move(v));
    p->finish();
  }
};
template <>
struct Shared<void> {
  std::shared_ptr<QPromise<void>> p = std::make_shared<QPromise<void>>();
  Shared() { p->start(); }
  QFuture<void> future() const { return p->future(); }
  void done() const { p->finish(); }
};

template <class T>
QFuture<T> ready(T v) {
  return QtFuture::makeReadyFuture(std::move(v));
}
inline QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

// The text of the failure a handler is called for.
inline QString errorText(const std::exception& e) { return ui_models::apiErrorForLog(e); }

// Runs `ok` or `fail` while `guard` exists and `live()` holds; a stale continuation is
// dropped.
template <class R, class Live, class Ok, class Fail>
void step(QFuture<R> f, QObject* guard, Live live, Ok ok, Fail fail) {
  bridge::when_done(
      std::move(f), guard,
      [live, ok = std::move(ok)](auto&&... v) mutable {
        if (live()) ok(std::forward<decltype(v)>(v)...);
      },
      [live, fail = std::move(fail)](const std::exception& e) mutable {
        if (live()) fail(e);
      });
}

// An integer of a reply: a JSON number without fraction within 64 bits.
inline std::optional<std::int64_t> integer(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (std::floor(d) != d || std::fabs(d) > 9007199254740992.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

inline QString compact(const QJsonObject& o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
inline QString compact(const QJsonArray& a) {
  return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}
// One JSON value as text.
inline QString compact(const QJsonValue& v) { return compact(QJsonArray{v}).mid(1).chopped(1); }

// An object whose members keep the order they are given in (QJsonObject sorts them).
using Ordered = std::vector<std::pair<QString, QJsonValue>>;
inline QString compact(const Ordered& members) {
  QString out = QStringLiteral("{");
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += QLatin1Char(',');
    out += compact(QJsonValue(key)) + QLatin1Char(':') + compact(value);
  }
  return out + QLatin1Char('}');
}
// A peer map in the order its makers build it: "id", "alias", "tags", "password",
// "hash", "note", then any other member.
inline QString peerMapText(const QJsonObject& m) {
  static const char* const kFirst[] = {"id", "alias", "tags", "password", "hash", "note"};
  Ordered members;
  for (const char* k : kFirst)
    if (m.contains(QLatin1String(k))) members.emplace_back(QLatin1String(k), m.value(QLatin1String(k)));
  for (auto it = m.begin(); it != m.end(); ++it)
    if (std::none_of(std::begin(kFirst), std::end(kFirst), [&](const char* k) { return it.key() == QLatin1String(k); }))
      members.emplace_back(it.key(), it.value());
  return compact(members);
}

}  // namespace ui_peers::books
