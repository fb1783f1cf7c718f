import QtQuick 2.15
import Veltrane 1.0
import "plot"

// Bars of a HistPlot_Data model on its frequency axis, the held peaks behind
// them and each bar's nominal frequency while there are few enough bars.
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
        // The only polyline is a held reference.
        curveColors: [Theme.referenceLine]

        BarLabels {
            objectName: "barLabels"
            anchors.fill: parent
            model: root.viewModel
            fixedFont: root.fixedFont
        }
    }
}
