// A dialog's text field: the labelled input (focused when first shown) and, below it, the
// error text, selectable.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Column {
    id: field
    property alias text: input.text
    property string title
    property string errorText
    property string helperText
    property string hintText
    property bool obscureText: false
    property bool autoFocus: true
    property int maxLength: 32767
    property alias input: input
    // Views in front of and behind the input (icons).
    property Component prefix: null
    property Component suffix: null
    width: 280
    topPadding: 4
    bottomPadding: 4
    spacing: 0
    // The focus is asked for once the field is in its window and drawn.
    Timer { interval: 50; running: field.autoFocus; onTriggered: input.forceActiveFocus() }
    PlainText { visible: text.length > 0; text: field.title; font.pixelSize: 12; color: UiCore.theme.subText; bottomPadding: 4 }
    TextField {
        id: input
        width: parent.width
        placeholderText: field.hintText
        echoMode: field.obscureText ? TextInput.Password : TextInput.Normal
        passwordCharacter: "\u2022"
        maximumLength: field.maxLength
        selectByMouse: true
        color: UiCore.theme.text
        placeholderTextColor: UiCore.theme.subText
        leftPadding: prefixLoader.item ? prefixLoader.width + 12 : 10
        rightPadding: suffixLoader.item ? suffixLoader.width + 12 : 10
        background: Rectangle {
            radius: 8
            color: UiCore.theme.card
            border.width: input.activeFocus || field.errorText.length > 0 ? 1 : 0
            border.color: field.errorText.length > 0 ? UiCore.theme.error : UiCore.theme.accent
        }
        Loader { id: prefixLoader; sourceComponent: field.prefix; x: 8; anchors.verticalCenter: parent.verticalCenter }
        Loader { id: suffixLoader; sourceComponent: field.suffix; anchors.right: parent.right; anchors.rightMargin: 6; anchors.verticalCenter: parent.verticalCenter }
    }
    PlainText {
        visible: text.length > 0
        width: parent.width
        text: field.helperText
        maximumLineCount: 8
        elide: Text.ElideRight
        font.pixelSize: 12
        color: UiCore.theme.subText
        topPadding: 4
    }
    TextEdit {
        visible: text.length > 0
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        x: 12
        width: parent.width - 12
        wrapMode: TextEdit.Wrap
        topPadding: 8
        text: field.errorText
        color: UiCore.theme.error
        font.pixelSize: 12
    }
}
