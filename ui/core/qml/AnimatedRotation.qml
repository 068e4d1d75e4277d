// A tappable child that turns once more on each tap.
import QtQuick
import Quillon.Core

Item {
    id: box
    required property var model
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item {
        id: holder
        anchors.fill: parent
        rotation: box.model.turns * 360
        Behavior on rotation { NumberAnimation { duration: 200 } }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onContainsMouseChanged: box.model.hover(containsMouse)
        onClicked: box.model.tap()
    }
    Component.onCompleted: model.mounted = true
    Component.onDestruction: model.mounted = false
}
