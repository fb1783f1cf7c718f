import QtQuick 2.15
import Veltrane 1.0

// Shown for a view that this build of the program does not have yet.
Rectangle {
    id: root

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    color: Theme.plotBackground
    // A small dock shows what fits and nothing outside it.
    clip: true

    Column {
        id: column
        x: 2 * Theme.spacing
        // Centred, but never above the top edge when the dock is too small.
        y: Math.max(0, Math.round((root.height - height) / 2))
        width: root.width - 4 * Theme.spacing
        spacing: Theme.spacing * 2

        Text {
            id: title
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
            // Only when it fits below the title.
            visible: title.height + column.spacing + implicitHeight <= root.height
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("This view is not available yet. Its settings are kept.")
            color: Theme.textDim
            font.pixelSize: Theme.fontSize
        }
    }
}
