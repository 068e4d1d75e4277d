// A titled control-centre section (VqkCCSection): the title at 11.5, semi-bold, spaced
// 0.2, padded 4 left and 6 below, then the child.
import QtQuick
import Quillon.Core

Column {
    id: section
    property string title
    default property alias content: holder.data
    PlainText {
        objectName: "sectionTitle"
        leftPadding: 4
        bottomPadding: 6
        text: section.title
        wrapMode: Text.NoWrap
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.letterSpacing: 0.2
        color: Vqk.sectionTitle
    }
    Item {
        id: holder
        width: childrenRect.width
        height: childrenRect.height
    }
}
