import QtQuick

// The product look's frame around the main window's pages.
Item {
}
