// A message's text as plain pieces, word by word; web addresses are underlined and open
// through the model, which opens only web addresses. Centred (the product alert body), a
// text without links is one centred block.
import QtQuick
import Quillon.Core

Item {
    id: root
    property var pieces: []
    property var model
    property real size: UiCore.product ? 13 : 15
    property color tint: UiCore.theme.text
    property bool centred: false
    readonly property bool whole: centred && !pieces.some(p => p.link)
    // The width of the text on one line.
    readonly property real naturalWidth: measure.advanceWidth
    TextMetrics { id: measure; font.pixelSize: root.size; text: root.pieces.map(p => p.text).join("") }
    implicitHeight: whole ? block.implicitHeight : flow.implicitHeight
    height: implicitHeight

    PlainText {
        id: block
        visible: root.whole
        width: root.width
        text: root.whole ? root.pieces.map(p => p.breaks ? "\n".repeat(p.breaks) : p.text).join("") : ""
        horizontalAlignment: Text.AlignHCenter
        lineHeight: 1.45
        font.pixelSize: root.size
        color: root.tint
    }
    Flow {
        id: flow
        visible: !root.whole
        width: root.width
        Repeater {
            model: root.whole ? [] : root.pieces
            delegate: PlainText {
                required property var modelData
                // A line break: a row of its own (the next word starts a new line), as
                // high as the blank lines it leaves.
                readonly property int breaks: modelData.breaks || 0
                text: modelData.text
                wrapMode: Text.WrapAnywhere
                width: breaks > 0 ? flow.width : Math.min(implicitWidth, flow.width)
                // (Positioners leave out items of no height.)
                height: breaks > 0 ? Math.max(1, (breaks - 1) * fontInfo.pixelSize * 1.2) : implicitHeight
                font.pixelSize: root.size
                color: modelData.link ? "#2468F2" : root.tint
                font.underline: modelData.link
                MouseArea {
                    anchors.fill: parent
                    enabled: parent.modelData.link
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.model.openLink(parent.modelData.target)
                }
            }
        }
    }
}
