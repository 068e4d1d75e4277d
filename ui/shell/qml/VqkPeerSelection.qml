// The selection scope of a peers page's body: the card whose peer ID is `selectedId` is
// outlined; a press in it reports its ID through `select`.
import QtQuick

Item {
    id: scope
    objectName: "vqkPeerSelection"
    property string selectedId: ""
    signal select(string id)
    default property alias content: holder.data
    Item { id: holder; anchors.fill: parent }
}
