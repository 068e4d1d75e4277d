// The product look's password alert (the connection dialog asking for the password only):
// the padlock badge, the title and text, a password box and the remember switch, then
// Cancel and Connect; 300 points wide.
import QtQuick
import QtQuick.Controls
import Quillon.Core

MessageBoxView {
    id: alert
    minWidth: 252
    maxWidth: 252
    extra: Column {
        spacing: 8
        topPadding: 8
        Rectangle {
            width: parent.width
            height: input.implicitHeight
            radius: 10
            color: UiCore.theme.dark ? "#3A3A3C" : "#F2F2F7"
            TextField {
                id: input
                objectName: "alertPassword"
                anchors.fill: parent
                placeholderText: alert.model.placeholder
                text: alert.model.password.text
                onTextEdited: alert.model.password.text = text
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                font.pixelSize: 14
                color: UiCore.theme.text
                placeholderTextColor: UiCore.theme.subText
                leftPadding: 14; rightPadding: 14; topPadding: 10; bottomPadding: 10
                background: null
                onAccepted: alert.model.submit()
                Component.onCompleted: forceActiveFocus()
            }
        }
        Item {
            width: parent.width
            height: remember.height
            PlainText { anchors.verticalCenter: parent.verticalCenter; text: alert.model.rememberLabel; wrapMode: Text.NoWrap }
            Switch {
                id: remember
                objectName: "remember"
                anchors.right: parent.right
                width: 40; height: 24; padding: 0
                scale: 0.8
                transformOrigin: Item.Right
                checked: alert.model.remember
                onToggled: alert.model.remember = checked
                // The product's green track when on.
                indicator: Rectangle {
                    implicitWidth: 40; implicitHeight: 24
                    x: remember.leftPadding
                    y: (remember.height - height) / 2
                    radius: 12
                    color: remember.checked ? "#34C759" : (UiCore.theme.dark ? "#48484A" : "#D1D1D6")
                    Rectangle {
                        width: 20; height: 20; radius: 10; y: 2
                        x: remember.checked ? parent.width - width - 2 : 2
                        color: "white"
                        Behavior on x { NumberAnimation { duration: 120 } }
                    }
                }
            }
        }
    }
}
