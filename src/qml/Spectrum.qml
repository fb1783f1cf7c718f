import QtQuick 2.15
import Veltrane 1.0
import "plot"

// The FFT spectrum: bars with their peak markers behind them, and the labels
// of the highest bin and of the pitch estimate, each on a row of its own at
// the top of the plot so they never cover each other; the markers (a click
// places one, a right click takes the nearest away) and, in the top right
// corner, the read-outs of the markers, the peak list and the harmonics.
// Ctrl+R resets the average while the pointer is over the view.
Rectangle {
    id: root

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    color: Theme.background

    HoverHandler { id: hover }
    Shortcut {
        sequence: "Ctrl+R"
        enabled: hover.hovered && root.viewModel !== null
        onActivated: root.viewModel.resetAverage()
    }

    PlotFrame {
        id: plot
        objectName: "plot"
        anchors.fill: parent
        anchors.margins: Theme.spacing
        model: root.viewModel
        fixedFont: root.fixedFont
        // Polylines by their place in the list: a held reference beneath
        // the live spectrum's line (line style) or alone (bars).
        curveColors: root.viewModel && root.viewModel.lineStyle
            ? (root.viewModel.show_legend ? [Theme.referenceLine, Theme.signalBars] : [Theme.signalBars])
            : [Theme.referenceLine]

        PlotLabel {
            id: fmaxLabel
            objectName: "fmaxLabel"
            visible: root.viewModel ? root.viewModel.showFrequencyTracker : false
            position: root.viewModel ? root.viewModel.fmaxLogicalValue : 0
            text: root.viewModel ? root.viewModel.fmaxValue : ""
            fixedFont: root.fixedFont
            color: Theme.text
            minimumChars: 8   // "20000 Hz"
            y: Theme.spacing
        }
        PlotLabel {
            objectName: "pitchLabel"
            visible: root.viewModel ? root.viewModel.showPitchTracker : false
            position: root.viewModel ? root.viewModel.fpitchValue : 0
            text: root.viewModel ? root.viewModel.fpitchDisplayText : ""
            fixedFont: root.fixedFont
            color: Theme.accent
            minimumChars: 21  // "440 Hz (A♯4 +12 ct)", "12.0 kHz (F♯9 -12 ct)"
            y: fmaxLabel.visible ? fmaxLabel.y + fmaxLabel.height + Theme.spacing : Theme.spacing
        }

        MouseArea {
            objectName: "markerArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: {
                if (!root.viewModel)
                    return
                if (mouse.button === Qt.RightButton)
                    root.viewModel.removeMarker(mouse.x / width)
                else
                    root.viewModel.placeMarker(mouse.x / width)
            }
        }
        Repeater {
            objectName: "markers"
            model: root.viewModel ? root.viewModel.markerPositions : []
            delegate: Item {
                x: Math.round(modelData * parent.width)
                width: 1
                height: parent.height
                visible: modelData >= 0 && modelData <= 1
                Rectangle {
                    width: 1
                    height: parent.height
                    color: Theme.curveColors[index % Theme.curveColors.length]
                }
                Text {
                    x: 2
                    y: parent.height - height - Theme.spacing
                    text: "M" + (index + 1)
                    color: Theme.curveColors[index % Theme.curveColors.length]
                    font.family: root.fixedFont
                    font.pixelSize: Theme.smallFontSize
                }
            }
        }
        Rectangle {
            objectName: "toolReadout"
            readonly property var texts: root.viewModel
                ? [root.viewModel.markerText, root.viewModel.peakText, root.viewModel.harmonicText]
                      .filter(function(t) { return t.length > 0 }) : []
            visible: texts.length > 0
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: Theme.spacing
            width: toolText.implicitWidth + 2 * Theme.spacing
            height: toolText.implicitHeight + Theme.spacing
            color: Theme.readoutBackground
            radius: 2
            Text {
                id: toolText
                objectName: "toolText"
                anchors.centerIn: parent
                text: parent.texts.join("\n\n")
                color: Theme.text
                font.family: root.fixedFont
                font.pixelSize: Theme.fontSize
            }
        }
    }
}
