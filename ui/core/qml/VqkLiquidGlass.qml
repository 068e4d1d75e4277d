// A translucent control-centre panel (VqkLiquidGlass): two soft shadows under a rounded
// rectangle; inside it, what lies behind (`backdrop`) blurred, a diagonal tint, the
// content inset by the padding, then a 1-wide rim and a sheen over the top half.
import QtQuick
import Qt5Compat.GraphicalEffects
import Quillon.Core

Item {
    id: glass
    property real radius: 20
    property real padding: 12
    property real blurSigma: 24
    // The item drawn behind the panel, blurred through it; none leaves the tint alone.
    property Item backdrop
    default property alias content: inner.data
    readonly property bool dark: Vqk.dark
    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding
    RectangularGlow {
        anchors.fill: parent
        anchors.topMargin: 18
        anchors.bottomMargin: -18
        glowRadius: 20
        spread: 0
        cornerRadius: glass.radius + glowRadius
        color: "#33000000"
    }
    RectangularGlow {
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        glowRadius: 3
        cornerRadius: glass.radius + glowRadius
        color: "#14000000"
    }
    Rectangle {
        id: mask
        anchors.fill: parent
        radius: glass.radius
        visible: false
    }
    Item {
        id: clipped
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask { maskSource: mask }
        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            visible: false
            sourceItem: glass.backdrop
            sourceRect: glass.backdrop ? glass.mapToItem(glass.backdrop, 0, 0, glass.width, glass.height)
                                       : Qt.rect(0, 0, 0, 0)
            live: true
        }
        // Made only with a backdrop: the blur's shader is built (and cached on disk) when
        // the blur is made.
        Loader {
            anchors.fill: parent
            active: glass.backdrop !== null
            sourceComponent: GaussianBlur {
                source: behind
                radius: Math.min(64, glass.blurSigma * 2)
                samples: Math.min(64, glass.blurSigma * 2) * 2 + 1
                deviation: glass.blurSigma
            }
        }
        LinearGradient {
            anchors.fill: parent
            start: Qt.point(0, 0)
            end: Qt.point(width, height)
            gradient: Gradient {
                GradientStop { position: 0; color: glass.dark ? "#8C3A3A3E" : "#B3FFFFFF" }
                GradientStop { position: 1; color: glass.dark ? "#6B1C1C1E" : "#80F2F2F7" }
            }
        }
        Item {
            id: inner
            x: glass.padding
            y: glass.padding
            width: glass.width - 2 * glass.padding
            height: glass.height - 2 * glass.padding
        }
        Rectangle {
            width: parent.width
            height: parent.height / 2
            gradient: Gradient {
                GradientStop { position: 0; color: glass.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.18) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: glass.radius
        color: "transparent"
        border.width: 1
        border.color: glass.dark ? "#40FFFFFF" : "#99FFFFFF"
    }
}
