import QtQuick 2.15
import ".."

// The text of each bar of a HistPlot_Data model (its nominal frequency) just
// above the bar's top: across the bar where it fits, else along it in a font
// fitted to the bar's width, and left out where even that would be unreadable.
// Fill the plot area with it.
Item {
    id: root

    property QtObject model: null
    property string fixedFont: "monospace"

    readonly property real barWidth: model ? model.bar_labels_x_distance * width : 0
    // Every label has at most five characters ("1.25k", "16.0k").
    readonly property bool across: acrossMetrics.advanceWidth("00.0k") + 2 <= barWidth
    readonly property int alongSize: Math.min(Theme.smallFontSize, Math.floor(barWidth / 1.25))
    readonly property int fontSize: across ? Theme.smallFontSize : alongSize
    readonly property bool readable: across || alongSize >= Theme.minFontSize

    FontMetrics { id: acrossMetrics; font.family: root.fixedFont; font.pixelSize: Theme.smallFontSize }

    Repeater {
        model: root.model && root.readable ? root.model.barLabels : []
        Text {
            objectName: "barLabel"
            readonly property real gap: Theme.spacing / 2
            // Extent along and across the direction of the text's growth.
            readonly property real alongPlot: root.across ? implicitHeight : implicitWidth
            readonly property real labelTop: Math.max(gap, Math.min(modelData.y * root.height - gap - alongPlot,
                                                                  root.height - gap - alongPlot))
            readonly property real centreX: modelData.x * root.width
            text: modelData.unscaled_x
            color: Theme.text
            // Readable over bars and peak markers alike.
            style: Text.Outline
            styleColor: Theme.plotBackground
            font.family: root.fixedFont
            font.pixelSize: root.fontSize
            // Rotation turns the text about its centre: place that centre.
            rotation: root.across ? 0 : -90
            x: centreX - implicitWidth / 2
            y: labelTop + alongPlot / 2 - implicitHeight / 2
        }
    }
}
