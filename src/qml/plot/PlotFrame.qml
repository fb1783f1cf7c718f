import QtQuick 2.15
import Veltrane 1.0
import ".."

// A complete plot of a ScopeData model: the plot area with its grid and one
// drawing item per plot item, both axes with ticks, labels and titles, a
// header with the legend and the pointer read-out, and a slot for a colour
// axis at the right.
//
//     PlotFrame {
//         anchors.fill: parent
//         model: viewModel
//         fixedFont: root.fixedFont
//         // children are laid over the plot area, in its coordinates
//         Text { x: viewModel.fmaxLogicalValue * parent.width; text: viewModel.fmaxValue }
//     }
Rectangle {
    id: frame

    property QtObject model: null
    // Family of the system's fixed-pitch font, for every number.
    property string fixedFont: "monospace"
    property bool showLegend: model ? model.show_legend : false
    property bool showColorAxis: model ? model.show_color_axis : false
    property bool showReadout: true
    // A third read-out after the two axes' values (the level under the
    // pointer of an image plot).
    property bool showExtraReadout: false
    property string extraReadout: ""
    // Fills the colour-axis slot while the colour axis is shown; its root
    // sees `axis` (the model's color_axis) and `fixedFont`.
    property Component colorAxisDelegate: null
    // Hook for plot item kinds beyond curves and filled curves (see PlotItems).
    property var delegateFor: null
    property var curveColors: Theme.curveColors

    // Children of a PlotFrame go over the plot area, clipped to it.
    default property alias overlay: overlayItem.data
    readonly property alias plotArea: plotArea
    readonly property alias crosshair: crosshair

    readonly property QtObject horizontalAxis: model ? model.horizontal_axis : null
    readonly property QtObject verticalAxis: model ? model.vertical_axis : null

    readonly property real charWidth: numberMetrics.advanceWidth("0")
    readonly property real headerHeight: Math.ceil(numberMetrics.height) + 2 * Theme.spacing
    readonly property real bottomMargin: Theme.majorTickLength + Theme.spacing / 2
                                         + Math.ceil(numberMetrics.height) + Theme.spacing
                                         + Math.ceil(titleMetrics.height) + Theme.spacing
    readonly property real rightMargin: Math.max(Theme.spacing * 2, Math.ceil(hAxis.labelChars * charWidth / 2) + 2)
                                        + colorAxisSlot.width

    // Too low for axes around a readable plot (a crowded tile): the curves
    // alone fill the frame rather than squeezed ticks and labels over them.
    readonly property bool compact: height < headerHeight + bottomMargin + 3 * Math.ceil(numberMetrics.height)

    color: Theme.background

    FontMetrics { id: numberMetrics; font.family: frame.fixedFont; font.pixelSize: Theme.fontSize }
    FontMetrics { id: titleMetrics; font.pixelSize: Theme.titleFontSize }

    // ---- header: legend at the left, read-out at the right
    Legend {
        id: legend
        objectName: "legend"
        visible: frame.showLegend && !frame.compact
        model: frame.model
        curveColors: frame.curveColors
        x: plotArea.x
        y: Math.round((frame.headerHeight - implicitHeight) / 2)
        width: Math.max(0, Math.min(implicitWidth, plotArea.width))
        clip: true
    }

    // On a narrow plot the read-out covers the end of the legend while the
    // pointer is over the plot, instead of squeezing it.
    Rectangle {
        visible: readout.visible && crosshair.active
        x: readout.x - Theme.spacing * 2
        width: readout.width + Theme.spacing * 2
        height: frame.headerHeight
        color: frame.color
    }
    Row {
        id: readout
        objectName: "readout"
        visible: frame.showReadout && !frame.compact
        anchors.right: plotArea.right
        y: Math.round((frame.headerHeight - numberMetrics.height) / 2)
        spacing: Theme.spacing * 3
        // Right-aligned in boxes that only ever grow, so nothing shifts as
        // the pointer moves.
        Text {
            objectName: "readoutHorizontal"
            property real widest: 12 * frame.charWidth
            onImplicitWidthChanged: widest = Math.max(widest, implicitWidth)
            width: widest
            horizontalAlignment: Text.AlignRight
            text: crosshair.horizontalText
            color: Theme.accent
            font.family: frame.fixedFont
            font.pixelSize: Theme.fontSize
        }
        Text {
            objectName: "readoutVertical"
            property real widest: 12 * frame.charWidth
            onImplicitWidthChanged: widest = Math.max(widest, implicitWidth)
            width: widest
            horizontalAlignment: Text.AlignRight
            text: crosshair.verticalText
            color: Theme.accent
            font.family: frame.fixedFont
            font.pixelSize: Theme.fontSize
        }
        Text {
            objectName: "readoutExtra"
            visible: frame.showExtraReadout
            property real widest: 9 * frame.charWidth
            onImplicitWidthChanged: widest = Math.max(widest, implicitWidth)
            width: widest
            horizontalAlignment: Text.AlignRight
            text: frame.extraReadout
            color: Theme.accent
            font.family: frame.fixedFont
            font.pixelSize: Theme.fontSize
        }
    }

    // ---- axes
    VerticalAxis {
        id: vAxis
        visible: !frame.compact
        axis: frame.verticalAxis
        fixedFont: frame.fixedFont
        charWidth: frame.charWidth
        x: 0
        y: plotArea.y
        width: preferredWidth
        height: plotArea.height
    }

    HorizontalAxis {
        id: hAxis
        visible: !frame.compact
        axis: frame.horizontalAxis
        fixedFont: frame.fixedFont
        charWidth: frame.charWidth
        x: plotArea.x
        y: plotArea.y + plotArea.height
        width: plotArea.width
        height: frame.bottomMargin
    }

    // ---- plot area
    Rectangle {
        id: plotArea
        objectName: "plotArea"
        x: frame.compact ? 1 : vAxis.width
        y: frame.compact ? 1 : frame.headerHeight
        width: Math.max(1, frame.width - x - (frame.compact ? 1 : frame.rightMargin))
        height: Math.max(1, frame.height - y - (frame.compact ? 1 : frame.bottomMargin))
        color: Theme.plotBackground
        clip: true

        GridLines {
            anchors.fill: parent
            horizontalAxis: frame.horizontalAxis
            verticalAxis: frame.verticalAxis
        }
        PlotItems {
            objectName: "plotItems"
            anchors.fill: parent
            model: frame.model
            delegateFor: frame.delegateFor
            curveColors: frame.curveColors
        }
        Item {
            id: overlayItem
            anchors.fill: parent
        }
        // A passing note of the model (what a setting change just cleared).
        Rectangle {
            objectName: "note"
            visible: !!(frame.model && frame.model.note)
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacing * 2
            width: noteText.implicitWidth + 4 * Theme.spacing
            height: noteText.implicitHeight + 2 * Theme.spacing
            color: Theme.readoutBackground
            radius: 2
            Text {
                id: noteText
                anchors.centerIn: parent
                text: frame.model && frame.model.note ? frame.model.note : ""
                color: Theme.accent
                font.pixelSize: Theme.fontSize
            }
        }
        Crosshair {
            id: crosshair
            anchors.fill: parent
            horizontalAxis: frame.horizontalAxis
            verticalAxis: frame.verticalAxis
        }
    }
    // The border sits above the content so curves never cover it.
    Rectangle {
        x: plotArea.x - 1
        y: plotArea.y - 1
        width: plotArea.width + 2
        height: plotArea.height + 2
        color: "transparent"
        border.color: Theme.plotBorder
        border.width: 1
    }

    // ---- colour-axis slot
    Item {
        id: colorAxisSlot
        objectName: "colorAxisSlot"
        visible: frame.showColorAxis && !frame.compact
        x: plotArea.x + plotArea.width + Theme.spacing * 2
        y: plotArea.y
        width: frame.showColorAxis ? Theme.colorAxisWidth : 0
        height: plotArea.height
        Loader {
            readonly property QtObject axis: frame.model ? frame.model.color_axis : null
            readonly property string fixedFont: frame.fixedFont
            anchors.fill: parent
            active: frame.showColorAxis && frame.colorAxisDelegate !== null
            sourceComponent: frame.colorAxisDelegate
        }
    }
}
