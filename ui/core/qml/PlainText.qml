// Every text the UI shows: plain, so that outside text (core, peer, server) is never read
// as rich text or fetches what an <img> names.
import QtQuick
import Quillon.Core

Text {
    textFormat: Text.PlainText
    color: UiCore.theme.text
    wrapMode: Text.Wrap
    font.pixelSize: 13
}
