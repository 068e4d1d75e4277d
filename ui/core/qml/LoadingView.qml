// The loading dialog: an activity indicator, the text and Cancel.
import QtQuick
import QtQuick.Controls
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    minWidth: UiCore.product ? 220 : 152
    maxWidth: 240
    Column {
        width: parent.width
        spacing: 12
        // Progress indicators take the accent colour (the styles draw with the palette's
        // dark or text colour, near-black and lost on a dark card).
        BusyIndicator {
            running: true; anchors.horizontalCenter: parent.horizontalCenter; width: 36; height: 36
            palette.dark: UiCore.theme.accent
            palette.text: UiCore.theme.accent
        }
        PlainText { text: box.model.text; width: parent.width; horizontalAlignment: Text.AlignHCenter }
        DialogButton {
            anchors.horizontalCenter: parent.horizontalCenter
            fixedWidth: UiCore.product ? parent.width : 0
            button: QtObject {
                property string label: box.model.cancelLabel
                property bool outline: true
                property bool danger: false
                property bool enabled: true
                function press() { box.model.pressCancel() }
            }
        }
    }
}
