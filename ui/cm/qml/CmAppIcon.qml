// The app's icon at 30 in the window's title bar, 4 apart from either side.
import QtQuick
import Quillon.Core

Item {
    objectName: "cmAppIcon"
    width: 38
    height: 30
    AppIcon { x: 4; size: 30 }
}
