// A tab without its rows yet; the product shell's slot of the tab, when it has one, while
// the tab is shown.
import QtQuick
import Quillon.Core

SettingsTabPage {
    id: tab
    Loader {
        x: 32; y: 24
        width: Math.min(parent.width - 64, 560)
        active: tab.visible && !!tab.slot
        sourceComponent: tab.slot
    }
}
