import QtQuick 2.15
import Veltrane 1.0
import ".."

// The colour scale beside an image plot: the colour table as a bar, the
// colour axis' ticks and labels at its right, and its title along the edge.
// Sized by its parent (the PlotFrame's colour-axis slot).
Item {
    id: root

    property QtObject axis: null
    property string fixedFont: "monospace"

    readonly property var majorTicks: axis && axis.scale_division ? axis.scale_division.logicalMajorTicks : []
    readonly property var minorTicks: axis && axis.scale_division ? axis.scale_division.logicalMinorTicks : []
    readonly property real barWidth: 12
    readonly property real labelHeight: labelMetrics.height
    // Every label that fits; labels thin out on a short bar.
    readonly property int stride: Math.max(1, Math.ceil(majorTicks.length * labelHeight * 1.25 / Math.max(1, height)))

    function position(f) { return Math.min(height - 1, Math.max(0, Math.floor((1 - f) * height))) }

    FontMetrics { id: labelMetrics; font.family: root.fixedFont; font.pixelSize: Theme.fontSize }
    FontMetrics { id: titleMetrics; font.pixelSize: Theme.titleFontSize }

    ColorBar {
        objectName: "colorBar"
        x: 0
        width: root.barWidth
        height: root.height
    }
    Rectangle {
        x: -1
        y: -1
        width: root.barWidth + 2
        height: root.height + 2
        color: "transparent"
        border.color: Theme.plotBorder
        border.width: 1
    }
    Repeater {
        model: root.minorTicks
        Rectangle {
            x: root.barWidth + 1
            y: root.position(modelData.logicalValue)
            width: Theme.minorTickLength
            height: Theme.lineWidth
            color: Theme.tick
        }
    }
    Repeater {
        model: root.majorTicks
        Rectangle {
            x: root.barWidth + 1
            y: root.position(modelData.logicalValue)
            width: Theme.majorTickLength
            height: Theme.lineWidth
            color: Theme.tick
        }
    }
    Repeater {
        model: root.majorTicks
        Text {
            objectName: "colorLabel"
            visible: index % root.stride === 0
            x: root.barWidth + 1 + Theme.majorTickLength + Theme.spacing / 2
            y: Math.max(-height / 2, Math.min(root.height - height / 2,
                        Math.round((1 - modelData.logicalValue) * root.height - height / 2)))
            text: modelData.value
            color: Theme.text
            font.family: root.fixedFont
            font.pixelSize: Theme.fontSize
        }
    }
    Text {
        objectName: "colorTitle"
        width: Math.min(implicitWidth, root.height)
        elide: Text.ElideRight
        rotation: 90
        x: root.width - titleMetrics.height / 2 - width / 2
        y: root.height / 2 - height / 2
        text: root.axis ? root.axis.name : ""
        color: Theme.title
        font.pixelSize: Theme.titleFontSize
    }
}
