// A pane's header (vqkPaneHeader): 44 high, 12 at the sides: the leading element, 8, and
// the title (13.5 rounded to 14, semi-bold, label colour) on one line with an ellipsis.
import QtQuick
import Quillon.Core

Item {
    id: header
    property string title
    default property alias leading: lead.data
    implicitHeight: 44
    height: 44
    Item {
        id: lead
        x: 12
        width: childrenRect.width
        height: childrenRect.height
        anchors.verticalCenter: parent.verticalCenter
    }
    PlainText {
        objectName: "paneTitle"
        x: lead.x + lead.width + (lead.width > 0 ? 8 : 0)
        width: Math.max(0, header.width - x - 12)
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        elide: Text.ElideRight
        font.pixelSize: 14  // 13.5, in whole pixels
        font.weight: Font.DemiBold
        color: VqkStyle.label
    }
}
