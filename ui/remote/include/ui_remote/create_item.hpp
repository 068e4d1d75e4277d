#pragma once
// Making a view from C++: the item a QML file makes with its initial properties.
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>

namespace ui_remote {

// The item a QML file at `url` makes, none when it does not load (its errors logged);
// the caller owns it.
QQuickItem* create_item(QQmlEngine& engine, const QUrl& url, const QVariantMap& properties);

}  // namespace ui_remote
