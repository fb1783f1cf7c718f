import QtQuick 2.15
import Veltrane 1.0
import "plot"

// The FFT spectrum: bars with their peak markers behind them, and the labels
// of the highest bin and of the pitch estimate, each on a row of its own at
// the top of the plot so they never cover each other. Ctrl+R resets the
// average while the pointer is over the view.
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
        // The only polyline is a held reference.
        curveColors: [Theme.referenceLine]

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
    }
}
