#pragma once
// The UI's HTTP calls to the account and API server: sent by the UI's own client, or
// handed to the core (which honours the proxy) and polled for by URL. Either way the
// caller gets the same response record. Requests for one URL go one after another in a
// window, since the core keeps one state per window and URL.
#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

namespace ui_core {
class WindowContext;
}

namespace ui_models {

enum class HttpMethod { get, post, put, delete_ };
// The method's wire text towards the core: "get", "post", "put", "delete".
QString methodText(HttpMethod method);

using HttpHeaders = QHash<QString, QString>;

struct HttpResponse {
  int statusCode = 0;
  QString body;
  QByteArray bodyBytes;
  HttpHeaders headers;
  // None when the core relayed the request.
  std::optional<QString> reasonPhrase;
};

// A request without an answer: the transport failed or timed out, the core reported
// failure, or its answer could not be read. A 4xx or 5xx answer is no such error.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const QString& message, bool timed_out = false)
      : std::runtime_error(message.toStdString()), timed_out_(timed_out) {}
  bool timedOut() const { return timed_out_; }

 private:
  bool timed_out_;
};

// The window's requests in flight, one URL at a time: a request for a URL starts once the
// previous one's answer (or failure) is in.
class HttpQueue : public QObject {
  Q_OBJECT
 public:
  // `job` starts the request and calls `done` once when it has ended; the queue holds the
  // job until then, and drops what is left with the window.
  using Job = std::function<void(std::function<void()> done)>;
  void enqueue(const QString& url, Job job);
  // Requests of that URL started and not ended, plus those waiting.
  std::size_t pending(const QString& url) const;

 private:
  void start(const QString& url);
  struct Line {
    Job running;
    std::deque<Job> waiting;
  };
  std::map<QString, Line> lines_;
};

class HttpService {
 public:
  static constexpr std::int64_t kDirectTimeoutMs = 30'000;
  static constexpr std::int64_t kPollIntervalMs = 100;
  // A little beyond the core's own 30 s, so that its failure arrives first.
  static constexpr std::int64_t kPollDeadlineMs = 35'000;

  explicit HttpService(ui_core::WindowContext& window) : w_(window) {}

  // No headers: exactly {"Content-Type": "application/json"}; given ones go unchanged.
  QFuture<HttpResponse> sendRequest(const QString& url, HttpMethod method,
                                    std::optional<HttpHeaders> headers = std::nullopt,
                                    std::optional<QString> body = std::nullopt);

  // The direct route's time-out; tests shorten it.
  std::int64_t directTimeoutMs = kDirectTimeoutMs;

 private:
  ui_core::WindowContext& w_;
};

QFuture<HttpResponse> get(ui_core::WindowContext& window, const QString& url,
                          std::optional<HttpHeaders> headers = std::nullopt);
QFuture<HttpResponse> post(ui_core::WindowContext& window, const QString& url,
                           std::optional<HttpHeaders> headers = std::nullopt,
                           std::optional<QString> body = std::nullopt);
QFuture<HttpResponse> put(ui_core::WindowContext& window, const QString& url,
                          std::optional<HttpHeaders> headers = std::nullopt,
                          std::optional<QString> body = std::nullopt);
// `delete` is a keyword.
QFuture<HttpResponse> delete_(ui_core::WindowContext& window, const QString& url,
                              std::optional<HttpHeaders> headers = std::nullopt,
                              std::optional<QString> body = std::nullopt);

// The core's answer ({"status_code", "headers", "body"}) as a response record; on failure
// the reason, for the log.
std::expected<HttpResponse, QString> parseHttpResponse(const QString& answer);

}  // namespace ui_models
