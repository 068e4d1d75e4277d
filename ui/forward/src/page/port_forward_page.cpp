#include "ui_forward/port_forward_page.hpp"

#include <QColor>
#include <QPointer>
#include <QQuickItem>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/window_context.hpp"
#include "ui_forward/forward_module.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/create_item.hpp"
#include "ui_remote/start_args.hpp"

namespace ui_forward {

PortForwardPage::PortForwardPage(ui_core::WindowContext& w, const QJsonObject& arg, bool rdp, QObject* parent)
    : QObject(parent), w_(w), peer_(arg.value(QStringLiteral("id")).toString()), rdp_(rdp) {
  ui_models::StartArgs start = ui_remote::start_args_of(arg, ui_core::WindowType::PortForward);
  start.isPortForward = true;
  start.isRdp = rdp;
  ffi_ = std::make_shared<ui_models::FFI>(w, ui_remote::session_of(arg));
  ffi_->connType = rdp ? ui_models::ConnType::rdp : ui_models::ConnType::portForward;
  ffi_->start(start);
  tag_ = ui_models::FFI::tag(ffi_->connType, peer_);
  w.registry().put(ffi_, tag_);
  JVQ_INFO(kLogTarget, "Port forward page init success with id {}", peer_.toStdString());
  if (!rdp_) refresh();
}

PortForwardPage::~PortForwardPage() {
  close();
  ffi_->finishClose();
}

QVariantList PortForwardPage::ruleList() const {
  QVariantList out;
  for (const PortForwardRule& r : rules_)
    out.append(QVariantMap{{QStringLiteral("localPort"), r.localPort},
                           {QStringLiteral("remoteHost"), r.remoteHost},
                           {QStringLiteral("remotePort"), r.remotePort}});
  return out;
}

void PortForwardPage::setLocalPort(const QString& text) {
  if (text == local_) return;
  local_ = text;
  emit fieldsChanged();
}

void PortForwardPage::setRemoteHost(const QString& text) {
  if (text == host_) return;
  host_ = text;
  emit fieldsChanged();
}

void PortForwardPage::setRemotePort(const QString& text) {
  if (text == remote_) return;
  remote_ = text;
  emit fieldsChanged();
}

QColor PortForwardPage::classicRowColor(int row, bool dark) const {
  if (!classic_row_striped(row)) return Qt::transparent;
  return QColor::fromRgba(classic_stripe(dark));
}

void PortForwardPage::refresh() {
  if (closed_) return;
  QString record;
  try {
    record = ffi_->impl().mainGetPeerSync(peer_);
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "the stored rules of {}: {}", peer_.toStdString(), e.what());
    return;
  }
  auto read = stored_rules(record);
  if (!read) {
    JVQ_DEBUG(kLogTarget, "the stored record of {} has no rules to read", peer_.toStdString());
    return;
  }
  rules_ = std::move(*read);
  emit rulesChanged();
}

void PortForwardPage::refused(const QString& what, const QString& error) {
  JVQ_WARN(kLogTarget, "{} a rule of {}: {}", what.toStdString(), peer_.toStdString(), error.toStdString());
  w_.showToast(error.isEmpty() ? w_.translate(QStringLiteral("Failed")) : error);
}

void PortForwardPage::add() {
  if (closed_) return;
  const auto rule = rule_to_add(local_, host_, remote_);
  if (!rule) return;
  QPointer<PortForwardPage> self(this);
  ui_core::after(
      ffi_->impl().sessionAddPortForward(ffi_->session(), rule->localPort, rule->remoteHost, rule->remotePort), this,
      [self] {
        if (!self || self->closed_) return;
        self->local_.clear();
        self->host_.clear();
        self->remote_.clear();
        emit self->fieldsChanged();
        self->refresh();
      },
      [self](const QString& e) {
        if (!self || self->closed_) return;
        self->refused(QStringLiteral("adding"), e);
        self->refresh();
      });
}

void PortForwardPage::remove(int localPort) {
  if (closed_) return;
  QPointer<PortForwardPage> self(this);
  ui_core::after(
      ffi_->impl().sessionRemovePortForward(ffi_->session(), localPort), this,
      [self] {
        if (self && !self->closed_) self->refresh();
      },
      [self](const QString& e) {
        if (!self || self->closed_) return;
        self->refused(QStringLiteral("removing"), e);
        self->refresh();
      });
}

void PortForwardPage::newRdp() {
  if (closed_) return;
  QPointer<PortForwardPage> self(this);
  ui_core::after(ffi_->impl().sessionNewRdp(ffi_->session()), this, [] {}, [self](const QString& e) {
    if (self) JVQ_WARN(kLogTarget, "a new RDP connection to {}: {}", self->peer_.toStdString(), e.toStdString());
  });
}

void PortForwardPage::shown() {
  ui_core::DesktopTabController* tabs = w_.tabs();
  if (tabs && tabs->onSelected) tabs->onSelected(peer_);
}

QQuickItem* PortForwardPage::makeView() {
  register_forward_module();
  return ui_remote::create_item(w_.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Forward/PortForwardPage.qml")),
                                {{QStringLiteral("page"), QVariant::fromValue<QObject*>(this)}});
}

void PortForwardPage::close() {
  if (closed_) return;
  closed_ = true;
  if (w_.registry().find<ui_models::FFI>(tag_).value_or(nullptr) == ffi_) w_.registry().remove<ui_models::FFI>(tag_);
  ui_core::after(ffi_->close(true), this, [] {}, [peer = peer_](const QString& e) {
    JVQ_WARN(kLogTarget, "the session of {} closed with: {}", peer.toStdString(), e.toStdString());
  });
  ffi_->dialogs().dismissAll();
}

}  // namespace ui_forward
