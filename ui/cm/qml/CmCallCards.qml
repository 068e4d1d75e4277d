// The product look's call cards above a connection's buttons: the running call (its time,
// the microphone whose press opens the audio input menu, hang-up), then a call the peer
// asks for (decline, accept). Each shows while the connection's flag is set.
import QtQuick
import Quillon.Core
import Quillon.Remote

Column {
    id: cards
    required property var call
    spacing: 8
    VqkCmPalette { id: pal }
    VqkCallCard {
        objectName: "cmInCallCard"
        visible: cards.call.inCall
        width: cards.width
        title: cards.call.inCallTitle
        name: cards.call.name
        showTimer: true
        timerText: cards.call.timer ? cards.call.timer.text : ""
        accent: "#FF34C759"
        VqkCallButton {
            id: mic
            objectName: "cmCallMic"
            icon: "mic"
            size: 40
            color: Vqk.dark ? "#33FFFFFF" : "#1A000000"
            iconColor: pal.label
            onPressedAt: (at) => cards.call.openAudioInput(mic, at)
        }
        VqkCallButton {
            objectName: "cmCallHangUp"
            icon: "call-hangup"
            color: "#FFFF3B30"
            onTapped: cards.call.hangUp()
        }
    }
    VqkCallCard {
        objectName: "cmIncomingCallCard"
        visible: cards.call.incoming
        width: cards.width
        title: cards.call.incomingTitle
        name: cards.call.name
        accent: "#FF34C759"
        VqkCallButton {
            objectName: "cmCallDecline"
            icon: "call-hangup"
            color: "#FFFF3B30"
            onTapped: cards.call.decline()
        }
        VqkCallButton {
            objectName: "cmCallAccept"
            icon: "call-phone"
            color: "#FF34C759"
            onTapped: cards.call.accept()
        }
    }
}
