// "New Connection" at a session window's bar: brings the main window to the front.
import QtQuick
import Quillon.Core

ActionIcon {
    property var tab
    objectName: "addButton"
    message: UiCore.tr("New Connection")
    glyph: "add"
    onTapped: tab.addButtonTap()
}
