#pragma once
// Making a view of module Quillon.Remote from C++: the module registered first, the item
// made with its initial properties, and what failed logged.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>

#include <memory>

#include "ui_remote/create_item.hpp"


namespace ui_remote {

void register_remote_module();

// A view of this module, none when it does not load (its errors logged).
inline std::unique_ptr<QQuickItem> make_remote_item(QQmlEngine& engine, const char* view,
                                                    const QVariantMap& properties) {
  register_remote_module();
  QQuickItem* item =
      create_item(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Remote/") + QString::fromLatin1(view)), properties);
  if (!item) return nullptr;
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  return std::unique_ptr<QQuickItem>(item);
}

}  // namespace ui_remote
