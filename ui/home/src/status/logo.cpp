#include "ui_home/logo.hpp"

#include <QPointer>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_home {

LogoModel::LogoModel(std::function<bool()> dark, Resolver resolve)
    : dark_(std::move(dark)), resolve_(std::move(resolve)) {
  brightnessChanged();
}

void LogoModel::brightnessChanged() {
  const bool dark = dark_();
  if (futures_.count(dark)) {
    emit changed();
    return;
  }
  ++asked_;
  QFuture<std::optional<QString>> f = resolve_(dark);
  futures_.emplace(dark, f);
  QPointer<LogoModel> self(this);
  f.then([self](const std::optional<QString>&) {
     if (self) emit self->changed();
   }).onFailed([self](const std::exception& e) {
    JVQ_WARN(kLogTarget, "logo not resolved: {}", e.what());
    if (self) emit self->changed();
  });
}

QUrl LogoModel::source() const {
  auto it = futures_.find(dark_());
  if (it == futures_.end() || !it->second.isFinished() || it->second.isCanceled()) return {};
  try {
    const std::optional<QString> path = it->second.result();
    if (!path || path->isEmpty()) return {};
    return QUrl(QStringLiteral("qrc:/") + *path);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace ui_home
