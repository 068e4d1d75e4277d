// A hairline between two fields of a group, inset from the left.
import QtQuick
import QtQuick.Window
import Quillon.Core

Item {
    width: parent ? parent.width : 272
    height: 1 / Screen.devicePixelRatio
    Rectangle {
        x: 14
        width: parent.width - 14
        height: parent.height
        color: UiCore.theme.dark ? "#545458" : "#C6C6C8"
    }
}
