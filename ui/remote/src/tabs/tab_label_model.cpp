#include "ui_remote/tab_label_model.hpp"

#include <QInputDevice>

#include "ui_core/shared_state.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/link_stats_badge.hpp"
#include "ui_remote/page_base.hpp"

namespace ui_remote {

namespace {
constexpr qsizetype kFingerprintLine = 40;
}

QStringList fingerprintLines(const QString& fingerprint) {
  QStringList lines;
  for (qsizetype at = 0; at < fingerprint.size(); at += kFingerprintLine)
    lines << fingerprint.mid(at, kFingerprintLine);
  return lines;
}

QString connectionToolTip(const QString& secure, const QString& direct, const QString& streamType,
                          const QString& fingerprint, const ui_core::Translator& tr) {
  const QString connection = ui_core::connection_text(secure == QLatin1String("secure"), direct.isEmpty(),
                                                      streamType, tr);
  const QString shown = fingerprint.isEmpty() ? tr(QStringLiteral("N/A"))
                                              : fingerprintLines(fingerprint).join(QLatin1Char('\n'));
  return connection + QLatin1Char('\n') + tr(QStringLiteral("Fingerprint")) + QStringLiteral(":\n") + shown;
}

bool opensTabMenu(PointerKind kind, Qt::MouseButtons buttons, bool peerInfoArrived) {
  return kind == PointerKind::mouse && buttons == Qt::MouseButtons(Qt::RightButton) && peerInfoArrived;
}

TabLabelModel::TabLabelModel(ui_core::WindowContext& w, const QString& key, Options options)
    : w_(w), key_(key), options_(std::move(options)), type_(ui_core::ConnectionTypeState::init(w.registry(), key)) {
  for (ui_core::ObservableText* t : {&type_->secure, &type_->direct, &type_->stream_type})
    connect(t, &ui_core::ObservableText::changed, this, &TabLabelModel::update);
  if (auto f = ui_core::FingerprintState.find(w.registry(), key)) {
    fingerprint_ = *f;
    connect(fingerprint_.get(), &ui_core::ObservableText::changed, this, &TabLabelModel::update);
  }
  if (auto u = ui_core::UnreadChatCountState.find(w.registry(), key)) {
    unread_ = *u;
    connect(unread_.get(), &ui_core::ObservableInt::changed, this, &TabLabelModel::changed);
  }
  update();
}

TabLabelModel::~TabLabelModel() = default;

bool TabLabelModel::valid() const { return type_->isValid(); }

QUrl TabLabelModel::connectionIcon() const {
  if (!valid()) return {};
  return QUrl(QStringLiteral("qrc:/") + type_->icon());
}

QObject* TabLabelModel::linkBadgeObject() const { return badge_.get(); }

int TabLabelModel::unreadCount() const { return valid() && unread_ ? unread_->value() : 0; }

void TabLabelModel::update() {
  if (valid()) {
    tool_tip_ = connectionToolTip(type_->secure.value(), type_->direct.value(), type_->stream_type.value(),
                                  fingerprint_ ? fingerprint_->value() : QString(),
                                  [this](const QString& k) { return w_.translate(k); });
    if (options_.linkBadge) {
      if (!badge_)
        badge_ = std::make_unique<LinkStatsBadge>(w_, key_, type_->stream_type.value());
      else
        badge_->setStreamType(type_->stream_type.value());
    }
  } else {
    tool_tip_.clear();
    badge_.reset();
  }
  emit changed();
}

bool TabLabelModel::peerInfoArrived() const {
  if (options_.peerInfoArrived) return options_.peerInfoArrived();
  auto* tabs = w_.tabs();
  auto* page = tabs ? qobject_cast<PageBase*>(tabs->widget(key_)) : nullptr;
  return page && page->ffi().ffiModel()->pi.isSet;
}

bool TabLabelModel::press(PointerKind kind, Qt::MouseButtons buttons, QPointF position) {
  if (!valid() || !options_.openMenu || !opensTabMenu(kind, buttons, peerInfoArrived())) return false;
  options_.openMenu(position);
  return true;
}

bool TabLabelModel::pointerPress(int device, int buttons, QPointF position) {
  PointerKind kind = PointerKind::mouse;
  switch (static_cast<QInputDevice::DeviceType>(device)) {
    case QInputDevice::DeviceType::Mouse:
    case QInputDevice::DeviceType::TouchPad:
      break;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
    case QInputDevice::DeviceType::Puck:
      kind = PointerKind::pen;
      break;
    default:
      kind = PointerKind::touch;
  }
  return press(kind, Qt::MouseButtons::fromInt(buttons), position);
}

}  // namespace ui_remote
