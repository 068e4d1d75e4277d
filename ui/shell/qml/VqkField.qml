// A borderless field of the account dialogs; the text stays plain.
import QtQuick
import QtQuick.Controls
import Quillon.Core

TextField {
    id: field
    property bool obscure: false
    // Room kept at the right end for a button laid over the field.
    property real suffixWidth: 0
    width: parent ? parent.width : 272
    background: null
    leftPadding: 14
    rightPadding: 14 + suffixWidth
    topPadding: 11
    bottomPadding: 11
    font.pixelSize: 14
    color: UiCore.theme.text
    placeholderTextColor: UiCore.theme.subText
    echoMode: obscure ? TextInput.Password : TextInput.Normal
    passwordCharacter: "\u2022"
    selectByMouse: true
}
