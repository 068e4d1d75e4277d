#pragma once
// Qt Quick's own dialogs (file and folder choosers) opened from C++: made in a window's
// engine, shown over that engine's window, answered once.
#include <QFuture>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class QQmlEngine;

namespace ui_core {

// Makes the dialog of `qml` (a QtQuick.Dialogs type) with `properties` set and opens it.
// Accepted: the URL property `answer` (none when it is empty); rejected: none; an engine
// that goes while it is open ends the future without a result. A dialog that cannot be made
// (no such module) or that has no shown window of the engine to open over is logged as
// "no <what>: <why>" and answers none.
QFuture<std::optional<QUrl>> open_quick_dialog(QQmlEngine& engine, const char* qml, const QVariantMap& properties,
                                               const char* answer, const char* what);

}  // namespace ui_core
