import QtQuick 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0
import "plot"

// The transfer function from the reference channel to the measurement
// channel: magnitude on top, phase below it, coherence at the bottom, all
// over the same logarithmic frequency axis. Points below the coherence
// threshold are dimmed or left out (the live lines are the last plot items,
// the dimmed ones beneath them, a stored trace first). Above the plots the
// view's buttons, the status line and the read-out of the bin under the
// pointer, over whichever plot it is. With one input channel, the hint on how
// to get two.
Rectangle {
    id: root

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    readonly property string channelInfo: viewModel ? viewModel.channel_info : ""
    readonly property var pointer: magnitudePlot.crosshair.active ? magnitudePlot.crosshair
                                 : phasePlot.crosshair.active ? phasePlot.crosshair
                                 : coherencePlot.crosshair.active ? coherencePlot.crosshair : null
    // Read again with every new result while the pointer rests.
    readonly property string readoutText: pointer && viewModel && viewModel.revision >= 0
                                          ? viewModel.readout(pointer.mouseX / Math.max(1, pointer.width)) : ""
    readonly property real plotsHeight: Math.max(0, height - header.height - readout.height - 6 * Theme.spacing)

    function dim(c) { return Qt.rgba(c.r, c.g, c.b, 0.3) }

    color: Theme.background
    clip: true

    FontMetrics { id: numberMetrics; font.family: root.fixedFont; font.pixelSize: Theme.fontSize }

    HoverHandler { id: hover }
    Shortcut {
        sequence: "Ctrl+R"
        enabled: hover.hovered && root.viewModel !== null
        onActivated: root.viewModel.reset()
    }

    Column {
        anchors.fill: parent
        anchors.margins: Theme.spacing
        spacing: Theme.spacing

        RowLayout {
            id: header
            width: parent.width
            spacing: Theme.spacing
            ToolbarButton {
                objectName: "resetButton"
                text: "Reset"
                toolTipText: "Start the averages afresh (Ctrl+R)"
                onClicked: if (root.viewModel) root.viewModel.reset()
            }
            ToolbarButton {
                objectName: "findDelayButton"
                text: "Find delay"
                toolTipText: "Measure the measurement's delay and compensate it"
                onClicked: if (root.viewModel) root.viewModel.find_delay()
            }
            ToolbarButton {
                objectName: "storeButton"
                text: "Store"
                toolTipText: "Keep the trace on screen to compare against"
                onClicked: if (root.viewModel) root.viewModel.store_trace()
            }
            ToolbarButton {
                objectName: "clearButton"
                text: "Clear"
                toolTipText: "Clear the stored trace"
                enabled: root.viewModel ? root.viewModel.stored : false
                onClicked: if (root.viewModel) root.viewModel.clear_trace()
            }
            Text {
                objectName: "status"
                Layout.fillWidth: true
                text: root.viewModel ? root.viewModel.status : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textDim
                font.pixelSize: Theme.fontSize
            }
        }

        // Keeps its line while empty, so the plots never move.
        Text {
            id: readout
            objectName: "readout"
            width: parent.width
            height: Math.ceil(numberMetrics.height)
            horizontalAlignment: Text.AlignRight
            text: root.readoutText
            textFormat: Text.PlainText
            color: Theme.accent
            font.family: root.fixedFont
            font.pixelSize: Theme.fontSize
        }

        PlotFrame {
            id: magnitudePlot
            objectName: "magnitudePlot"
            width: parent.width
            height: Math.round(root.plotsHeight * 0.42)
            model: root.viewModel ? root.viewModel.magnitude : null
            fixedFont: root.fixedFont
            showReadout: false
            curveColors: [Theme.referenceLine, root.dim(Theme.channel1), Theme.channel1]
        }
        PlotFrame {
            id: phasePlot
            objectName: "phasePlot"
            width: parent.width
            height: Math.round(root.plotsHeight * 0.36)
            model: root.viewModel ? root.viewModel.phase : null
            fixedFont: root.fixedFont
            showReadout: false
            curveColors: [Theme.referenceLine, root.dim(Theme.channel2), Theme.channel2]

            Text {
                objectName: "phaseSign"
                x: Theme.spacing * 2
                y: Theme.spacing
                text: "+ = measurement leads the reference"
                color: Theme.textDim
                font.pixelSize: Theme.smallFontSize
            }
        }
        PlotFrame {
            id: coherencePlot
            objectName: "coherencePlot"
            width: parent.width
            height: root.plotsHeight - magnitudePlot.height - phasePlot.height
            model: root.viewModel ? root.viewModel.coherence : null
            fixedFont: root.fixedFont
            showReadout: false
            curveColors: [Theme.referenceLine, Theme.curveColors[2]]

            Text {
                x: Theme.spacing * 2
                y: parent.height - height - Theme.spacing
                text: "Coherence"
                color: Theme.textDim
                font.pixelSize: Theme.smallFontSize
            }
        }
    }

    Rectangle {
        visible: root.channelInfo !== ""
        anchors.centerIn: parent
        width: hint.implicitWidth + 6 * Theme.spacing
        height: hint.implicitHeight + 4 * Theme.spacing
        color: Theme.readoutBackground
        radius: 2
        Text {
            id: hint
            objectName: "channelInfo"
            anchors.centerIn: parent
            horizontalAlignment: Text.AlignHCenter
            text: root.channelInfo
            textFormat: Text.PlainText
            color: Theme.textDim
            font.pixelSize: Theme.fontSize + 1
        }
    }
}
