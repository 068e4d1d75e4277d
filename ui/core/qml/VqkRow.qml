// A settings row (VqkRow): the leading part takes the free width, the trailing one follows
// 12 after it. Alone in a group: at least 44 high, padded 16 × 8, a hairline on top from 16
// in; nested in a VqkRowWrap: at least 32 high, padded 0 × 2, no line. Disabled: 45 %
// and no taps; with a tap action the whole row takes taps and shows the hand.
import QtQuick
import Quillon.Core

Item {
    id: row
    readonly property bool vqkRow: true
    property alias leading: lead.data
    property alias trailing: trail.data
    property bool hasAction: false
    property bool enabled: true
    signal tapped()
    // A row inside a row wrap (a marker holding a row does not count as one).
    readonly property bool nested: {
        for (let p = row.parent; p; p = p.parent)
            if (p.vqkInRowWrap === true) return true;
        return false;
    }
    readonly property var metrics: Vqk.rowMetrics(nested)
    readonly property bool hasTrailing: trail.children.length > 0
    implicitHeight: Math.max(metrics.minHeight,
                             Math.max(lead.childrenRect.height, trail.childrenRect.height) + 2 * metrics.padV)
    implicitWidth: lead.childrenRect.width + (hasTrailing ? 12 + trail.childrenRect.width : 0) + 2 * metrics.padH
    opacity: row.enabled ? 1 : 0.45
    Rectangle {
        objectName: "rowLine"
        visible: row.metrics.separator
        x: 16
        width: parent.width - 16
        height: VqkTheme.hairline
        color: VqkStyle.separator
    }
    Item {
        id: lead
        x: row.metrics.padH
        width: row.width - 2 * row.metrics.padH - (row.hasTrailing ? 12 + trail.width : 0)
        height: childrenRect.height
        anchors.verticalCenter: parent.verticalCenter
    }
    Item {
        id: trail
        width: childrenRect.width
        height: childrenRect.height
        x: row.width - row.metrics.padH - width
        anchors.verticalCenter: parent.verticalCenter
    }
    MouseArea {
        anchors.fill: parent
        enabled: row.enabled && row.hasAction
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.tapped()
    }
}
