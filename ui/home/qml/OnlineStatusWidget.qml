// The classic home's status line: a dot and a text for the rendezvous status, the link
// that starts a stopped service, and the hint towards one's own server.
import QtQuick
import Quillon.Core

Item {
    id: status
    required property var model
    implicitWidth: status.model.incomingOnly ? column.implicitWidth : row.implicitWidth
    implicitHeight: status.model.incomingOnly ? column.implicitHeight : 42

    component StatusLink: PlainText {
        property bool shown: true
        signal tapped()
        visible: shown
        font.pixelSize: 14
        font.underline: true
        wrapMode: Text.NoWrap
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: parent.tapped()
        }
    }

    Column {
        id: column
        anchors.verticalCenter: parent.verticalCenter
        Row {
            id: row
            spacing: 8
            Rectangle {
                objectName: "statusDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 8; height: 8; radius: 4
                color: status.model.dotColor
            }
            // The text and what follows it read as one sentence.
            Row {
                anchors.verticalCenter: parent.verticalCenter
                PlainText {
                    objectName: "statusText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: status.model.statusText
                    font.pixelSize: 14
                    wrapMode: Text.NoWrap
                    width: status.model.incomingOnly ? 226 : implicitWidth
                    elide: Text.ElideRight
                }
                StatusLink {
                    objectName: "startService"
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 8
                    shown: !status.model.incomingOnly && status.model.showStartService
                    text: status.model.startServiceText
                    onTapped: status.model.startService()
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !status.model.incomingOnly && status.model.showSetupServer
                    text: ", "
                    font.pixelSize: 14
                    wrapMode: Text.NoWrap
                }
                StatusLink {
                    objectName: "setupServer"
                    anchors.verticalCenter: parent.verticalCenter
                    shown: !status.model.incomingOnly && status.model.showSetupServer
                    text: status.model.setupServerText
                    onTapped: status.model.onUsePublicServerGuide()
                }
            }
        }
        StatusLink {
            x: 22
            shown: status.model.incomingOnly && status.model.showStartService
            text: status.model.startServiceText
            onTapped: status.model.startService()
        }
    }
}
