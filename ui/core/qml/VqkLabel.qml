// The label of a settings row (vqkLabel): 13 points, line height 1.3, in the label colour.
import QtQuick
import Quillon.Core

PlainText {
    font.pixelSize: 13
    lineHeight: 1.3
    // The extra line height lies below the glyphs; as much above keeps them centred.
    topPadding: (lineHeight - 1) * font.pixelSize * 0.6
    color: VqkStyle.label
}
