#pragma once
// Requests to the account and API server, which carry passwords, codes and tokens: the
// base address comes from the core, goes out only over https (or plain http to this
// machine; any other plain-http base only once the user agreed for it), and an answer
// larger than a sign-in or message list ever needs fails.
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

#include "ui_models/http_service.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_models {

inline constexpr qsizetype kMaxApiReplyBytes = 1 << 20;

enum class ApiBaseTrust {
  trusted,  // https, or http to a loopback host
  ask,      // plain http elsewhere: the user decides, once per base
  refused,  // not an http(s) address with a host
};
ApiBaseTrust api_base_trust(const QString& base);
// The host a base names, for the question.
QString api_base_host(const QString& base);

// The window's answers for plain-http bases; one question per base, its answer kept.
class ApiGate : public QObject {
  Q_OBJECT
 public:
  // Whether requests may go to `base`. Without `ask` an untrusted base is refused.
  QFuture<bool> allow(const QString& base);
  // Shows the question naming the host; true when the user agreed.
  std::function<QFuture<bool>(const QString& host)> ask;
  // The question of every window's gate that has none of its own (the shell's dialog).
  using Question = std::function<QFuture<bool>(ui_core::WindowContext&, const QString& host)>;
  static void set_default_question(Question question);
  static const Question& default_question();

 private:
  std::map<QString, QFuture<bool>> answers_;
};

// The reason of a request that was never sent: no server set, or its address refused.
class ApiNotSent : public HttpError {
 public:
  using HttpError::HttpError;
};

// `path` below the core's API server (base without a trailing "/"), through the window's
// HTTP service. Fails with ApiNotSent when nothing was sent, HttpError otherwise (also
// for an answer over `max_reply_bytes`).
QFuture<HttpResponse> apiRequest(ui_core::WindowContext& w, const QString& path, HttpMethod method,
                                 std::optional<HttpHeaders> headers = std::nullopt,
                                 std::optional<QString> body = std::nullopt,
                                 qsizetype max_reply_bytes = kMaxApiReplyBytes);

// The first line of a failure, for a log line: a relayed answer that did not parse
// carries the whole body after it.
QString apiErrorForLog(const std::exception& e);

}  // namespace ui_models
