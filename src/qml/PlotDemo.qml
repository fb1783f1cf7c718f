import QtQuick 2.15
import Veltrane 1.0
import "plot"

// Shows the plot framework with two models: a waveform on linear axes and a
// bar spectrum on a logarithmic frequency axis.
Rectangle {
    id: root

    property QtObject viewModel: null
    property QtObject spectrumModel: null
    property string fixedFont: "monospace"

    color: Theme.background

    Column {
        anchors.fill: parent
        anchors.margins: Theme.spacing
        spacing: Theme.spacing * 2

        PlotFrame {
            objectName: "timePlot"
            width: parent.width
            height: (parent.height - parent.spacing) / 2
            model: root.viewModel
            fixedFont: root.fixedFont
        }
        PlotFrame {
            objectName: "spectrumPlot"
            width: parent.width
            height: (parent.height - parent.spacing) / 2
            model: root.spectrumModel
            fixedFont: root.fixedFont
        }
    }
}
