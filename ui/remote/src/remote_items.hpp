#pragma once
// Making a view of module Quillon.Remote from C++: the module registered first, the item
// made with its initial properties, and what failed logged.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>

#include <memory>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_remote {

void register_remote_module();

// None when the view does not load (its errors logged).
inline std::unique_ptr<QQuickItem> make_remote_item(QQmlEngine& engine, const char* view,
                                                    const QVariantMap& properties) {
  register_remote_module();
  QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Remote/") + QString::fromLatin1(view)));
  QObject* o = c.isReady() ? c.createWithInitialProperties(properties) : nullptr;
  auto* item = qobject_cast<QQuickItem*>(o);
  if (!item) {
    for (const auto& e : c.errors()) JVQ_ERROR(kLogTarget, "{}", e.toString().toStdString());
    delete o;
    return nullptr;
  }
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  return std::unique_ptr<QQuickItem>(item);
}

}  // namespace ui_remote
