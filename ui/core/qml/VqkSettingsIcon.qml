// A settings-list icon (VqkSettingsIcon): radius 0.225 × size, a gradient from the colour
// lightened 18 % to darkened 8 %, a soft shadow, a 0.5 light rim, the icon white at 0.62.
import QtQuick
import Quillon.Core

Item {
    id: icon
    property string icon
    property color color: VqkStyle.accent
    property int size: 24
    readonly property var gradient: Vqk.settingsIconGradient(icon.color)
    width: size
    height: size
    Rectangle {
        y: 0.5
        width: icon.size
        height: icon.size
        radius: 0.225 * icon.size
        color: "#26000000"
    }
    Rectangle {
        width: icon.size
        height: icon.size
        radius: 0.225 * icon.size
        gradient: Gradient {
            GradientStop { position: 0; color: icon.gradient[0] }
            GradientStop { position: 1; color: icon.gradient[1] }
        }
        border.width: 0.5
        border.color: "#1AFFFFFF"
        VqkIcon { objectName: "settingsGlyph"; anchors.centerIn: parent; name: icon.icon; size: Vqk.iconGlyphSize(icon.size, 0.62); tint: "white" }
    }
}
