// A text area in the window's look; it edits plain text and its placeholder is plain.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.TextArea {
    id: control
    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding,
                            implicitBackgroundWidth + leftInset + rightInset,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    textFormat: TextEdit.PlainText
    padding: 8
    font.pixelSize: 13
    color: UiCore.theme.text
    selectionColor: UiCore.theme.accent
    selectedTextColor: "white"
    placeholderTextColor: UiCore.theme.subText
    wrapMode: TextEdit.Wrap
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
        visible: !control.length && !control.preeditText
        elide: Text.ElideRight
        wrapMode: Text.Wrap
        renderType: control.renderType
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 60
        radius: 8
        color: UiCore.theme.card
        border.width: control.activeFocus ? 1 : 0
        border.color: UiCore.theme.accent
    }
}
