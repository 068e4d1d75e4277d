// The classic notice card: a gradient box with its title, content, button, help link and
// close icon, each only when given.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Rectangle {
    id: card
    required property var home
    implicitHeight: body.implicitHeight + 40
    radius: 10
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: "#ED1D8AF5" }
        GradientStop { position: 1; color: "#ED7855F2" }
    }
    Column {
        id: body
        x: 20; y: 20
        width: card.width - 40
        spacing: 6
        PlainText {
            width: parent.width
            visible: text !== ""
            text: card.home.cardTitle
            horizontalAlignment: Text.AlignHCenter
            color: "white"; font.bold: true; font.pixelSize: 15
        }
        PlainText {
            objectName: "cardContent"
            width: parent.width
            visible: text !== ""
            text: card.home.cardContent
            color: "white"; font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 6; visible: card.home.cardButton !== "" }
        Rectangle {
            objectName: "cardButton"
            visible: card.home.cardButton !== ""
            width: 150; height: 30; radius: 6
            anchors.horizontalCenter: parent.horizontalCenter
            color: buttonMouse.containsMouse ? "#F2FFFFFF" : "white"
            PlainText {
                anchors.centerIn: parent
                text: card.home.cardButton
                color: "#1D62F5"; font.pixelSize: 13
                wrapMode: Text.NoWrap
            }
            MouseArea {
                id: buttonMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: card.home.cardButtonPressed()
            }
        }
        PlainText {
            objectName: "cardHelp"
            visible: text !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.home.cardHelp
            color: "white"; font.pixelSize: 12; font.underline: true
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: card.home.cardHelpPressed()
            }
        }
    }
    PlainText {
        objectName: "cardClose"
        visible: card.home.cardCloseButton
        anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 6
        text: "\u2715"
        color: "white"; font.pixelSize: 14
        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            cursorShape: Qt.PointingHandCursor
            onClicked: card.home.cardClosed()
        }
    }
}
