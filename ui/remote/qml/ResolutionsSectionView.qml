// The display panel's resolutions section: a disclosure row (closed at first) titled
// "Resolution" with the current choice as its value; inside, the original and fit-local
// tiles (64 high, as many columns as there are) and 8 below them the supported
// resolutions (38 high, 3 columns, scrolling past 214), then the custom row on a virtual
// display.
import QtQuick
import Quillon.Core

Item {
    id: root
    objectName: "panelResolutions"
    required property QtObject section
    visible: section.shown
    implicitHeight: visible ? disclosure.implicitHeight : 0
    VqkCCDisclosure {
        id: disclosure
        width: root.width
        title: root.section.title
        value: root.section.value
        initiallyOpen: false
        Column {
            width: root.width
            spacing: 0
            VqkCCGrid {
                objectName: "resolutionActions"
                visible: root.section.actions.length > 0
                width: root.width
                columns: Math.max(1, root.section.actions.length)
                Repeater {
                    model: root.section.actions
                    VqkCCTile {
                        required property var modelData
                        required property int index
                        objectName: "resolutionAction"
                        height: 64
                        icon: modelData.icon
                        label: modelData.title
                        value: modelData.value
                        on: false
                        hasAction: true
                        accent: "#FF007AFF"
                        onTapped: root.section.useAction(index)
                    }
                }
            }
            Item { width: 1; height: 8; visible: root.section.actions.length > 0 }
            Flickable {
                width: root.width
                height: Math.min(214, tiles.implicitHeight)
                contentHeight: tiles.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                VqkCCGrid {
                    id: tiles
                    width: root.width
                    columns: 3
                    Repeater {
                        model: root.section.tiles
                        VqkCCTile {
                            required property var modelData
                            required property int index
                            objectName: "resolutionTile"
                            height: 38
                            label: modelData.title
                            on: modelData.selected
                            hasAction: true
                            accent: "#FF007AFF"
                            onTapped: root.section.useTile(index)
                        }
                    }
                }
            }
            Loader {
                width: root.width
                active: root.section.custom !== null
                visible: active
                sourceComponent: CustomResolutionRow {
                    entry: root.section.custom
                    width: root.width
                    textColor: Vqk.dark ? "white" : "#FF1D1D1F"
                }
            }
        }
    }
}
