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
        text: root.whole ? root.pieces.map(p => p.text).join("") : ""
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
                // A word that ends its line takes the row, so that the next one starts
                // a new line; a blank line below it for each further break.
                readonly property int breaks: (modelData.text.match(/\n/g) || []).length
                text: breaks > 0 ? modelData.text.replace(/\s+$/, "") : modelData.text
                bottomPadding: breaks > 1 ? (breaks - 1) * fontInfo.pixelSize * 1.2 : 0
                wrapMode: Text.WrapAnywhere
                width: breaks > 0 ? flow.width : Math.min(implicitWidth, flow.width)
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
