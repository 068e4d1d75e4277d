// A settings drop-down over its ComboBox model: the product pop-up in the product look,
// the classic drop-down otherwise (it fills the view's width; a disabled one does not open).
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: view
    required property var box
    implicitWidth: loader.item ? loader.item.implicitWidth : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    Loader {
        id: loader
        width: UiCore.product ? implicitWidth : view.width
        sourceComponent: UiCore.product ? product : classic
    }
    Component {
        id: product
        VqkComboPopup { box: view.box }
    }
    Component {
        id: classic
        ComboBox {
            id: combo
            objectName: "classicCombo"
            model: view.box.values
            currentIndex: view.box.currentIndex
            enabled: view.box.enabled
            onActivated: (index) => {
                view.box.pick(view.box.values[index]);
                // The pick may be refused: show the model's selection again.
                combo.currentIndex = Qt.binding(() => view.box.currentIndex);
            }
        }
    }
}
