import QtQuick 2.15
import QtQuick.Controls 2.15

// A toolbar button in the dark theme: icon beside text, quiet until hovered.
ToolButton {
    id: control

    property string toolTipText: ""

    display: AbstractButton.TextBesideIcon
    icon.color: "transparent"
    icon.width: 18
    icon.height: 18
    font.pixelSize: Theme.titleFontSize
    palette.buttonText: Theme.text
    palette.windowText: Theme.text
    palette.button: Qt.lighter(Theme.background, 1.6)
    palette.mid: Qt.lighter(Theme.background, 1.9)
    palette.highlight: Theme.accent

    ToolTip.visible: hovered && toolTipText.length > 0
    ToolTip.delay: 600
    ToolTip.text: toolTipText
}
