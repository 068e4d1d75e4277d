// The product look's display panel (DisplayPanel in C++): on the glass frame a column of
// titled tile grids, the custom-scale controls under the scale tiles while the view style
// is custom, and the resolutions menu before the options. The display menu gives the
// delegates of those two; without them they take no room.
import QtQuick
import Quillon.Core

Item {
    id: root
    objectName: "displayPanel"
    required property QtObject panel
    property Item backdrop: null
    property Component customScaleDelegate: null
    property Component resolutionsDelegate: null
    readonly property real inner: panel.width - 2 * panel.padding
    implicitWidth: panel.width + 2 * panel.margin
    implicitHeight: glass.implicitHeight + 2 * panel.margin

    component Section: VqkCCSection {
        id: section
        property var entry
        property int index
        readonly property bool toggles: entry.kind === "toggle"
        title: entry.title
        Column {
            width: root.inner
            VqkCCGrid {
                id: grid
                objectName: "panelGrid"
                width: root.inner
                columns: root.panel.columns(section.index, root.inner)
                Repeater {
                    model: section.entry.tiles
                    VqkCCTile {
                        required property var modelData
                        required property int index
                        objectName: "panelTile"
                        height: root.panel.tileHeight(section.index)
                        label: modelData.title
                        value: modelData.subtitle
                        icon: modelData.icon
                        on: modelData.selected
                        hasAction: modelData.enabled
                        accent: section.toggles ? "#FF34C759" : "#FF007AFF"
                        rowLayout: section.entry.kind === "quality" || section.toggles
                        onTapped: root.panel.tap(section.index, index)
                    }
                }
            }
            // The custom-scale controls, 8 below the tiles, or an empty line; the height
            // change animates.
            Item {
                objectName: "customScaleHolder"
                visible: section.entry.scale && root.customScaleDelegate !== null
                width: root.inner
                readonly property bool open: root.panel.customScaleShown
                height: open && controls.item ? controls.item.implicitHeight + 8 : 0
                clip: true
                Behavior on height { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                Loader {
                    id: controls
                    y: 8
                    width: parent.width
                    active: parent.visible && parent.open
                    sourceComponent: root.customScaleDelegate
                }
            }
        }
    }

    VqkLiquidGlass {
        id: glass
        x: root.panel.margin
        y: root.panel.margin
        width: root.panel.width
        radius: root.panel.radius
        padding: root.panel.padding
        blurSigma: root.panel.blur
        backdrop: root.backdrop
        Column {
            width: root.inner
            spacing: root.panel.sectionGap
            Repeater {
                model: root.panel.sections
                Column {
                    required property var modelData
                    required property int index
                    width: root.inner
                    spacing: root.panel.sectionGap
                    Loader {
                        active: modelData.options && root.resolutionsDelegate !== null
                        visible: active
                        width: root.inner
                        sourceComponent: root.resolutionsDelegate
                    }
                    Section { entry: modelData; index: parent.index }
                }
            }
            Loader {
                objectName: "panelResolutions"
                // Without an options section the resolutions close the column.
                readonly property bool last: {
                    const s = root.panel.sections
                    return s.length === 0 || !s[s.length - 1].options
                }
                active: last && root.resolutionsDelegate !== null
                visible: active
                width: root.inner
                sourceComponent: root.resolutionsDelegate
            }
        }
    }
}
