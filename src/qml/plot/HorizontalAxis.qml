import QtQuick 2.15
import ".."

// Ticks, labels and title of a horizontal axis. Sits directly below the plot
// area and has its width; a tick at fraction f is drawn at f * width.
Item {
    id: root

    property QtObject axis: null
    property string fixedFont: "monospace"
    // Width of one character of the fixed-pitch font, for label boxes.
    property real charWidth: 7

    readonly property var majorTicks: axis && axis.scale_division ? axis.scale_division.logicalMajorTicks : []
    readonly property var minorTicks: axis && axis.scale_division ? axis.scale_division.logicalMinorTicks : []
    readonly property int labelChars: {
        var n = 1
        for (var i = 0; i < majorTicks.length; ++i)
            n = Math.max(n, majorTicks[i].value.length)
        return n
    }
    // Labels thin out rather than overlap on a narrow plot.
    readonly property int stride: {
        var needed = majorTicks.length * (labelChars + 2) * charWidth
        return Math.max(1, Math.ceil(needed / Math.max(1, width)))
    }
    readonly property real labelHeight: labelMetrics.height

    // When labels thin out, the one nearest zero (or the first) stays.
    readonly property int strideAnchor: {
        var best = 0
        for (var i = 1; i < majorTicks.length; ++i)
            if (Math.abs(Number(majorTicks[i].value)) < Math.abs(Number(majorTicks[best].value)))
                best = i
        return best % stride
    }

    function position(f) { return Math.min(width - 1, Math.max(0, Math.floor(f * width))) }

    FontMetrics { id: labelMetrics; font.family: root.fixedFont; font.pixelSize: Theme.fontSize }

    Repeater {
        model: root.minorTicks
        Rectangle {
            x: root.position(modelData ? modelData.logicalValue : 0)
            width: Theme.lineWidth
            height: Theme.minorTickLength
            color: Theme.tick
        }
    }
    Repeater {
        model: root.majorTicks
        Rectangle {
            x: root.position(modelData ? modelData.logicalValue : 0)
            width: Theme.lineWidth
            height: Theme.majorTickLength
            color: Theme.tick
        }
    }
    Repeater {
        model: root.majorTicks
        Text {
            objectName: "hLabel"
            visible: (index - root.strideAnchor) % root.stride === 0
            x: Math.round((modelData ? modelData.logicalValue : 0) * root.width - width / 2)
            y: Theme.majorTickLength + Theme.spacing / 2
            text: modelData ? modelData.value : ""
            color: Theme.text
            font.family: root.fixedFont
            font.pixelSize: Theme.fontSize
        }
    }
    Text {
        objectName: "hTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        text: root.axis ? root.axis.name : ""
        color: Theme.title
        font.pixelSize: Theme.titleFontSize
        elide: Text.ElideRight
        width: Math.min(implicitWidth, root.width)
        horizontalAlignment: Text.AlignHCenter
    }
}
