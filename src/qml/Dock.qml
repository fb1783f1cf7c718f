import QtQuick 2.15
import Veltrane 1.0

// One tile of the main area: the control bar on top, the widget's view below.
// The tile layout sets position and size.
Rectangle {
    id: dock

    color: Theme.background
    border.color: Theme.plotBorder
    border.width: 1
    clip: true

    Item {
        id: controlBarContainer
        objectName: "control_bar_container"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 1 }
        height: 30
    }

    Rectangle {
        id: separator
        anchors { left: parent.left; right: parent.right; top: controlBarContainer.bottom; margins: 1 }
        height: 1
        color: Theme.plotBorder
    }

    Item {
        objectName: "audio_widget_container"
        anchors { left: parent.left; right: parent.right; top: separator.bottom; bottom: parent.bottom; margins: 1 }
    }
}
