// The call HUD over the remote view: 320 wide, centred, 24 above the bottom edge, one card
// by the call's state. A new card fades in and grows from 0.9 with a slight overshoot over
// 320 ms; when there is none it fades away.
import QtQuick
import Quillon.Core

Item {
    id: view
    objectName: "callHud"
    required property QtObject hud
    width: 320
    height: card.implicitHeight
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 24
    visible: opacity > 0
    opacity: hud.shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 320; easing.type: Easing.OutCubic } }
    transformOrigin: Item.Center
    readonly property int cardKey: hud.cardKey
    onCardKeyChanged: if (hud.shown) grow.restart()
    ParallelAnimation {
        id: grow
        NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: 320; easing.type: Easing.OutCubic }
        NumberAnimation { target: card; property: "scale"; from: 0.9; to: 1; duration: 320; easing.type: Easing.OutBack; easing.overshoot: 1.2 }
    }
    Component.onCompleted: if (hud.shown) grow.restart()
    VqkCallCard {
        id: card
        objectName: "callHudCard"
        width: view.width
        title: view.hud.title
        name: view.hud.subtitle
        showTimer: view.hud.showTimer
        timerText: view.hud.timer ? view.hud.timer.text : ""
        accent: view.hud.accent
        VqkCallButton {
            objectName: "callHangUp"
            icon: "call-hangup"
            color: view.hud.hangUpColour
            size: 46
            onTapped: view.hud.hangUp()
        }
    }
}
