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
    property string platform: ""
    readonly property color ink: UiCore.theme.dark ? "#D2D9E5" : "#546174"
    color: visual.background
    clip: true
    // A screen on its stand, for a platform without an icon of its own.
    component Screen: Item {
        id: screen
        property real size: 48
        property color tint
        width: size; height: size
        Rectangle {
            y: screen.size * 0.14; width: parent.width; height: screen.size * 0.58; radius: screen.size * 0.06
            color: "transparent"; border.color: screen.tint; border.width: Math.max(1.5, screen.size / 22)
        }
        Rectangle { x: (parent.width - width) / 2; y: screen.size * 0.72; width: screen.size * 0.08; height: screen.size * 0.12; color: screen.tint }
        Rectangle { x: (parent.width - width) / 2; y: screen.size * 0.84; width: screen.size * 0.4; height: Math.max(1.5, screen.size / 22); radius: 1; color: screen.tint }
    }
    component Mark: Item {
        id: mark
        property real size: 48
        property color tint
        width: size; height: size
        PlatformImage { id: image; anchors.fill: parent; size: mark.size; platform: cover.platform; color: mark.tint }
        Screen { visible: image.status !== Image.Ready; size: mark.size; tint: mark.tint }
    }
    Mark {
        // The watermark, mostly cut off.
        x: parent.width - width + 30; y: -20
        size: 150; tint: "#788395"; opacity: 0.07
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
            Mark { anchors.centerIn: parent; size: 44; tint: "#788395" }
        }
        PlainText { id: host; width: parent.width; text: cover.hostname; font.pixelSize: 15; color: cover.ink; elide: Text.ElideRight; wrapMode: Text.NoWrap; maximumLineCount: 1 }
        PlainText { id: noteText; visible: cover.note !== ""; width: parent.width; text: cover.note; font.pixelSize: 14; color: Qt.rgba(cover.ink.r, cover.ink.g, cover.ink.b, 0.7); elide: Text.ElideRight; wrapMode: Text.NoWrap; maximumLineCount: 1 }
    }
}
