import QtQuick 2.15
import Veltrane 1.0

// Shown for a view that this build of the program does not have yet.
Rectangle {
    id: root

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    color: Theme.plotBackground

    Column {
        anchors.centerIn: parent
        width: parent.width - 4 * Theme.spacing
        spacing: Theme.spacing * 2

        Text {
            objectName: "placeholder_title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.viewModel ? root.viewModel.name : ""
            color: Theme.text
            font.pixelSize: Theme.titleFontSize + 2
            elide: Text.ElideRight
        }
        Text {
            objectName: "placeholder_text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("This view is not available yet. Its settings are kept.")
            color: Theme.textDim
            font.pixelSize: Theme.fontSize
        }
    }
}
