// The classic drop-down: a box 42 high with a 1-wide border of radius 8 and an expand-more
// glyph; the shown value and every item are plain text cut with an ellipsis.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.ComboBox {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 42
    bottomInset: 5
    leftPadding: 15
    rightPadding: 15 + 20 + 6
    topPadding: 0
    bottomPadding: 5
    font.pixelSize: 15
    delegate: ItemDelegate {
        required property int index
        required property var modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        text: modelData
        font.pixelSize: 15
        leftPadding: 15
        highlighted: control.highlightedIndex === index
    }
    indicator: VqkGlyph {
        x: control.width - width - 15
        y: (control.height - control.bottomInset - height) / 2
        size: 20
        name: "expand-more"
        tint: UiCore.theme.subText
    }
    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: control.enabled ? UiCore.theme.text : UiCore.disabledTextColor(false)
    }
    background: Rectangle {
        implicitWidth: 200
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: control.enabled ? VqkStyle.comboBorder : VqkStyle.comboDisabledBorder
    }
    popup: T.Popup {
        y: control.height - control.bottomInset
        width: control.width
        height: Math.min(contentItem.implicitHeight + 8, control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
        }
        background: Rectangle {
            color: UiCore.theme.dialogBackground
            border.color: UiCore.theme.dialogBorder
            radius: 4
        }
    }
}
