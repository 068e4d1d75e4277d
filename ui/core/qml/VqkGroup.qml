// One settings group (vqkGroup): the caption (12, semi-bold, secondary, 16 in, 7 above
// the card) over a card of the group colour, radius 12, a hairline border, clipping its
// rows; the rows are shifted up one hairline so that the first row's line hides under the
// card's edge. Elements that are not rows (VqkRow, VqkRowMarker, VqkRowWrap) are put in a
// VqkRowWrap of their own, in their place. At most 960 wide, margins
// 24 left, 22 top, 24 right.
import QtQuick
import Quillon.Core

Item {
    id: group
    property string caption
    default property alias rows: column.data
    property bool completed: false
    Component.onCompleted: completed = true
    Component { id: wrapComponent; VqkRowWrap { } }
    implicitWidth: 960 + 48
    implicitHeight: 22 + (caption.length > 0 ? captionText.implicitHeight + 7 : 0) + card.height
    Column {
        x: 24
        y: 22
        width: Math.min(960, group.width - 48)
        spacing: 0
        PlainText {
            id: captionText
            objectName: "groupCaption"
            visible: group.caption.length > 0
            leftPadding: 16
            bottomPadding: 7
            text: group.caption
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: VqkStyle.secondary
        }
        Rectangle {
            id: card
            objectName: "groupCard"
            width: parent.width
            height: Math.max(0, column.implicitHeight - VqkTheme.hairline)
            radius: 12
            color: VqkStyle.groupBg
            clip: true
            Column {
                id: column
                y: -VqkTheme.hairline
                width: parent.width
                property bool arranging: false
                function arrange() {
                    const items = [];
                    for (let i = 0; i < children.length; ++i) items.push(children[i]);
                    if (items.every(c => c.vqkRow === true || c.vqkRowMarker === true || c.vqkInRowWrap === true))
                        return;
                    arranging = true;
                    // Children keep the order in which they are given a parent.
                    for (const c of items) c.parent = null;
                    for (const c of items) {
                        if (c.vqkRow === true || c.vqkRowMarker === true || c.vqkInRowWrap === true) {
                            c.parent = column;
                        } else {
                            const w = wrapComponent.createObject(column);
                            c.parent = w.holderItem;
                            // Where the column had placed it means nothing in the wrap.
                            c.x = 0;
                            c.y = 0;
                        }
                    }
                    arranging = false;
                }
                Component.onCompleted: arrange()
                onChildrenChanged: {
                    if (!arranging && group.completed) arrange();
                    for (let i = 0; i < children.length; ++i) { const c = children[i]; c.width = Qt.binding(() => column.width); }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.width: VqkTheme.hairline
                border.color: VqkStyle.separator
            }
        }
    }
}
