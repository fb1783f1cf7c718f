import QtQuick 2.15
import Veltrane 1.0
import "plot"

// Curves of a plot model over linear axes: the waveform scope, and any other
// view whose model holds Curve items (the long-time levels use it too).
Rectangle {
    id: root

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    color: Theme.background

    PlotFrame {
        id: plot
        objectName: "plot"
        anchors.fill: parent
        anchors.margins: Theme.spacing
        model: root.viewModel
        fixedFont: root.fixedFont
    }
}
