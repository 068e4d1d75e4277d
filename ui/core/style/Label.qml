// Every label of the style: plain text, so that outside text is never read as markup.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.Label {
    textFormat: Text.PlainText
    color: UiCore.theme.text
    font.pixelSize: 13
}
