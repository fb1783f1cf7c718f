import QtQuick 2.15
import Veltrane 1.0
import "plot"

// Loudness against a target: the momentary, short-term and integrated
// loudness in large read-outs coloured against the target's tolerance, the
// loudness range, the true peak (with a warning that holds until a reset)
// and the programme time beneath them, a bar meter of the momentary loudness
// at the right with the target marked, and the short-term history below.
// Ctrl+R resets the measurement while the pointer is over the view.
Rectangle {
    id: root

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    readonly property real pad: Theme.spacing * 2
    readonly property real barWidth: 18
    readonly property real barLabelWidth: 5 * numberMetrics.advanceWidth("0")
    readonly property real meterWidth: barWidth + barLabelWidth + 2 * Theme.spacing
    readonly property real readoutWidth: (width - meterWidth - 4 * pad) / 3
    readonly property real readoutHeight: Math.min(130, height * 0.28)

    function stateColor(state) {
        return state === "within" ? Theme.targetWithin
             : state === "above" ? Theme.targetAbove
             : state === "below" ? Theme.targetBelow : Theme.text
    }

    color: Theme.background

    FontMetrics { id: numberMetrics; font.family: root.fixedFont; font.pixelSize: Theme.fontSize }

    HoverHandler { id: hover }
    Shortcut {
        sequence: "Ctrl+R"
        enabled: hover.hovered && root.viewModel !== null
        onActivated: root.viewModel.reset()
    }

    Row {
        id: readouts
        x: root.pad
        y: root.pad
        spacing: root.pad
        Repeater {
            model: [
                { name: "momentary", caption: "Momentary" },
                { name: "short_term", caption: "Short-term" },
                { name: "integrated", caption: "Integrated" }
            ]
            LargeReadout {
                objectName: modelData.name + "Readout"
                fixedFont: root.fixedFont
                caption: modelData.caption
                // "-23.0", "+12.5", "--"
                valueChars: 5
                unitChars: 4
                value: root.viewModel ? root.viewModel[modelData.name] : "--"
                unit: root.viewModel ? root.viewModel.unit : "LUFS"
                valueColor: root.stateColor(root.viewModel ? root.viewModel[modelData.name + "_state"] : "")
                availableWidth: root.readoutWidth
                availableHeight: root.readoutHeight
            }
        }
    }

    Column {
        id: details
        x: root.pad
        y: readouts.y + readouts.height + Theme.spacing
        width: root.width - root.meterWidth - 3 * root.pad
        spacing: Theme.spacing

        Row {
            spacing: root.pad * 2
            Text {
                objectName: "rangeText"
                text: "LRA " + (root.viewModel ? root.viewModel.range : "--") + " LU"
                color: Theme.text
                font.family: root.fixedFont
                font.pixelSize: Theme.titleFontSize
            }
            Text {
                objectName: "truePeakText"
                text: "True peak " + (root.viewModel ? root.viewModel.true_peak : "--") + " dBTP"
                color: root.viewModel && root.viewModel.true_peak_over ? Theme.peakOver : Theme.text
                font.family: root.fixedFont
                font.pixelSize: Theme.titleFontSize
            }
            Rectangle {
                objectName: "truePeakOver"
                visible: !!(root.viewModel && root.viewModel.true_peak_over)
                width: overText.implicitWidth + 2 * Theme.spacing
                height: overText.implicitHeight
                color: Theme.peakOver
                radius: 2
                Text {
                    id: overText
                    anchors.centerIn: parent
                    text: "TRUE PEAK OVER"
                    color: Theme.background
                    font.pixelSize: Theme.titleFontSize
                    font.bold: true
                }
            }
            Text {
                objectName: "programmeTime"
                text: "Time " + (root.viewModel ? root.viewModel.programme_time : "0:00:00")
                color: Theme.textDim
                font.family: root.fixedFont
                font.pixelSize: Theme.titleFontSize
            }
        }
        Row {
            spacing: Theme.spacing
            ToolbarButton {
                objectName: "resetButton"
                text: "Reset"
                toolTipText: "Restart the measurement (Ctrl+R)"
                onClicked: if (root.viewModel) root.viewModel.reset()
            }
            ToolbarButton {
                objectName: "logButton"
                text: root.viewModel && root.viewModel.logging ? "Stop log" : "Log to file"
                onClicked: if (root.viewModel) root.viewModel.toggle_logging()
            }
            Text {
                objectName: "targetText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.viewModel ? root.viewModel.target_text : ""
                color: Theme.textDim
                font.pixelSize: Theme.fontSize
            }
        }
        Text {
            objectName: "logMessage"
            visible: text !== ""
            width: parent.width
            elide: Text.ElideMiddle
            text: root.viewModel ? root.viewModel.log_message : ""
            color: root.viewModel && root.viewModel.log_failed ? Theme.peakOver : Theme.textDim
            font.pixelSize: Theme.fontSize
        }
    }

    PlotFrame {
        id: plot
        objectName: "plot"
        x: Theme.spacing
        y: details.y + details.height + Theme.spacing
        width: root.width - root.meterWidth - 2 * root.pad - x
        height: root.height - Theme.spacing - y
        model: root.viewModel
        fixedFont: root.fixedFont
    }

    // ---- bar meter of the momentary loudness
    Item {
        id: meter
        objectName: "meter"
        x: root.width - root.meterWidth - root.pad
        y: root.pad
        width: root.meterWidth
        height: root.height - 2 * root.pad

        readonly property real inset: Math.ceil(numberMetrics.height / 2)
        readonly property real span: height - 2 * inset
        readonly property real lo: root.viewModel ? root.viewModel.bar_min : -18
        readonly property real hi: root.viewModel ? root.viewModel.bar_max : 9
        readonly property real step: root.viewModel ? root.viewModel.bar_step : 3

        Rectangle {
            id: track
            objectName: "barTrack"
            x: 0
            y: meter.inset
            width: root.barWidth
            height: meter.span
            color: Theme.plotBackground
            border.color: Theme.plotBorder
            Rectangle {
                objectName: "barFill"
                x: 1
                width: parent.width - 2
                height: Math.round((root.viewModel ? root.viewModel.bar_level : 0) * (parent.height - 2))
                y: parent.height - 1 - height
                color: root.stateColor(root.viewModel ? root.viewModel.momentary_state : "")
            }
            Rectangle {
                objectName: "barTarget"
                x: -3
                width: parent.width + 6
                height: 2
                y: Math.round((1 - (root.viewModel ? root.viewModel.bar_target : 0)) * parent.height) - 1
                color: Theme.referenceLine
            }
        }
        Repeater {
            model: Math.round((meter.hi - meter.lo) / meter.step) + 1
            Text {
                readonly property real level: meter.lo + index * meter.step
                x: root.barWidth + Theme.spacing
                y: meter.inset + (1 - index * meter.step / (meter.hi - meter.lo)) * meter.span - height / 2
                text: (root.viewModel && root.viewModel.unit === "LU" && level > 0 ? "+" : "") + level.toFixed(0)
                color: Theme.tick
                font.family: root.fixedFont
                font.pixelSize: Theme.smallFontSize
            }
        }
    }
}
