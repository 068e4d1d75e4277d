#pragma once
// A scripted API server and core for the address books' and groups' tests: `reply`
// answers each request (by path), `hold` keeps the next replies unanswered until the test
// releases them; options, caches, toasts and events are recorded.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/timers.hpp"
#include "ui_peers/address_books.hpp"
#include "ui_peers/group_model.hpp"

namespace ui_peers::abtest {

using ui_models::HttpMethod;
using ui_models::HttpResponse;

struct Sent {
  QString method, path, body;
};

struct Fixture {
  std::function<HttpResponse(const Sent&)> reply = [](const Sent&) { return HttpResponse{404, {}, {}, {}, {}}; };
  std::vector<Sent> sent;
  bool hold = false;
  std::vector<std::pair<std::shared_ptr<QPromise<HttpResponse>>, Sent>> held;
  QString token = "T", user = "me";
  std::map<QString, QString> options;
  QString abCache, groupCache;
  int signOuts = 0, clears = 0;
  std::vector<QString> toasts, events;
  QString recent = "[]";
  ui_core::FakeTimerFactory timers;
  std::unique_ptr<GroupModel> groups;
  std::unique_ptr<AbModel> model;
  AbHost host;

  Fixture() {
    host.send = [this](const QString& path, HttpMethod m, ui_models::HttpHeaders, std::optional<QString> body, qsizetype) {
      static const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE"};
      Sent s{kMethods[static_cast<int>(m)], path, body.value_or(QString())};
      sent.push_back(s);
      auto p = std::make_shared<QPromise<HttpResponse>>();
      p->start();
      if (hold) {
        held.emplace_back(p, s);
      } else {
        p->addResult(reply(s));
        p->finish();
      }
      return p->future();
    };
    host.accessToken = [this] { return token; };
    host.userName = [this] { return user; };
    host.networkError = [] { return QString(); };
    host.abDisabled = [] { return false; };
    host.groupDisabled = [] { return false; };
    host.signOut = [this] {
      ++signOuts;
      token.clear();
      user.clear();
      (void)model->reset();
      (void)groups->reset();
    };
    host.translate = [](const QString& k) { return k; };
    host.toast = [this](const QString& t) { toasts.push_back(t); };
    host.localOption = [this](const QString& k) { return options[k]; };
    host.localUiOption = [this](const QString& k) { return options[k]; };
    host.setLocalOption = [this](const QString& k, const QString& v) {
      options[k] = v;
      return QtFuture::makeReadyFuture();
    };
    host.saveAb = [this](const QString& d) {
      abCache = d;
      return QtFuture::makeReadyFuture();
    };
    host.loadAb = [this] { return QtFuture::makeReadyFuture(abCache); };
    host.clearAb = [this] {
      ++clears;
      abCache.clear();
      return QtFuture::makeReadyFuture();
    };
    host.saveGroup = [this](const QString& d) {
      groupCache = d;
      return QtFuture::makeReadyFuture();
    };
    host.loadGroup = [this] { return QtFuture::makeReadyFuture(groupCache); };
    host.clearGroup = [this] {
      groupCache.clear();
      return QtFuture::makeReadyFuture();
    };
    host.newStoredPeers = [] { return QtFuture::makeReadyFuture(QString()); };
    host.recentPeersForAb = [this](const QString&) { return QtFuture::makeReadyFuture(recent); };
    host.dispatch = [this](const QString& e) { events.push_back(e); };
    groups = std::make_unique<GroupModel>(host);
    model = std::make_unique<AbModel>(host, &timers, groups.get());
  }
  std::vector<QString> paths() const {
    std::vector<QString> out;
    for (const auto& s : sent) out.push_back(s.method + " " + s.path);
    return out;
  }
  void release() {
    auto all = std::move(held);
    hold = false;
    for (auto& [p, s] : all) {
      p->addResult(reply(s));
      p->finish();
    }
  }
};

inline HttpResponse ok(const QString& body) { return HttpResponse{200, body, body.toUtf8(), {}, {}}; }
inline HttpResponse status(int code, const QString& body = {}) { return HttpResponse{code, body, body.toUtf8(), {}, {}}; }

inline QString page(int from, int count, std::optional<int> total) {
  QJsonArray data;
  for (int i = 0; i < count; ++i) data.append(QJsonObject{{"id", QString::number(from + i)}});
  QJsonObject o{{"data", data}};
  if (total) o.insert("total", *total);
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A current server with one personal book whose peers come from `peers`.
inline std::function<HttpResponse(const Sent&)> current_server(std::function<HttpResponse(int page)> peers) {
  return [peers](const Sent& s) {
    if (s.path == "/api/ab/personal") return ok(R"({"guid":"G1"})");
    if (s.path == "/api/ab/settings") return ok(R"({"max_peer_one_ab":0})");
    if (s.path.startsWith("/api/ab/shared/profiles")) return ok(R"({"total":0,"data":[]})");
    if (s.path.startsWith("/api/ab/peers?current=")) {
      const int n = s.path.section("current=", 1).section('&', 0, 0).toInt();
      return peers(n);
    }
    if (s.path == "/api/ab/tags/G1") return ok(R"([{"name":"work","color":4278190335}])");
    return ok({});
  };
}

}  // namespace ui_peers::abtest
