// The main window's Home tab: in the product look (`home.shell`) the shell of module
// Quillon.Shell over its model, with the shell's notice cards as its notices; else the classic
// layout: the left pane and, unless the build is incoming-only, a divider and the right
// pane. Everything it shows comes from its DesktopHomePageState.
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Peers

RemoteBlock {
    id: page
    required property var home
    readonly property var server: page.home.serverModel
    // For views that have a `page` of their own.
    readonly property var homeState: page.home
    readonly property color titleColor: UiCore.theme.text
    readonly property bool showShell: page.home.shell && page.home.shellModel !== null
    model: page.home.remoteBlock

    // By address: this library sits below the shell's.
    Loader {
        id: shellSlot
        objectName: "shellSlot"
        anchors.fill: parent
        function load() {
            if (page.showShell)
                setSource("qrc:/qt/qml/Quillon/Shell/VqkShell.qml", { shell: page.home.shellModel, notices: shellNotices })
            else
                source = ""
        }
        Component.onCompleted: load()
        Connections { target: page; function onShowShellChanged() { shellSlot.load() } }
    }
    Component {
        id: shellNotices
        Loader {
            width: parent ? parent.width : 0
            Component.onCompleted: setSource("qrc:/qt/qml/Quillon/Shell/VqkHomeNotices.qml", { home: page.home })
        }
    }

    component IconButton: Rectangle {
        id: button
        property string glyph
        property string tip
        property real glyphSize: 20
        property bool hoverDeepens: false
        property real turn: 0
        signal tapped()
        width: 30; height: 30; radius: 15
        color: hoverDeepens && mouse.containsMouse ? Qt.rgba(0.5, 0.5, 0.5, 0.25) : "transparent"
        PlainText {
            anchors.centerIn: parent
            text: button.glyph
            rotation: button.turn
            font.pixelSize: button.glyphSize
            wrapMode: Text.NoWrap
            color: mouse.containsMouse ? page.titleColor : UiCore.theme.idleIcon
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.tapped()
        }
        ToolTip.text: button.tip
        ToolTip.visible: mouse.containsMouse && button.tip !== ""
        ToolTip.delay: 500
    }

    Row {
        anchors.fill: parent
        visible: !page.showShell

        Rectangle {
            id: pane
            objectName: "leftPane"
            width: page.home.paneWidth
            height: parent.height
            color: UiCore.theme.background

            Flickable {
                id: paneScroll
                anchors.fill: parent
                contentHeight: content.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: content
                    objectName: "paneContent"
                    width: pane.width
                    onImplicitHeightChanged: page.home.contentMeasured(width, implicitHeight)
                    Component.onCompleted: page.home.contentMeasured(width, implicitHeight)

                    Loader {
                        objectName: "presetPasswordWarning"
                        width: parent.width
                        active: page.home.presetPasswordWarning !== null
                        sourceComponent: PresetPasswordWarning { width: parent ? parent.width : 0; model: page.home.presetPasswordWarning }
                    }
                    Loader {
                        objectName: "powered"
                        x: 20
                        active: page.home.powered !== null
                        sourceComponent: PoweredBy { model: page.home.powered }
                    }
                    HomeLogo { width: parent.width; model: page.home.logo }

                    // The tip.
                    Column {
                        x: 20
                        width: parent.width - 40
                        topPadding: 14
                        bottomPadding: 10
                        PlainText {
                            visible: !page.home.outgoingOnly
                            text: UiCore.tr("Your Desktop")
                            font.pixelSize: 19; font.bold: true
                            bottomPadding: 10
                        }
                        PlainText {
                            objectName: "deskTip"
                            width: parent.width
                            text: UiCore.tr(page.home.outgoingOnly ? "outgoing_only_desk_tip" : "desk_tip")
                            font.pixelSize: 12
                            color: UiCore.theme.subText
                            elide: Text.ElideRight
                            maximumLineCount: 4
                        }
                    }

                    // The ID board.
                    Item {
                        objectName: "idBoard"
                        visible: !page.home.outgoingOnly
                        width: parent.width; height: visible ? 57 + 14 : 0
                        Rectangle { x: 11; y: 0; width: 2; height: 57; color: "#0071FF" }
                        Column {
                            x: 20; width: parent.width - 40
                            Item {
                                width: parent.width; height: 25
                                PlainText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: UiCore.tr("ID")
                                    font.pixelSize: 14
                                    color: Qt.rgba(page.titleColor.r, page.titleColor.g, page.titleColor.b, 0.5)
                                }
                                IconButton {
                                    objectName: "idMenu"
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    glyph: "\u22EF"
                                    tip: UiCore.tr("Settings")
                                    hoverDeepens: true
                                    onTapped: page.home.openSettingsTab()
                                }
                            }
                            PlainText {
                                objectName: "idField"
                                width: parent.width
                                text: page.server.serverId.text
                                font.pixelSize: 22
                                wrapMode: Text.NoWrap
                                elide: Text.ElideRight
                                MouseArea {
                                    anchors.fill: parent
                                    onDoubleClicked: page.home.copyId()
                                }
                            }
                        }
                    }

                    // The password board.
                    Item {
                        objectName: "passwordBoard"
                        visible: !page.home.outgoingOnly
                        width: parent.width; height: visible ? 52 + 10 : 0
                        Rectangle { x: 11; y: 0; width: 2; height: 52; color: "#0071FF" }
                        Column {
                            x: 20; width: parent.width - 40
                            PlainText {
                                width: parent.width
                                text: UiCore.tr("One-time Password")
                                font.pixelSize: 14
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 12
                                wrapMode: Text.NoWrap
                                color: Qt.rgba(page.titleColor.r, page.titleColor.g, page.titleColor.b, 0.5)
                            }
                            Item {
                                width: parent.width; height: 30
                                PlainText {
                                    objectName: "passwordField"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 60
                                    text: page.server.passwordText
                                    font.pixelSize: 15
                                    wrapMode: Text.NoWrap
                                    elide: Text.ElideRight
                                    MouseArea {
                                        anchors.fill: parent
                                        onDoubleClicked: page.home.copyPassword()
                                    }
                                }
                                Row {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    IconButton {
                                        objectName: "refreshPassword"
                                        visible: page.home.showOneTime
                                        glyph: "\u21BB"
                                        glyphSize: 22
                                        turn: 180
                                        tip: UiCore.tr("Refresh Password")
                                        onTapped: page.home.refreshPassword()
                                    }
                                    IconButton {
                                        objectName: "changePassword"
                                        visible: !page.home.disableSettings
                                        glyph: "\u270E"
                                        glyphSize: 20
                                        tip: UiCore.tr("Change Password")
                                        onTapped: page.home.changePassword()
                                    }
                                }
                            }
                        }
                    }

                    // The notice card.
                    Item {
                        objectName: "cardSlot"
                        width: parent.width
                        height: page.home.cardKind === "" ? 0 : page.home.cardKind === "quit" ? 48 : cardLoader.height + 10
                        Loader {
                            id: cardLoader
                            x: 10; y: 10
                            width: parent.width - 20
                            active: page.home.cardKind === "card" || page.home.cardKind === "guide"
                            sourceComponent: HelpCard { home: page.home }
                        }
                        Rectangle {
                            objectName: "quitButton"
                            visible: page.home.cardKind === "quit"
                            anchors.right: parent.right; anchors.rightMargin: 10
                            y: 10
                            width: quitText.implicitWidth + 24; height: 28; radius: 4
                            color: "transparent"
                            border.color: UiCore.theme.accent
                            PlainText {
                                id: quitText
                                anchors.centerIn: parent
                                text: page.home.cardButton
                                color: UiCore.theme.accent
                                wrapMode: Text.NoWrap
                            }
                            MouseArea { anchors.fill: parent; onClicked: page.home.quit() }
                        }
                    }

                    // The online status of an incoming-only build.
                    Column {
                        visible: page.home.incomingOnly && page.home.onlineStatus !== null
                        width: parent.width
                        topPadding: 8
                        Rectangle { width: parent.width; height: 1; color: UiCore.theme.card }
                        Loader {
                            x: 12
                            active: parent.visible
                            sourceComponent: OnlineStatusWidget { model: page.home.onlineStatus }
                        }
                    }
                }
            }

            // The settings gear of an outgoing-only build.
            PlainText {
                objectName: "gear"
                visible: page.home.outgoingOnly
                x: 12; y: pane.height - 6 - height
                text: "\u2699"
                font.pixelSize: 22
                color: page.home.gearHovered ? page.titleColor : Qt.rgba(0.5, 0.5, 0.5, 0.5)
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onContainsMouseChanged: page.home.gearHovered = containsMouse
                    onClicked: page.home.openSettingsFromGear()
                }
            }
        }

        Rectangle {
            visible: !page.home.incomingOnly
            width: 1; height: parent.height
            color: UiCore.theme.card
        }

        // The connection page, with the online status as its bottom line.
        Loader {
            objectName: "rightPane"
            active: page.home.connectionPage !== null
            visible: active
            width: page.width - pane.width - 1
            height: parent.height
            sourceComponent: ConnectionPageView {
                page: homeState.connectionPage
                onlineStatus: homeState.onlineStatus !== null ? statusLine : null
                peerTabs: homeState.peerTabPage !== null ? peerTabsView : null
            }
        }
        Component {
            id: peerTabsView
            PeerTabPageView { page: homeState.peerTabPage }
        }
        Component {
            id: statusLine
            Item {
                implicitHeight: status.implicitHeight + 8
                OnlineStatusWidget { id: status; x: 24; y: 4; model: page.home.onlineStatus }
            }
        }
    }
}
