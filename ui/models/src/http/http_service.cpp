#include "ui_models/http_service.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <memory>

#include "jvq_common/base/log.hpp"
#include "jvq_common/json/value.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"

namespace ui_models {

namespace {

using ui_core::WindowContext;

constexpr const char* kInProgress = " ";
// As the core's relay bounds its answers.
constexpr qint64 kMaxAnswerBytes = 16 << 20;
const QString kRelayFailed = QStringLiteral("The HTTP request failed");

// The charset a body is written in: UTF-8 for JSON that names none, the named one when
// known, Latin-1 otherwise (also without a content type).
struct Charset {
  QStringConverter::Encoding encoding = QStringConverter::Latin1;
  bool ascii = false;
};

Charset charset_of(const std::optional<QString>& content_type) {
  if (!content_type) return {};
  const QStringList parts = content_type->split(u';');
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString p = parts[i].trimmed();
    const qsizetype eq = p.indexOf(u'=');
    if (eq < 0 || p.left(eq).trimmed().compare(u"charset", Qt::CaseInsensitive) != 0) continue;
    QString name = p.mid(eq + 1).trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) name = name.mid(1, name.size() - 2);
    name = name.toLower();
    if (name == u"us-ascii" || name == u"ascii") return {QStringConverter::Latin1, true};
    auto e = QStringConverter::encodingForName(name.toLatin1().constData());
    if (e && *e != QStringConverter::System) return {*e, false};
    return {};
  }
  if (parts.value(0).trimmed().compare(u"application/json", Qt::CaseInsensitive) == 0)
    return {QStringConverter::Utf8, false};
  return {};
}

// None when the text holds a character the charset cannot.
std::optional<QByteArray> encode(const QString& text, Charset c) {
  if (c.encoding == QStringConverter::Latin1) {
    const char16_t limit = c.ascii ? 0x7F : 0xFF;
    for (QChar ch : text)
      if (ch.unicode() > limit) return std::nullopt;
    return text.toLatin1();
  }
  QStringEncoder encoder(c.encoding);
  QByteArray out = encoder(text);
  if (encoder.hasError()) return std::nullopt;
  return out;
}

QString decode(const QByteArray& bytes, Charset c) {
  if (c.encoding == QStringConverter::Latin1) return QString::fromLatin1(bytes);
  QStringDecoder decoder(c.encoding);
  return decoder(bytes);
}

std::optional<QString> content_type(const HttpHeaders& headers) {
  auto it = headers.constFind(QStringLiteral("content-type"));
  return it == headers.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// A header name is a token and its value holds no line break or NUL: either would let
// a caller's text write further header lines.
bool header_fits(const QString& name, const QString& value) {
  static const QString kTokenMarks = QStringLiteral("!#$%&'*+-.^_`|~");
  if (name.isEmpty()) return false;
  for (QChar c : name)
    if (c.unicode() > 0x7E || !(c.isLetterOrNumber() || kTokenMarks.contains(c))) return false;
  for (QChar c : value)
    if (c == u'\r' || c == u'\n' || c == u'\0') return false;
  return true;
}

// The window's client of the direct route: one, so that requests to a server reuse
// their connection.
struct DirectClient : QObject {
  QNetworkAccessManager nam;
};

// One request from its turn in the queue to its answer; the window's queue holds it.
struct Pending : std::enable_shared_from_this<Pending> {
  QPointer<WindowContext> w;
  QPromise<HttpResponse> promise;
  QString url;
  HttpMethod method = HttpMethod::get;
  HttpHeaders headers;
  std::optional<QString> body;
  std::int64_t direct_timeout_ms = HttpService::kDirectTimeoutMs;
  std::function<void()> done;
  std::unique_ptr<ui_core::Timer> poll_timer, deadline;
  QPointer<QNetworkReply> reply;
  bool finished = false, too_large = false;

  ~Pending() {
    if (reply) reply->deleteLater();
  }

  void succeed(HttpResponse r) {
    if (finished) return;
    promise.addResult(std::move(r));
    end();
  }
  void fail(std::exception_ptr e) {
    if (finished) return;
    promise.setException(e);
    end();
  }
  void fail(const QString& message, bool timed_out = false) {
    fail(std::make_exception_ptr(HttpError(message, timed_out)));
  }
  void end() {
    finished = true;
    promise.finish();
    if (poll_timer) poll_timer->cancel();
    if (deadline) deadline->cancel();
    if (reply) {
      // The reply ends with the request, whatever its outcome.
      reply->deleteLater();
      reply = nullptr;
    }
    if (auto d = std::exchange(done, nullptr)) d();
  }

  bridge::CorvellaImpl* impl() {
    return w ? w->ffi().impl() : nullptr;
  }

  void start() {
    auto* core = impl();
    if (!core) return fail(QStringLiteral("The window has no core"));
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
      if (!header_fits(it.key(), it.value())) return fail(QStringLiteral("Invalid header: ") + it.key());
    if (w->localFlag(ui_core::local_keys::kEnableUiHttpOnCore)) return relay();
    QFuture<bool> proxy;
    try {
      proxy = core->mainGetProxyStatus();
    } catch (...) {
      return fail(std::current_exception());
    }
    proxy.then(w.data(), [self = shared_from_this()](QFuture<bool> f) {
      bool with_proxy = false;
      try {
        with_proxy = f.result();
      } catch (...) {
        return self->fail(std::current_exception());
      }
      with_proxy ? self->relay() : self->direct();
    });
  }

  void direct() {
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != u"http" && scheme != u"https") || address.host().isEmpty())
      return fail(QStringLiteral("Not an http or https address: ") + url);
    ui_core::FFI* global = w->globalFFI();
    if (!global) return fail(QStringLiteral("The window has no core"));
    QNetworkAccessManager* client = &global->model<DirectClient>().nam;
    QNetworkRequest request(address);
    request.setTransferTimeout(static_cast<int>(direct_timeout_ms));
    // A redirect to another origin would carry the caller's bearer header there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
      request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    QNetworkReply* sent = nullptr;
    const QByteArray data = body ? body->toUtf8() : QByteArray();
    // A custom verb: Qt adds a form content type to a POST or PUT that names none.
    switch (method) {
      case HttpMethod::get:
        sent = client->get(request);
        break;
      case HttpMethod::post:
        sent = client->sendCustomRequest(request, "POST", data);
        break;
      case HttpMethod::put:
        sent = client->sendCustomRequest(request, "PUT", data);
        break;
      case HttpMethod::delete_:
        sent = body ? client->sendCustomRequest(request, "DELETE", data)
                    : client->sendCustomRequest(request, "DELETE");
        break;
    }
    reply = sent;
    QObject::connect(sent, &QNetworkReply::downloadProgress, w.data(),
                     [self = shared_from_this(), sent](qint64 received, qint64) {
                       if (received <= kMaxAnswerBytes || self->too_large) return;
                       self->too_large = true;
                       sent->abort();
                     });
    QObject::connect(sent, &QNetworkReply::finished, w.data(),
                     [self = shared_from_this(), sent] { self->answered(sent); });
  }

  void answered(QNetworkReply* answer) {
    if (too_large) return fail(QStringLiteral("The answer is larger than 16 MiB"));
    const QVariant status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
      if (answer->error() == QNetworkReply::OperationCanceledError)
        return fail(QStringLiteral("The request timed out"), true);
      return fail(answer->errorString());
    }
    HttpResponse r;
    r.statusCode = status.toInt();
    for (const auto& [name, value] : answer->rawHeaderPairs()) {
      auto& slot = r.headers[QString::fromLatin1(name).toLower()];
      const QString v = QString::fromUtf8(value);
      slot = slot.isEmpty() ? v : slot + QStringLiteral(", ") + v;
    }
    r.bodyBytes = answer->readAll();
    r.body = decode(r.bodyBytes, charset_of(content_type(r.headers)));
    const QVariant reason = answer->attribute(QNetworkRequest::HttpReasonPhraseAttribute);
    if (reason.isValid()) r.reasonPhrase = reason.toString();
    succeed(std::move(r));
  }

  void relay() {
    QJsonObject header;
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) header[it.key()] = it.value();
    QFuture<void> sent;
    try {
      sent = impl()->mainHttpRequest(url, methodText(method), body,
                                     QString::fromUtf8(QJsonDocument(header).toJson(QJsonDocument::Compact)));
    } catch (...) {
      return fail(std::current_exception());
    }
    std::weak_ptr<Pending> weak = weak_from_this();
    deadline = w->timers().single_shot(HttpService::kPollDeadlineMs, [weak] {
      if (auto self = weak.lock()) self->fail(kRelayFailed);
    });
    sent.then(w.data(), [self = shared_from_this()](QFuture<void> f) {
      try {
        f.waitForFinished();
      } catch (...) {
        return self->fail(std::current_exception());
      }
      self->poll();
    });
  }

  void poll() {
    if (finished) return;
    auto* core = impl();
    if (!core) return fail(kRelayFailed);
    QFuture<std::optional<QString>> state;
    try {
      state = core->mainGetHttpStatus(url);
    } catch (...) {
      return fail(std::current_exception());
    }
    state.then(w.data(), [self = shared_from_this()](QFuture<std::optional<QString>> f) {
      if (self->finished) return;
      std::optional<QString> answer;
      try {
        answer = f.result();
      } catch (...) {
        return self->fail(std::current_exception());
      }
      if (!answer) return self->fail(kRelayFailed);
      if (*answer == QLatin1String(kInProgress)) {
        std::weak_ptr<Pending> weak = self;
        self->poll_timer = self->w->timers().single_shot(HttpService::kPollIntervalMs, [weak] {
          if (auto s = weak.lock()) s->poll();
        });
        return;
      }
      auto parsed = parseHttpResponse(*answer);
      if (!parsed) {
        JVQ_WARN(kLogTarget, "Failed to parse response\n{}\nError:\n{}",
                 ui_core::redact_for_log(*answer).toStdString(), parsed.error().toStdString());
        return self->fail(QStringLiteral("Failed to parse response.\n") + *answer);
      }
      self->succeed(std::move(*parsed));
    });
  }
};

}  // namespace

QString methodText(HttpMethod method) {
  switch (method) {
    case HttpMethod::get:
      return QStringLiteral("get");
    case HttpMethod::post:
      return QStringLiteral("post");
    case HttpMethod::put:
      return QStringLiteral("put");
    case HttpMethod::delete_:
      return QStringLiteral("delete");
  }
  return {};
}

void HttpQueue::enqueue(const QString& url, Job job) {
  Line& line = lines_[url];
  line.waiting.push_back(std::move(job));
  if (!line.running) start(url);
}

std::size_t HttpQueue::pending(const QString& url) const {
  auto it = lines_.find(url);
  return it == lines_.end() ? 0 : it->second.waiting.size() + (it->second.running ? 1 : 0);
}

void HttpQueue::start(const QString& url) {
  Line& line = lines_[url];
  line.running = std::move(line.waiting.front());
  line.waiting.pop_front();
  // The job may end at once, and the line with it: it runs from a copy, and nothing of
  // the line is held across the call.
  Job job = line.running;
  QPointer<HttpQueue> self(this);
  job([self, url] {
    if (!self) return;
    auto it = self->lines_.find(url);
    if (it == self->lines_.end() || !it->second.running) return;
    // Its request is still on the stack that ended it: let go a turn later.
    QMetaObject::invokeMethod(
        self.data(), [ended = std::move(it->second.running)] {}, Qt::QueuedConnection);
    it->second.running = nullptr;
    if (it->second.waiting.empty()) {
      self->lines_.erase(it);
    } else {
      self->start(url);
    }
  });
}

QFuture<HttpResponse> HttpService::sendRequest(const QString& url, HttpMethod method,
                                               std::optional<HttpHeaders> headers,
                                               std::optional<QString> body) {
  auto p = std::make_shared<Pending>();
  p->w = &w_;
  p->url = url;
  p->method = method;
  p->headers = headers ? std::move(*headers)
                       : HttpHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  p->body = std::move(body);
  p->direct_timeout_ms = directTimeoutMs;
  p->promise.start();
  QFuture<HttpResponse> future = p->promise.future();
  ui_core::FFI* global = w_.globalFFI();
  if (!global) {
    p->fail(QStringLiteral("The window has no core"));
    return future;
  }
  global->model<HttpQueue>().enqueue(url, [p](std::function<void()> done) {
    p->done = std::move(done);
    p->start();
  });
  return future;
}

namespace {
QFuture<HttpResponse> send(WindowContext& w, HttpMethod m, const QString& url,
                           std::optional<HttpHeaders> headers, std::optional<QString> body) {
  return HttpService(w).sendRequest(url, m, std::move(headers), std::move(body));
}
}  // namespace

QFuture<HttpResponse> get(WindowContext& w, const QString& url, std::optional<HttpHeaders> headers) {
  return send(w, HttpMethod::get, url, std::move(headers), std::nullopt);
}
QFuture<HttpResponse> post(WindowContext& w, const QString& url, std::optional<HttpHeaders> headers,
                           std::optional<QString> body) {
  return send(w, HttpMethod::post, url, std::move(headers), std::move(body));
}
QFuture<HttpResponse> put(WindowContext& w, const QString& url, std::optional<HttpHeaders> headers,
                          std::optional<QString> body) {
  return send(w, HttpMethod::put, url, std::move(headers), std::move(body));
}
QFuture<HttpResponse> delete_(WindowContext& w, const QString& url, std::optional<HttpHeaders> headers,
                              std::optional<QString> body) {
  return send(w, HttpMethod::delete_, url, std::move(headers), std::move(body));
}

std::expected<HttpResponse, QString> parseHttpResponse(const QString& answer) {
  auto doc = jvq_common::json::parse_value(answer.toStdString());
  if (!doc) return std::unexpected(QString::fromStdString(doc.error().message));
  if (!doc->is_object()) return std::unexpected(QStringLiteral("the answer is not a JSON object"));
  const auto body = doc->find("body");
  if (body == doc->end() || !body->is_string())
    return std::unexpected(QStringLiteral("\"body\" is not text"));
  const auto headers = doc->find("headers");
  if (headers == doc->end() || !headers->is_object())
    return std::unexpected(QStringLiteral("\"headers\" is not an object"));
  const auto status = doc->find("status_code");
  if (status == doc->end() || !status->is_number_integer())
    return std::unexpected(QStringLiteral("\"status_code\" is not an integer"));
  HttpResponse r;
  for (const auto& [name, value] : headers->items()) {
    if (!value.is_string())
      return std::unexpected(QStringLiteral("the header \"%1\" is not text").arg(QString::fromStdString(name)));
    r.headers.insert(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
  }
  const auto code = status->get<std::int64_t>();
  if (code < 0 || code > 999) return std::unexpected(QStringLiteral("\"status_code\" is out of range"));
  r.statusCode = static_cast<int>(code);
  r.body = QString::fromStdString(body->get<std::string>());
  auto bytes = encode(r.body, charset_of(content_type(r.headers)));
  if (!bytes) return std::unexpected(QStringLiteral("the body does not fit its charset"));
  r.bodyBytes = std::move(*bytes);
  return r;
}

}  // namespace ui_models
