// The three permissions with their state: a header with the granted count, a progress
// bar, and a row per permission with Open or a green check.
import QtQuick
import Quillon.Core

VqkNoticeFrame {
    id: root
    property var list
    width: parent ? parent.width : 480
    Column {
        width: parent.width
        spacing: 0
        Item {
            width: parent.width
            height: header.implicitHeight
            PlainText {
                id: header
                width: parent.width - count.width - 8
                text: root.list.header
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            PlainText {
                id: count
                objectName: "permissionCount"
                anchors.right: parent.right
                anchors.verticalCenter: header.verticalCenter
                wrapMode: Text.NoWrap
                text: root.list.granted + " / " + root.list.total
                font.pixelSize: 13
                color: UiCore.theme.subText
            }
        }
        Item { width: 1; height: 8 }
        Rectangle {
            width: parent.width; height: 4; radius: 3
            color: root.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
            Rectangle {
                id: bar
                objectName: "permissionBar"
                // The share shown; a change of the granted count animates it, a change of
                // the layout does not.
                property real share: root.list ? root.list.granted / root.list.total : 0
                readonly property real wanted: root.list ? root.list.granted / root.list.total : 0
                height: parent.height; radius: 3
                color: "#34C759"
                width: parent.width * share
                // An animation of its own rather than a Behavior: a Behavior's animation
                // outliving a dialog view that closes mid-way writes through a dead
                // interceptor (Qt 6.4).
                onWantedChanged: { grow.from = share; grow.to = wanted; grow.restart() }
                NumberAnimation { id: grow; target: bar; property: "share"; duration: 400; easing.type: Easing.OutCubic }
            }
        }
        Repeater {
            // By index, so that the rows stay (and animate) when the flags change.
            model: root.list.total
            delegate: Item {
                id: row
                required property int index
                readonly property var modelData: root.list.rows[index]
                width: parent.width
                height: 46
                Rectangle {
                    y: 12; width: 30; height: 30; radius: 8
                    color: row.modelData.color
                    VqkNoticeGlyph { anchors.centerIn: parent; name: row.modelData.icon; size: 16 }
                }
                Column {
                    x: 42; y: 11
                    width: parent.width - x - 80
                    PlainText { width: parent.width; text: row.modelData.title; font.pixelSize: 14; font.weight: Font.Medium }
                    PlainText { width: parent.width; text: row.modelData.text; font.pixelSize: 12; color: UiCore.theme.subText }
                }
                VqkFilledButton {
                    objectName: "permissionOpen" + row.index
                    anchors.right: parent.right
                    y: 13
                    label: root.list.openLabel
                    scale: row.modelData.ok ? 0 : 1
                    visible: scale > 0
                    Behavior on scale { NumberAnimation { duration: 300 } }
                    onClicked: root.list.open(row.index)
                }
                Rectangle {
                    objectName: "permissionGranted" + row.index
                    anchors.right: parent.right
                    y: 16; width: 22; height: 22; radius: 11
                    color: "#34C759"
                    scale: row.modelData.ok ? 1 : 0
                    visible: scale > 0
                    Behavior on scale { NumberAnimation { duration: 300 } }
                    VqkNoticeGlyph { anchors.centerIn: parent; name: "check"; size: 14 }
                }
            }
        }
    }
}
