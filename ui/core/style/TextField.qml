// A one-line field in the window's look; its placeholder is plain text.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.TextField {
    id: control
    readonly property var vqk: UiCore.theme.product ? UiCore.theme.look(VqkTheme.variant, VqkTheme.hairline) : null
    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 6
    topPadding: vqk ? vqk.fieldPadV : 6
    bottomPadding: vqk ? vqk.fieldPadV : 6
    leftPadding: vqk ? vqk.fieldPadH : 10
    rightPadding: vqk ? vqk.fieldPadH : 10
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
        objectName: "fieldFace"
        radius: control.vqk ? control.vqk.fieldRadius : 8
        color: control.vqk ? control.vqk.fieldFill : UiCore.theme.card
        border.width: control.activeFocus ? (control.vqk ? control.vqk.fieldFocusWidth : 1)
                                          : (control.vqk ? control.vqk.fieldBorderWidth : 0)
        border.color: control.activeFocus ? (control.vqk ? control.vqk.fieldFocus : UiCore.theme.accent)
                                          : (control.vqk ? control.vqk.fieldBorder : UiCore.theme.accent)
    }
}
