// The mobile actions bar of an Android peer: back, home, recent apps, a divider and hide
// on a translucent blue box, dragged anywhere within the overlay. `entry` is its overlay
// entry, which places and scales it for the overlay's size.
import QtQuick
import Quillon.Core

Item {
    id: view
    objectName: "mobileActions"
    property QtObject entry
    anchors.fill: parent
    visible: entry !== null && entry.shown
    readonly property real s: entry ? entry.scale : 1
    onEntryChanged: relayout()
    function relayout() { if (view.entry) view.entry.rebuild(view.width, view.height) }
    onWidthChanged: relayout()
    onHeightChanged: relayout()
    Component.onCompleted: relayout()

    component ActionButton: Item {
        id: button
        property string glyph
        signal pressed()
        width: 24 * view.s
        height: parent ? parent.height : 0
        QualityGlyph {
            anchors.centerIn: parent
            name: button.glyph
            size: 24 * view.s
            weight: 2 * view.s
            tint: "white"
        }
        MouseArea { anchors.fill: parent; onClicked: button.pressed() }
    }

    Draggable {
        id: place
        draggable: view.entry.draggable
        CustomAppBar {
            anchors.fill: parent
            pan: place.pan
            Rectangle {
                objectName: "mobileActionsBar"
                anchors.fill: parent
                radius: 15 * view.s
                color: Qt.rgba(0, 0x71 / 255, 1, 0.4)
                Item {
                    id: buttons
                    anchors.fill: parent
                    // The five parts spread evenly: the same space around each.
                    readonly property real size: 24 * view.s
                    readonly property real gap: (width - 4 * size - 2) / 5
                    function at(i) { return gap / 2 + i * (size + gap) }
                    ActionButton { objectName: "mobileBack"; x: buttons.at(0); glyph: "back"; onPressed: view.entry.back() }
                    ActionButton { objectName: "mobileHome"; x: buttons.at(1); glyph: "home"; onPressed: view.entry.home() }
                    ActionButton { objectName: "mobileApps"; x: buttons.at(2); glyph: "more"; onPressed: view.entry.apps() }
                    Rectangle {
                        objectName: "mobileDivider"
                        x: buttons.at(3)
                        width: 2
                        height: buttons.height - 20
                        anchors.verticalCenter: parent.verticalCenter
                        color: Qt.rgba(1, 1, 1, 0.6)
                    }
                    ActionButton {
                        objectName: "mobileHide"
                        x: buttons.at(3) + 2 + buttons.gap
                        glyph: "down"
                        onPressed: view.entry.hide()
                    }
                }
            }
        }
    }
}
