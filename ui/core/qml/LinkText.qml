// A message's text as plain pieces, word by word; web addresses are underlined and open
// through the model, which opens only web addresses.
import QtQuick
import Quillon.Core

Flow {
    id: flow
    property var pieces: []
    property var model
    property real size: UiCore.product ? 13 : 15
    property color tint: UiCore.theme.text
    property bool centred: false
    Repeater {
        model: flow.pieces
        delegate: PlainText {
            required property var modelData
            text: modelData.text
            wrapMode: Text.WrapAnywhere
            width: Math.min(implicitWidth, flow.width)
            font.pixelSize: flow.size
            color: modelData.link ? "#2468F2" : flow.tint
            font.underline: modelData.link
            MouseArea {
                anchors.fill: parent
                enabled: parent.modelData.link
                cursorShape: Qt.PointingHandCursor
                onClicked: flow.model.openLink(parent.modelData.target)
            }
        }
    }
}
