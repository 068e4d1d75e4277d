#include "remote_items.hpp"

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

extern void qml_register_types_Quillon_Remote();

namespace ui_remote {

void register_remote_module() {
  static const bool registered = [] {
    qml_register_types_Quillon_Remote();
    return true;
  }();
  (void)registered;
}

QQuickItem* create_item(QQmlEngine& engine, const QUrl& url, const QVariantMap& properties) {
  QQmlComponent c(&engine, url);
  QObject* o = c.isReady() ? c.createWithInitialProperties(properties) : nullptr;
  auto* item = qobject_cast<QQuickItem*>(o);
  if (!item) {
    for (const auto& e : c.errors()) JVQ_ERROR(kLogTarget, "{}", e.toString().toStdString());
    delete o;
  }
  return item;
}

}  // namespace ui_remote
