// A one-line field in the window's look; its placeholder is plain text.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.TextField {
    id: control
    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 6
    leftPadding: 10
    rightPadding: 10
    font.pixelSize: 13
    color: UiCore.theme.text
    selectionColor: UiCore.theme.accent
    selectedTextColor: "white"
    placeholderTextColor: UiCore.theme.subText
    verticalAlignment: TextInput.AlignVCenter
    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        textFormat: Text.PlainText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        visible: !control.length && !control.preeditText
        elide: Text.ElideRight
        renderType: control.renderType
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 34
        radius: 8
        color: UiCore.theme.card
        border.width: control.activeFocus ? 1 : 0
        border.color: UiCore.theme.accent
    }
}
