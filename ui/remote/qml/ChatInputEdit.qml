// The chat's text field: the model's shared input text, Enter sends (Shift+Enter breaks
// the line), 1 to 5 lines high; the model focuses it. `hint` shows while it is empty.
import QtQuick
import Quillon.Core

Item {
    id: field
    property QtObject model
    property string hint
    property color textColor: UiCore.theme.text
    property color hintColor: "grey"
    property int pixelSize: 14
    readonly property real lineHeight: metrics.height
    implicitHeight: Math.min(Math.max(edit.contentHeight, lineHeight), lineHeight * 5)
    FontMetrics { id: metrics; font.pixelSize: field.pixelSize }
    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: edit.contentHeight
        clip: true
        interactive: contentHeight > height
        function follow(r) {
            if (r.y < contentY) contentY = r.y;
            else if (r.y + r.height > contentY + height) contentY = r.y + r.height - height;
        }
        TextEdit {
            id: edit
            objectName: "chatInput"
            width: flick.width
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            color: field.textColor
            font.pixelSize: field.pixelSize
            text: field.model ? field.model.inputText : ""
            onTextChanged: if (field.model && field.model.inputText !== text) field.model.inputText = text
            onCursorRectangleChanged: flick.follow(cursorRectangle)
            Keys.onReturnPressed: (event) => {
                event.accepted = field.model.inputKey(true, (event.modifiers & Qt.ShiftModifier) !== 0);
            }
            Keys.onEnterPressed: (event) => {
                event.accepted = field.model.inputKey(true, (event.modifiers & Qt.ShiftModifier) !== 0);
            }
            Connections {
                target: field.model
                function onInputChanged() { if (edit.text !== field.model.inputText) edit.text = field.model.inputText }
            }
            Component.onCompleted: if (field.model) field.model.setInputItem(edit)
            onVisibleChanged: if (visible && field.model) field.model.setInputItem(edit)
        }
    }
    PlainText {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        visible: edit.text.length === 0
        text: field.hint
        color: field.hintColor
        font.pixelSize: field.pixelSize
        wrapMode: Text.NoWrap
    }
}
