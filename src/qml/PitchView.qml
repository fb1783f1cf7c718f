import QtQuick 2.15
import Veltrane 1.0
import "plot"

// The pitch over the chosen span on an octave axis, with the latest pitch,
// its unit and its note in a large read-out: beside the plot in a wide dock,
// above it in a tall or narrow one.
Rectangle {
    id: root

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    readonly property bool beside: width >= 1.4 * height && width >= 420
    readonly property real pad: Theme.spacing * 2

    color: Theme.background

    LargeReadout {
        id: readout
        objectName: "pitchReadout"
        fixedFont: root.fixedFont
        caption: "Pitch"
        // "--", "439", "1.50": never more than four characters.
        valueChars: 4
        value: root.viewModel ? root.viewModel.pitch : "--"
        unit: root.viewModel ? root.viewModel.pitch_unit : "Hz"
        // "A♯4 +12" and "ct": at half size within the four cells above.
        secondary: root.viewModel ? root.viewModel.tuning : "--"
        secondaryUnit: root.viewModel ? root.viewModel.tuning_unit : ""
        availableWidth: root.beside ? Math.min(260, root.width * 0.3) : root.width - 2 * root.pad
        availableHeight: root.beside ? root.height - 2 * root.pad : Math.min(140, root.height * 0.3)
        x: root.beside ? root.width - width - root.pad : root.pad
        y: root.pad
    }

    PlotFrame {
        id: plot
        objectName: "plot"
        x: Theme.spacing
        y: root.beside ? Theme.spacing : readout.y + readout.height + Theme.spacing
        width: (root.beside ? readout.x - root.pad : root.width - Theme.spacing) - x
        height: root.height - Theme.spacing - y
        model: root.viewModel
        fixedFont: root.fixedFont
    }
}
