import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A toolbar button in the theme: icon beside text, quiet until hovered.
// In a narrow window (`compact`) it shows only its icon, with its text as the
// tool tip.
ToolButton {
    id: control

    property string toolTipText: ""
    property bool compact: false
    // The width with its text shown, whatever it shows now: the toolbar
    // decides from it when to go compact.
    readonly property real fullWidth: leftPadding + rightPadding + icon.width + spacing
                                      + Math.ceil(textMetrics.advanceWidth(text))

    display: compact ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
    icon.color: Theme.icon
    icon.width: 18
    icon.height: 18
    font.pixelSize: Theme.titleFontSize
    palette.buttonText: Theme.text
    palette.windowText: Theme.text
    palette.button: Theme.buttonRaised
    palette.mid: Theme.buttonPressed
    palette.highlight: Theme.accent

    // A layout never squeezes it below what it shows.
    Layout.minimumWidth: implicitWidth

    FontMetrics {
        id: textMetrics
        font: control.font
    }

    readonly property string tipText: !compact ? toolTipText
                                               : toolTipText.length > 0 ? text + ": " + toolTipText : text
    ToolTip.visible: hovered && tipText.length > 0
    ToolTip.delay: 600
    ToolTip.text: tipText
}
