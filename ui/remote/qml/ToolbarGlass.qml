// The product toolbar's glass panel: a soft shadow 8 below, what lies behind (`backdrop`)
// blurred through the rounded shape, the panel colour with a hairline border, the content.
// The software scene graph draws no effects: the fill alone.
import QtQuick
import Qt5Compat.GraphicalEffects

Item {
    id: glass
    property real radius: 14
    property QtObject look
    property Item backdrop: null
    default property alias content: inner.data
    readonly property bool effects: GraphicsInfo.api !== GraphicsInfo.Software
    implicitWidth: inner.childrenRect.width
    implicitHeight: inner.childrenRect.height
    RectangularGlow {
        visible: glass.effects
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: -8
        glowRadius: 12
        cornerRadius: glass.radius + glowRadius
        color: "#2E000000"
    }
    Rectangle {
        id: mask
        anchors.fill: parent
        radius: glass.radius
        visible: false
    }
    Item {
        anchors.fill: parent
        visible: glass.effects && glass.backdrop !== null
        layer.enabled: visible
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
        FastBlur {
            anchors.fill: parent
            source: behind
            radius: 44
            transparentBorder: false
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: glass.radius
        color: glass.look ? glass.look.glassPanel : "#DBF9F9FB"
        border.width: 0.5
        border.color: glass.look ? glass.look.glassBorder : "#1A000000"
    }
    Item {
        id: inner
        anchors.fill: parent
    }
}
