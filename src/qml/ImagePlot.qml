import QtQuick 2.15
import Veltrane 1.0
import "plot"

// A scrolling image of a SpectrogramImageData: frequency upwards on the
// model's scale, time to the right, the colour scale beside it, and the
// frequency, time and level under the pointer.
Rectangle {
    id: root

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    readonly property QtObject imageData: {
        var items = viewModel ? viewModel.plot_items : []
        for (var i = 0; i < items.length; ++i)
            if (items[i] instanceof SpectrogramImageData)
                return items[i]
        return null
    }

    color: Theme.background

    PlotFrame {
        id: plot
        objectName: "plot"
        anchors.fill: parent
        anchors.margins: Theme.spacing
        model: root.viewModel
        fixedFont: root.fixedFont
        colorAxisDelegate: Component {
            ColorAxis {
                axis: parent ? parent.axis : null
                fixedFont: parent ? parent.fixedFont : "monospace"
            }
        }
        showExtraReadout: true
        extraReadout: {
            if (!crosshair.active || !root.viewModel)
                return ""
            image.paintTime  // the image moves under a still pointer
            var f = image.levelAt(crosshair.mouseX / image.width, crosshair.mouseY / image.height)
            if (isNaN(f))
                return ""
            // While a dock is taken down its models go one by one.
            var axis = root.viewModel.color_axis
            if (!axis || !axis.coordinate_transform)
                return ""
            return axis.formatTracker(axis.coordinate_transform.toPlot(f))
        }

        SpectrogramItem {
            id: image
            objectName: "spectrogram"
            anchors.fill: parent
            curve: root.imageData
        }
    }
}
