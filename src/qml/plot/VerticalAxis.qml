import QtQuick 2.15
import ".."

// Ticks, labels and title of a vertical axis. Sits directly left of the plot
// area and has its height; a tick at fraction f is drawn at (1 - f) * height
// because screen y grows downwards.
Item {
    id: root

    property QtObject axis: null
    property string fixedFont: "monospace"
    property real charWidth: 7
    // Labels are right-aligned in boxes at least this many characters wide,
    // so the plot does not move when the labels change.
    property int minLabelChars: 4

    readonly property var majorTicks: axis && axis.scale_division ? axis.scale_division.logicalMajorTicks : []
    readonly property var minorTicks: axis && axis.scale_division ? axis.scale_division.logicalMinorTicks : []
    readonly property int labelChars: {
        var n = minLabelChars
        for (var i = 0; i < majorTicks.length; ++i)
            n = Math.max(n, majorTicks[i].value.length)
        return n
    }
    readonly property real labelWidth: labelChars * charWidth
    readonly property real labelHeight: labelMetrics.height
    readonly property int stride: {
        var needed = majorTicks.length * labelHeight * 1.25
        return Math.max(1, Math.ceil(needed / Math.max(1, height)))
    }
    // The width this axis needs: title, labels and ticks.
    readonly property real preferredWidth: Theme.spacing + titleMetrics.height + Theme.spacing
                                           + labelWidth + Theme.spacing + Theme.majorTickLength

    // When labels thin out, the one nearest zero (or the first) stays.
    readonly property int strideAnchor: {
        var best = 0
        for (var i = 1; i < majorTicks.length; ++i)
            if (Math.abs(Number(majorTicks[i].value)) < Math.abs(Number(majorTicks[best].value)))
                best = i
        return best % stride
    }

    function position(f) { return Math.min(height - 1, Math.max(0, Math.floor((1 - f) * height))) }

    FontMetrics { id: labelMetrics; font.family: root.fixedFont; font.pixelSize: Theme.fontSize }
    FontMetrics { id: titleMetrics; font.pixelSize: Theme.titleFontSize }

    Repeater {
        model: root.minorTicks
        Rectangle {
            x: root.width - Theme.minorTickLength
            y: root.position(modelData ? modelData.logicalValue : 0)
            width: Theme.minorTickLength
            height: Theme.lineWidth
            color: Theme.tick
        }
    }
    Repeater {
        model: root.majorTicks
        Rectangle {
            x: root.width - Theme.majorTickLength
            y: root.position(modelData ? modelData.logicalValue : 0)
            width: Theme.majorTickLength
            height: Theme.lineWidth
            color: Theme.tick
        }
    }
    Repeater {
        model: root.majorTicks
        Text {
            objectName: "vLabel"
            visible: (index - root.strideAnchor) % root.stride === 0
            x: root.width - Theme.majorTickLength - Theme.spacing - width
            y: Math.round((1 - (modelData ? modelData.logicalValue : 0)) * root.height - height / 2)
            width: root.labelWidth
            horizontalAlignment: Text.AlignRight
            text: modelData ? modelData.value : ""
            color: Theme.text
            font.family: root.fixedFont
            font.pixelSize: Theme.fontSize
        }
    }
    Text {
        objectName: "vTitle"
        width: Math.min(implicitWidth, root.height)
        elide: Text.ElideRight
        rotation: -90
        x: Theme.spacing + titleMetrics.height / 2 - width / 2
        y: root.height / 2 - height / 2
        text: root.axis ? root.axis.name : ""
        color: Theme.title
        font.pixelSize: Theme.titleFontSize
    }
}
