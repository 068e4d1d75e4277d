// A rounded card of the shell's pages.
import QtQuick
import Quillon.Core

Rectangle {
    radius: 14
    clip: true
    color: UiCore.theme.dark ? "#2C2C2E" : "#FFFFFF"
    border.width: 1
    border.color: UiCore.theme.dark ? "#1FFFFFFF" : "#14000000"
}
