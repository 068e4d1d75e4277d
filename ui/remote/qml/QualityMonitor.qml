// A session page's quality monitor, 10 from the top and right edges of the item it is
// put in: the product panel in the product look, else the classic box.
import QtQuick
import Quillon.Core

Item {
    id: monitor
    objectName: "qualityMonitor"
    property QtObject model
    // What the product panel blurs behind itself; none leaves its tint alone.
    property Item backdrop: null
    anchors.top: parent ? parent.top : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.topMargin: 10
    anchors.rightMargin: 10
    width: shown.item ? shown.item.width : 0
    height: shown.item ? shown.item.height : 0
    Loader {
        id: shown
        sourceComponent: UiCore.product ? panel : box
    }
    Component {
        id: panel
        VqkQualityPanel { model: monitor.model; backdrop: monitor.backdrop }
    }
    Component {
        id: box
        QualityBox { model: monitor.model }
    }
}
