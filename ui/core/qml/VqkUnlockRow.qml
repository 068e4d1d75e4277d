// The card that unlocks the settings (vqkUnlockRow): a stand-alone card of one row, the
// orange padlock tile and the label, "Unlock" in the product blue and a chevron.
import QtQuick
import Quillon.Core

Item {
    id: unlock
    property string label
    signal unlock()
    implicitWidth: 960 + 48
    implicitHeight: 22 + card.height
    Rectangle {
        id: card
        objectName: "unlockCard"
        x: 24
        y: 22
        width: Math.min(960, unlock.width - 48)
        height: row.implicitHeight - VqkTheme.hairline
        radius: 12
        color: VqkStyle.groupBg
        clip: true
        VqkRow {
            id: row
            y: -VqkTheme.hairline
            width: parent.width
            hasAction: true
            onTapped: unlock.unlock()
            leading: Row {
                spacing: 10
                Rectangle {
                    width: 24; height: 24; radius: 6
                    color: "#FFFF9500"
                    VqkIcon { anchors.centerIn: parent; name: "lock"; size: 14; tint: "white" }
                }
                VqkLabel { anchors.verticalCenter: parent.verticalCenter; text: unlock.label; wrapMode: Text.NoWrap }
            }
            trailing: Row {
                spacing: 2
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: UiCore.lt("解锁", "Unlock")
                    wrapMode: Text.NoWrap
                    font.pixelSize: 13
                    color: VqkStyle.accent
                }
                VqkIcon { anchors.verticalCenter: parent.verticalCenter; name: "chevron-right"; size: 13; tint: VqkStyle.secondary }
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
