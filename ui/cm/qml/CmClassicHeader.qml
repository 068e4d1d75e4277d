// The classic header: a rounded blue card with the avatar (or the name's initial on its
// colour), name, "(peer ID)", the kind lines, the status with the connected time, and the
// side-page button at the right.
import QtQuick
import Quillon.Core

Rectangle {
    id: header
    required property var card
    implicitHeight: Math.max(90, texts.implicitHeight + 20)
    height: implicitHeight
    radius: 15
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: "#FF1E5BD8" }
        GradientStop { position: 1; color: "#FF2F8CF5" }
    }
    Avatar {
        id: avatar
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        model: header.card.avatar
        size: 70
        borderRadius: 15
        Rectangle {
            anchors.fill: parent
            radius: 15
            color: header.card.fallbackColour
            PlainText {
                anchors.centerIn: parent
                text: header.card.monogram
                color: "white"
                font.pixelSize: 32
                font.bold: true
                wrapMode: Text.NoWrap
            }
        }
    }
    Column {
        id: texts
        x: avatar.x + avatar.width + 10
        width: header.width - x - 10 - (side.visible ? side.width + 8 : 0)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        PlainText {
            objectName: "peerTitle"
            width: parent.width
            text: header.card.client.name
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            color: "white"
            font.pixelSize: 15
            font.bold: true
        }
        PlainText {
            width: parent.width
            text: "(" + header.card.client.peerId + ")"
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            color: "white"
            font.pixelSize: 12
        }
        Repeater {
            model: header.card.kindLines
            delegate: PlainText {
                required property string modelData
                width: texts.width
                text: modelData
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                color: "white"
                font.pixelSize: 11
            }
        }
        Row {
            spacing: 6
            PlainText {
                objectName: "statusText"
                text: header.card.statusText
                width: Math.min(implicitWidth, texts.width - (elapsed.visible ? elapsed.implicitWidth + 6 : 0))
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                color: "white"
                font.pixelSize: 12
            }
            PlainText {
                id: elapsed
                visible: header.card.showElapsed
                text: header.card.elapsedText
                wrapMode: Text.NoWrap
                color: "white"
                font.pixelSize: 12
            }
        }
    }
    Rectangle {
        id: side
        objectName: "sidePageButton"
        visible: header.card.showSideButton
        width: 30; height: 30; radius: 15
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        color: sideMouse.containsMouse ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(1, 1, 1, 0.12)
        VqkIcon {
            anchors.centerIn: parent
            name: header.card.client && header.card.client.isFileTransfer ? "cm-transfer" : "cm-chat"
            size: 18
            tint: "white"
        }
        MouseArea { id: sideMouse; anchors.fill: parent; hoverEnabled: true; onClicked: header.card.sidePage() }
    }
}
