import QtQuick 2.15
import ".."

// Follows the pointer over a plot area with two hairlines and offers the
// values under it, formatted by the axes' tracker formatters.
MouseArea {
    id: root

    property QtObject horizontalAxis: null
    property QtObject verticalAxis: null

    readonly property bool active: containsMouse
    // An axis may be left without its transform while its model is deleted.
    readonly property string horizontalText: active && horizontalAxis && horizontalAxis.coordinate_transform
        ? horizontalAxis.formatTracker(horizontalAxis.coordinate_transform.toPlot(mouseX / width)) : ""
    readonly property string verticalText: active && verticalAxis && verticalAxis.coordinate_transform
        ? verticalAxis.formatTracker(verticalAxis.coordinate_transform.toPlot(1 - mouseY / height)) : ""

    hoverEnabled: true
    acceptedButtons: Qt.NoButton
    cursorShape: Qt.CrossCursor

    Rectangle {
        visible: root.active
        x: Math.floor(root.mouseX)
        width: 1
        height: root.height
        color: Theme.crosshair
    }
    Rectangle {
        visible: root.active
        y: Math.floor(root.mouseY)
        height: 1
        width: root.width
        color: Theme.crosshair
    }
}
