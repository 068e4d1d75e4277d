#include "ui_models/custom_scale.hpp"

#include <QPromise>

#include <algorithm>
#include <charconv>
#include <memory>

#include "corvella_impl.hpp"

namespace ui_models {

int clampCustomScalePercent(std::int64_t percent) {
  return static_cast<int>(std::clamp<std::int64_t>(percent, kMinCustomScalePercent, kMaxCustomScalePercent));
}

int parseCustomScalePercent(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return kDefaultCustomScalePercent;
  const QByteArray bytes = text->toLatin1();
  const char* first = bytes.constData();
  const char* last = first + bytes.size();
  // from_chars takes a minus sign but no plus sign.
  if (*first == '+' && bytes.size() > 1 && first[1] != '-') ++first;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return kDefaultCustomScalePercent;
  return clampCustomScalePercent(value);
}

double percentToScale(std::int64_t percent) { return clampCustomScalePercent(percent) / 100.0; }

QFuture<int> getSessionCustomScalePercent(bridge::CorvellaImpl& impl, const QUuid& session) {
  auto promise = std::make_shared<QPromise<int>>();
  promise->start();
  QFuture<int> out = promise->future();
  const auto fail = [promise](std::exception_ptr e) {
    promise->setException(e);
    promise->finish();
  };
  QFuture<std::optional<QString>> read;
  try {
    read = impl.sessionGetUiOption(session, QStringLiteral("custom_scale_percent"));
  } catch (...) {
    fail(std::current_exception());
    return out;
  }
  // A continuation over the future itself runs after a failure too.
  read.then(QtFuture::Launch::Sync, [promise, fail](QFuture<std::optional<QString>> done) {
    try {
      promise->addResult(parseCustomScalePercent(done.result()));
      promise->finish();
    } catch (...) {
      fail(std::current_exception());
    }
  });
  return out;
}

QFuture<double> getSessionCustomScale(bridge::CorvellaImpl& impl, const QUuid& session) {
  return getSessionCustomScalePercent(impl, session).then(QtFuture::Launch::Sync,
                                                          [](int percent) { return percentToScale(percent); });
}

QSizeF vqkWorkspaceFitSize(const ScreenMetrics& screen) {
  return {screen.size.width() - screen.viewPadding.left() - screen.viewPadding.right(), screen.size.height()};
}

}  // namespace ui_models
