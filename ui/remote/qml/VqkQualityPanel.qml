// The product look's quality panel: on the glass panel, the speed and FPS tiles (the FPS
// one with its sparkline), the delay tile with its coloured dot, and the stream's details.
// It takes no space while the monitor is off and enters with a slight overshoot.
import QtQuick
import Qt5Compat.GraphicalEffects
import Quillon.Core

Item {
    id: panel
    objectName: "qualityPanel"
    property QtObject model
    property Item backdrop: null
    readonly property bool dark: Vqk.dark
    readonly property color muted: model.muted(dark)
    readonly property color fg: model.foreground(dark)
    readonly property color fill: model.tileFill(dark)
    readonly property real inner: 280 - 2 * 12
    property real t: model.show ? 1 : 0
    visible: model.show
    width: visible ? 280 : 0
    height: visible ? glass.height : 0
    opacity: Math.max(0, Math.min(1, t))
    transform: Scale { xScale: 0.95 + 0.05 * panel.t; yScale: 0.95 + 0.05 * panel.t }
    NumberAnimation {
        id: enter
        target: panel; property: "t"; from: 0; to: 1; duration: 520
        easing.type: Easing.OutBack
    }
    Connections {
        target: panel.model
        function onChanged() {
            if (panel.model.show && !panel.wasShown) enter.restart()
            panel.wasShown = panel.model.show
        }
    }
    property bool wasShown: model.show

    // A figure that changes: the new text fades in sliding up from 35 % of its height
    // below, the old one fades out.
    component AnimatedValue: Item {
        id: av
        property string text
        property color colour
        property real pixelSize: 21
        property bool bold: true
        property string shownText: text
        property string oldText: ""
        property real k: 1
        implicitWidth: now.implicitWidth
        implicitHeight: now.implicitHeight
        onTextChanged: {
            oldText = shownText
            shownText = text
            swap.restart()
        }
        NumberAnimation { id: swap; target: av; property: "k"; from: 0; to: 1; duration: 240 }
        PlainText {
            objectName: "oldValue"
            text: av.oldText
            wrapMode: Text.NoWrap
            font.pixelSize: av.pixelSize
            font.bold: av.bold
            color: av.colour
            visible: av.k < 1
            opacity: 1 - Vqk.curve("easeInCubic", av.k)
        }
        PlainText {
            id: now
            objectName: "value"
            text: av.shownText
            wrapMode: Text.NoWrap
            font.pixelSize: av.pixelSize
            font.bold: av.bold
            color: av.colour
            opacity: Vqk.curve("easeOutCubic", av.k)
            y: (1 - Vqk.curve("easeOutCubic", av.k)) * 0.35 * height
        }
    }

    // The value and its unit on one baseline, shrunk to fit `room`.
    component ValueLine: Item {
        id: line
        property string value
        property string unit
        property color accent
        property bool accented: false
        property real room: width
        implicitWidth: Math.min(room, row.implicitWidth)
        implicitHeight: row.height
        Row {
            id: row
            spacing: 3
            scale: row.implicitWidth > line.room && row.implicitWidth > 0 ? line.room / row.implicitWidth : 1
            transformOrigin: Item.Left
            AnimatedValue {
                id: figure
                text: line.value
                colour: line.accented ? line.accent : panel.fg
            }
            PlainText {
                objectName: "unit"
                visible: line.unit.length > 0
                text: line.unit
                wrapMode: Text.NoWrap
                font.pixelSize: 11
                color: panel.muted
                anchors.baseline: figure.bottom
                anchors.baselineOffset: -figure.implicitHeight * 0.22
            }
        }
    }

    component Header: Row {
        property string icon
        property string label
        spacing: 5
        QualityGlyph { name: parent.icon; size: 14; tint: panel.muted; anchors.verticalCenter: parent.verticalCenter }
        PlainText {
            text: parent.label
            wrapMode: Text.NoWrap
            font.pixelSize: 11
            color: panel.muted
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    component TallTile: Rectangle {
        id: tile
        property string icon
        property string label
        property string value
        property string unit
        property bool spark: false
        width: (panel.inner - 8) / 2
        height: 92
        radius: 16
        color: panel.fill
        Header { x: 12; y: 10; icon: tile.icon; label: tile.label }
        ValueLine {
            x: 12
            width: tile.width - 24
            y: tile.height - 10 - height - (tile.spark ? 18 : 0)
            value: tile.value
            unit: tile.unit
        }
        QualitySparkline {
            visible: tile.spark
            x: 12
            y: tile.height - 10 - 14
            width: tile.width - 24
            height: 14
            model: panel.model
            colour: panel.model.sparkColour(panel.dark)
        }
    }

    VqkLiquidGlass {
        id: glass
        width: 280
        height: content.height + 24
        radius: 22
        padding: 12
        blurSigma: 30
        backdrop: panel.backdrop
        Column {
            id: content
            width: panel.inner
            spacing: 8
            Row {
                spacing: 8
                TallTile {
                    objectName: "speedTile"
                    icon: "speed"
                    label: "Speed"
                    value: panel.model.speedValue
                    unit: panel.model.speedUnit
                }
                TallTile {
                    objectName: "fpsTile"
                    icon: "film"
                    label: "FPS"
                    value: panel.model.fps
                    unit: "fps"
                    spark: panel.model.sparkline
                }
            }
            Rectangle {
                id: delayTile
                objectName: "delayTile"
                readonly property bool accented: panel.model.delayAccent !== undefined
                property color accent: accented ? panel.model.delayAccent : "transparent"
                Behavior on accent { ColorAnimation { duration: 300 } }
                width: panel.inner
                height: 56
                radius: 16
                color: panel.fill
                Header { x: 12; anchors.verticalCenter: parent.verticalCenter; icon: "timer"; label: "Delay" }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Item {
                        objectName: "delayDot"
                        visible: delayTile.accented
                        width: 7
                        height: 7
                        anchors.verticalCenter: parent.verticalCenter
                        RectangularGlow {
                            anchors.fill: parent
                            glowRadius: 6
                            cornerRadius: 3.5 + glowRadius
                            color: Qt.rgba(delayTile.accent.r, delayTile.accent.g, delayTile.accent.b, 0.5)
                        }
                        Rectangle { anchors.fill: parent; radius: 3.5; color: delayTile.accent }
                    }
                    ValueLine {
                        room: panel.inner - 24 - 90
                        width: implicitWidth
                        height: implicitHeight
                        anchors.verticalCenter: parent.verticalCenter
                        value: panel.model.delay
                        unit: "ms"
                        accented: delayTile.accented
                        accent: delayTile.accent
                    }
                }
            }
            VqkCCSection {
                title: "Stream"
                Rectangle {
                    objectName: "streamDetails"
                    width: panel.inner
                    height: details.height
                    radius: 16
                    color: panel.fill
                    Column {
                        id: details
                        width: parent.width
                        Repeater {
                            model: [
                                { icon: "bitrate", label: "Target Bitrate", value: panel.model.targetBitrate },
                                { icon: "codec", label: "Codec", value: panel.model.codec },
                                { icon: "chroma", label: "Chroma", value: panel.model.chroma }
                            ]
                            delegate: Item {
                                required property var modelData
                                width: details.width
                                height: 30
                                Header {
                                    id: rowHeader
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    icon: modelData.icon
                                    label: modelData.label
                                }
                                PlainText {
                                    objectName: "detailValue"
                                    anchors.right: parent.right
                                    anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 24 - rowHeader.width - 8
                                    horizontalAlignment: Text.AlignRight
                                    text: modelData.value
                                    wrapMode: Text.NoWrap
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 8
                                    font.pixelSize: 13  // 12.5, in whole pixels
                                    color: panel.fg
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
