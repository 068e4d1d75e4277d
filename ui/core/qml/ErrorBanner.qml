// The peer lists' error strip: an info mark, the error (selectable) and a close mark.
import QtQuick
import Quillon.Core

Item {
    id: banner
    required property var model
    visible: model.shown
    implicitWidth: strip.width
    implicitHeight: visible ? strip.height + 14 : 0
    Rectangle {
        id: strip
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(row.implicitWidth + 24, banner.width)
        height: row.implicitHeight + 12
        radius: 4
        color: UiCore.theme.errorBanner
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Rectangle {
                width: 18; height: 18; radius: 9
                anchors.verticalCenter: parent.verticalCenter
                color: "#F95151"
                PlainText { anchors.centerIn: parent; text: "i"; color: "white"; font.bold: true; font.pixelSize: 12 }
            }
            TextEdit {
                id: message
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, banner.width - 90)
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: banner.model.text
                color: UiCore.theme.text
                font.pixelSize: 13
                HoverHandler { id: hover }
                // The full error on hover, as plain text too.
                Rectangle {
                    visible: hover.hovered && tip.text.length > 0
                    y: -height - 4
                    width: tip.implicitWidth + 12; height: tip.implicitHeight + 8
                    color: UiCore.theme.toolTipBackground
                    PlainText { id: tip; anchors.centerIn: parent; text: banner.model.text; color: UiCore.theme.toolTipText; wrapMode: Text.NoWrap }
                }
            }
            PlainText {
                objectName: "close"
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2715"
                color: UiCore.theme.text
                MouseArea { anchors.fill: parent; anchors.margins: -4; cursorShape: Qt.PointingHandCursor; onClicked: banner.model.close() }
            }
        }
    }
}
