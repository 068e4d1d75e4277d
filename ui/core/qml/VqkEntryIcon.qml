// An entry's icon (vqkEntryIcon): a 22 wide box holding a 16 glyph: a drive's computer, a
// file's type glyph (secondary), a folder (blue); white when selected.
import QtQuick
import Quillon.Core

Item {
    id: box
    property bool isDrive: false
    property bool isFile: false
    property string name
    property bool selected: false
    // Reading `dark` re-reads the look when the theme changes.
    readonly property var look: (Vqk.dark, Vqk.entryIcon(isDrive, isFile, name, selected))
    implicitWidth: 22
    implicitHeight: 16
    width: 22
    height: 16
    VqkIcon {
        objectName: "entryGlyph"
        anchors.centerIn: parent
        name: box.look.asset
        size: 16
        tint: box.look.color
    }
}
