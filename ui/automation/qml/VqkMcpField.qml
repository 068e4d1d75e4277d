// A labelled text field of the automation pages; `lines` 1 is one line, more a growing
// multi-line field. `value` is the model's text; `edited` tells the user's changes.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Column {
    id: field
    property string label
    property string hint
    property int lines: 1
    property string value
    signal edited(string text)
    readonly property Item input: lines > 1 ? area : line
    spacing: 8
    onValueChanged: if (input.text !== value) input.text = value
    Component.onCompleted: input.text = value

    PlainText {
        text: field.label
        font.pixelSize: 12
        font.weight: Font.Medium
        color: UiCore.theme.dark ? "#FF9B9DA7" : "#FF737780"
    }
    Component {
        id: fill
        Rectangle {
            property Item owner
            radius: 12
            color: UiCore.theme.dark ? "#FF1D1F24" : "#FFF5F6F8"
            border.width: owner && owner.activeFocus ? 1.2 : 0
            border.color: "#FF007AFF"
        }
    }
    TextField {
        id: line
        visible: field.lines <= 1
        width: field.width
        font.pixelSize: 13
        placeholderText: field.hint
        color: UiCore.theme.text
        background: Loader { sourceComponent: fill; onLoaded: item.owner = line }
        onTextChanged: if (text !== field.value) field.edited(text)
    }
    TextArea {
        id: area
        visible: field.lines > 1
        textFormat: TextEdit.PlainText
        width: field.width
        font.pixelSize: 13
        placeholderText: field.hint
        color: UiCore.theme.text
        wrapMode: TextEdit.NoWrap
        // Grows from one line to `lines`.
        height: Math.min(implicitHeight, topPadding + bottomPadding + field.lines * font.pixelSize * 1.5)
        background: Loader { sourceComponent: fill; onLoaded: item.owner = area }
        onTextChanged: if (text !== field.value) field.edited(text)
    }
}
