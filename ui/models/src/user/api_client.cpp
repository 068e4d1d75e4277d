#include "ui_models/api_client.hpp"

#include <QHostAddress>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <memory>

#include "bridge/call.hpp"
#include "ui_core/window_context.hpp"

namespace ui_models {

namespace {

QUrl base_url(const QString& base) { return QUrl(base, QUrl::StrictMode); }

bool loopback_host(const QString& host) {
  if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

template <class T>
QFuture<T> failed(const QString& message) {
  QPromise<T> p;
  p.start();
  p.setException(std::make_exception_ptr(ApiNotSent(message)));
  p.finish();
  return p.future();
}

}  // namespace

ApiBaseTrust api_base_trust(const QString& base) {
  const QUrl url = base_url(base);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return ApiBaseTrust::refused;
  if (scheme == u"https") return ApiBaseTrust::trusted;
  if (scheme != u"http") return ApiBaseTrust::refused;
  return loopback_host(url.host()) ? ApiBaseTrust::trusted : ApiBaseTrust::ask;
}

QString api_base_host(const QString& base) { return base_url(base).host(); }

namespace {
// Window thread only.
ApiGate::Question& question_slot() {
  static ApiGate::Question question;
  return question;
}
}  // namespace

void ApiGate::set_default_question(Question question) { question_slot() = std::move(question); }
const ApiGate::Question& ApiGate::default_question() { return question_slot(); }

QFuture<bool> ApiGate::allow(const QString& base) {
  switch (api_base_trust(base)) {
    case ApiBaseTrust::trusted:
      return QtFuture::makeReadyFuture(true);
    case ApiBaseTrust::refused:
      return QtFuture::makeReadyFuture(false);
    case ApiBaseTrust::ask:
      break;
  }
  auto it = answers_.find(base);
  if (it != answers_.end()) return it->second;
  QFuture<bool> answer = ask ? ask(api_base_host(base)) : QtFuture::makeReadyFuture(false);
  // A question that failed (no overlay) counts as a refusal, and is kept as one.
  QPromise<bool> kept;
  kept.start();
  QFuture<bool> out = kept.future();
  auto shared = std::make_shared<QPromise<bool>>(std::move(kept));
  bridge::when_done(
      answer, this,
      [shared](bool yes) {
        shared->addResult(yes);
        shared->finish();
      },
      [shared](const std::exception&) {
        shared->addResult(false);
        shared->finish();
      });
  answers_.emplace(base, out);
  return out;
}

QFuture<HttpResponse> apiRequest(ui_core::WindowContext& w, const QString& path, HttpMethod method,
                                 std::optional<HttpHeaders> headers, std::optional<QString> body,
                                 qsizetype max_reply_bytes) {
  auto* impl = w.ffi().impl();
  ui_core::FFI* global = w.globalFFI();
  if (!impl || !global) return failed<HttpResponse>(QStringLiteral("The window has no core"));
  QFuture<QString> base;
  try {
    base = impl->mainGetApiServer();
  } catch (const std::exception& e) {
    return failed<HttpResponse>(QString::fromUtf8(e.what()));
  }
  auto promise = std::make_shared<QPromise<HttpResponse>>();
  promise->start();
  auto fail = [promise](std::exception_ptr e) {
    promise->setException(e);
    promise->finish();
  };
  // Qt calls a failure handler inside its catch: the failure passes on as it is.
  auto fail_with = [fail](const std::exception&) { fail(std::current_exception()); };
  QPointer<ui_core::WindowContext> window(&w);
  ApiGate& gate = global->model<ApiGate>();
  if (!gate.ask && ApiGate::default_question())
    gate.ask = [window](const QString& host) {
      return window ? ApiGate::default_question()(*window, host) : QtFuture::makeReadyFuture(false);
    };
  bridge::when_done(
      base, &w,
      [=, headers = std::move(headers), body = std::move(body)](const QString& b) mutable {
        if (b.trimmed().isEmpty()) return fail(std::make_exception_ptr(ApiNotSent(QStringLiteral("No API server is set"))));
        bridge::when_done(
            window->globalFFI()->model<ApiGate>().allow(b), window.data(),
            [=, headers = std::move(headers), body = std::move(body)](bool allowed) mutable {
              if (!allowed)
                return fail(std::make_exception_ptr(
                    ApiNotSent(QStringLiteral("Requests to %1 are not allowed").arg(api_base_host(b)))));
              bridge::when_done(
                  HttpService(*window).sendRequest(b + path, method, std::move(headers), std::move(body)),
                  window.data(),
                  [=](const HttpResponse& r) {
                    if (r.bodyBytes.size() > max_reply_bytes)
                      return fail(std::make_exception_ptr(HttpError(
                          QStringLiteral("The answer is larger than %1 MiB").arg(max_reply_bytes >> 20))));
                    promise->addResult(r);
                    promise->finish();
                  },
                  fail_with);
            },
            fail_with);
      },
      fail_with);
  return promise->future();
}

QString apiErrorForLog(const std::exception& e) {
  const QString text = QString::fromUtf8(e.what());
  return ui_core::redact_for_log(text.section(u'\n', 0, 0));
}

}  // namespace ui_models
