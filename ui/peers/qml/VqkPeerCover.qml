// A peer card's cover in the product look: the platform's colour, its icon as a
// watermark and centred, its label, the host name and the note.
import QtQuick
import Quillon.Core

Rectangle {
    id: cover
    objectName: "vqkPeerCover"
    required property var visual
    property string hostname: ""
    property string note: ""
    readonly property color ink: UiCore.theme.dark ? "#D2D9E5" : "#546174"
    readonly property string glyph: visual.label === "iOS" ? "\u{1F4F1}" : "\u{1F5A5}"
    color: visual.background
    clip: true
    PlainText {
        // The watermark, mostly cut off.
        x: parent.width - width + 14; y: -24
        text: cover.glyph; font.pixelSize: 150; opacity: 0.05; wrapMode: Text.NoWrap
    }
    PlainText {
        objectName: "coverLabel"
        anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 12
        text: cover.visual.label; font.pixelSize: 14; color: Qt.rgba(cover.ink.r, cover.ink.g, cover.ink.b, 0.7); wrapMode: Text.NoWrap
    }
    Column {
        anchors.fill: parent; anchors.margins: 12
        Item {
            width: parent.width; height: parent.height - host.height - (noteText.visible ? noteText.height : 0)
            PlainText { anchors.centerIn: parent; text: cover.glyph; font.pixelSize: 48; color: "#788395"; wrapMode: Text.NoWrap }
        }
        PlainText { id: host; width: parent.width; text: cover.hostname; font.pixelSize: 15; color: cover.ink; elide: Text.ElideRight; wrapMode: Text.NoWrap; maximumLineCount: 1 }
        PlainText { id: noteText; visible: cover.note !== ""; width: parent.width; text: cover.note; font.pixelSize: 14; color: Qt.rgba(cover.ink.r, cover.ink.g, cover.ink.b, 0.7); elide: Text.ElideRight; wrapMode: Text.NoWrap; maximumLineCount: 1 }
    }
}
