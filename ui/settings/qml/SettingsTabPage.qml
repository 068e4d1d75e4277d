// What every tab's view gets from the page: its key, the page state, its own state (null
// for a tab without one) and the product shell's slot of the tab.
import QtQuick
import Quillon.Core

Rectangle {
    property string tabKey
    property var page: null
    property var tabState: null
    property Component slot: null
    color: UiCore.theme.background
}
