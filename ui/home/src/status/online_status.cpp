#include "ui_home/online_status.hpp"

#include <limits>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/server_model.hpp"

namespace ui_home {

using ui_core::StateGlobal;

namespace {
constexpr QRgb kOrange = 0xFFF5853B, kGreen = 0xFF32BEA6, kRed = 0xFFE04F5F;

bool same(const OnlineStatusLook& a, const OnlineStatusLook& b) {
  return a.dot == b.dot && QLatin1String(a.text ? a.text : "") == QLatin1String(b.text ? b.text : "") &&
         a.startService == b.startService && a.setupServer == b.setupServer;
}
}  // namespace

StateGlobal::SvcStatus svc_status_of(std::int64_t status_num) {
  if (status_num == 0) return StateGlobal::connecting;
  if (status_num == 1) return StateGlobal::ready;
  return StateGlobal::notReady;
}

OnlineStatusLook online_status_look(bool stopped, StateGlobal::SvcStatus status, bool using_public_server) {
  if (stopped) return {kOrange, "Service is not running", true, false};
  switch (status) {
    case StateGlobal::connecting:
      return {kOrange, "connecting_status", false, false};
    case StateGlobal::ready:
      return {kGreen, "Ready", false, using_public_server};
    case StateGlobal::notReady:
      break;
  }
  return {kRed, "not_ready_status", false, false};
}

std::unique_ptr<OnlineStatusModel> OnlineStatusModel::create(ui_core::WindowContext& w, bool incoming_only,
                                                             std::function<void()> on_status_shown) {
  auto stopped = w.registry().find<ui_core::ObservableBool>(QStringLiteral("stop-service"));
  if (!stopped) {
    JVQ_ERROR(kLogTarget, "online status: {}", stopped.error().toStdString());
    return nullptr;
  }
  return std::make_unique<OnlineStatusModel>(w, *stopped, incoming_only, std::move(on_status_shown));
}

OnlineStatusModel::OnlineStatusModel(ui_core::WindowContext& w, std::shared_ptr<ui_core::ObservableBool> stopped,
                                     bool incoming_only, std::function<void()> on_status_shown)
    : w_(w), stopped_(std::move(stopped)), incoming_only_(incoming_only),
      on_status_shown_(std::move(on_status_shown)) {
  shown_ = look();
  connect(stopped_.get(), &ui_core::ObservableBool::changed, this, &OnlineStatusModel::rebuild_if_changed);
  connect(&w.state(), &StateGlobal::changed, this, &OnlineStatusModel::rebuild_if_changed);
  status_timer_ = ui_core::periodic_immediate(w.timers(), kPollMs, [this] { updateStatus(); });
}

OnlineStatusModel::~OnlineStatusModel() = default;

OnlineStatusLook OnlineStatusModel::look() const {
  return online_status_look(stopped_->value(), static_cast<StateGlobal::SvcStatus>(w_.state().svcStatus()),
                            using_public_server_);
}

QString OnlineStatusModel::statusText() const { return w_.translate(QString::fromLatin1(look().text)); }
QString OnlineStatusModel::startServiceText() const { return w_.translate(QStringLiteral("Start service")); }
QString OnlineStatusModel::setupServerText() const { return w_.translate(QStringLiteral("setup_server_tip")); }

void OnlineStatusModel::rebuild_if_changed() {
  const OnlineStatusLook now = look();
  if (same(now, shown_)) return;
  shown_ = now;
  if (on_status_shown_) on_status_shown_();
  emit changed();
}

std::optional<ui_models::ConnectStatus> OnlineStatusModel::read_status(const QString& text) {
  auto status = ui_models::parse_connect_status(text);
  if (!status) {
    // Nothing changes; the next poll runs as usual.
    JVQ_DEBUG(kLogTarget, "connect status is not readable; unchanged");
    return std::nullopt;
  }
  w_.state().setSvcStatus(svc_status_of(status->status_num));
  return status;
}

void OnlineStatusModel::apply_video_count(const ui_models::ConnectStatus& status) {
  const auto& count = status.video_conn_count;
  if (count && *count >= 0 && *count <= std::numeric_limits<int>::max())
    w_.state().setVideoConnCount(static_cast<int>(*count));
}

void OnlineStatusModel::applyStatus(const QString& text) {
  if (auto status = read_status(text)) apply_video_count(*status);
}

QFuture<void> OnlineStatusModel::updateStatus() {
  auto* impl = w_.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  auto fail = [promise](const std::exception& e) {
    JVQ_DEBUG(kLogTarget, "online status poll failed: {}", e.what());
    promise->finish();
  };
  bridge::when_done(
      impl->mainGetConnectStatus(), this,
      [this, impl, promise, fail](const QString& text) {
        auto status = read_status(text);
        if (!status) {
          promise->finish();
          return;
        }
        bridge::when_done(
            impl->mainIsUsingPublicServer(), this,
            [this, promise, status](bool on_public) {
              if (on_public != using_public_server_) {
                using_public_server_ = on_public;
                rebuild_if_changed();
              }
              apply_video_count(*status);
              promise->finish();
            },
            fail);
      },
      fail);
  return done;
}

void OnlineStatusModel::startService() { w_.start_service(true); }

void OnlineStatusModel::onUsePublicServerGuide() { w_.openLink(kSetupServerPage); }

}  // namespace ui_home
