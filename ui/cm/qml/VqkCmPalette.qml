// The connection manager's product colours, each by the theme's brightness.
import QtQuick
import Quillon.Core

QtObject {
    readonly property bool dark: Vqk.dark
    readonly property color bg: dark ? "#FF111114" : "#FFF2F2F7"
    readonly property color label: dark ? "#FFF2F2F7" : "#FF1D1D1F"
    readonly property color secondary: dark ? "#99EBEBF5" : "#993C3C43"
    readonly property color gray: dark ? "#FF98989D" : "#FF8E8E93"
    readonly property color fill: dark ? "#3D787880" : "#1F787880"
    readonly property color blue: dark ? "#FF0A84FF" : "#FF007AFF"
    readonly property color green: dark ? "#FF30D158" : "#FF34C759"
    readonly property color orange: dark ? "#FFFF9F0A" : "#FFFF9500"
    readonly property color red: dark ? "#FFFF453A" : "#FFFF3B30"
    readonly property color indigo: dark ? "#FF5E5CE6" : "#FF5856D6"
    // A named colour ("blue", "gray", ...) of this palette.
    function named(name) {
        switch (name) {
        case "blue": return blue
        case "green": return green
        case "orange": return orange
        case "red": return red
        case "indigo": return indigo
        case "gray": return gray
        default: return label
        }
    }
    // A pill button's tone colour.
    function tone(t) {
        switch (t) {
        case "primary": case "tinted": return blue
        case "destructive": return red
        case "green": return green
        case "indigo": return indigo
        default: return label
        }
    }
}
