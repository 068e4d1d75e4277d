// One notice of the help-card area: a coloured tile by kind, the texts, an optional help
// link, button and close cross.
import QtQuick
import Quillon.Core

VqkNoticeFrame {
    id: root
    property var model
    width: parent ? parent.width : 480
    Item {
        width: parent.width
        height: Math.max(34, texts.implicitHeight, action.visible ? 30 : 0)
        Rectangle {
            id: tile
            width: 34; height: 34; radius: 9
            color: root.model.tint
            VqkNoticeGlyph { anchors.centerIn: parent; name: root.model.icon; size: 19 }
        }
        Column {
            id: texts
            x: 46
            width: parent.width - x - (action.visible ? action.width + 12 : 0) - (cross.visible ? 26 : 0)
            spacing: 3
            PlainText {
                objectName: "noticeTitle"
                visible: text.length > 0
                width: parent.width
                text: root.model.title
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            PlainText {
                objectName: "noticeText"
                visible: text.length > 0
                width: parent.width
                text: root.model.text
                font.pixelSize: 13
                lineHeight: 1.4
                color: UiCore.theme.subText
            }
            PlainText {
                objectName: "noticeHelp"
                visible: root.model.hasHelp
                text: root.model.help
                font.pixelSize: 13
                color: "#2E7CF6"
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.model.openHelp() }
            }
        }
        VqkFilledButton {
            id: action
            objectName: "noticeButton"
            visible: label.length > 0
            label: root.model.button
            height: 30
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: cross.visible ? cross.left : parent.right
            anchors.rightMargin: cross.visible ? 8 : 0
            onClicked: root.model.press()
        }
        Item {
            id: cross
            objectName: "noticeClose"
            visible: root.model.closable
            width: 18; height: 18
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            VqkNoticeGlyph { anchors.centerIn: parent; name: "close"; size: 14; tint: UiCore.theme.subText }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.model.close() }
        }
    }
}
