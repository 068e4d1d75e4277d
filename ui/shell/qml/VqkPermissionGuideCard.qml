// The permission guide card: the list while a permission is missing, else nothing.
import QtQuick
import Quillon.Core

Item {
    id: root
    property var card
    width: parent ? parent.width : 480
    height: root.card && root.card.missing ? list.height : 0
    visible: height > 0
    VqkPermissionList { id: list; width: root.width; list: root.card ? root.card.list : null; visible: root.visible }
}
