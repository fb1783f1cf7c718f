import QtQuick 2.15
import ".."

// A value label over a plot area (a child of PlotFrame, whose children share
// the plot area's coordinates): the text in the fixed-pitch font, centred on
// `position` (a fraction of the width) and held inside the plot near its
// edges, with a short mark at the exact position while that lies inside.
// The box only widens, so a number that changes width never makes it jump;
// `minimumChars` reserves room for the widest expected text from the start.
//
//     PlotLabel { position: model.fmaxLogicalValue; text: model.fmaxValue; y: Theme.spacing }
Item {
    id: root

    property real position: 0
    property string text: ""
    property string fixedFont: "monospace"
    property color color: Theme.text
    property int minimumChars: 0
    property bool showMark: true

    readonly property real areaWidth: parent ? parent.width : 0
    readonly property real anchorX: position * areaWidth
    readonly property bool markInside: position >= 0 && position <= 1

    width: box.width
    height: box.height + (showMark ? Theme.majorTickLength : 0)
    x: Math.max(0, Math.min(Math.round(anchorX - width / 2), Math.floor(areaWidth - width)))

    FontMetrics {
        id: metrics
        font.family: root.fixedFont
        font.pixelSize: Theme.fontSize
    }

    Rectangle {
        id: box
        property real widest: 0
        width: Math.ceil(Math.max(widest, label.implicitWidth, root.minimumChars * metrics.advanceWidth("0")))
               + 2 * Theme.spacing
        height: Math.ceil(metrics.height) + Theme.spacing
        color: Theme.readoutBackground
        radius: 2

        Text {
            id: label
            objectName: "text"
            anchors.centerIn: parent
            text: root.text
            color: root.color
            font.family: root.fixedFont
            font.pixelSize: Theme.fontSize
            onImplicitWidthChanged: box.widest = Math.max(box.widest, implicitWidth)
        }
    }

    Rectangle {
        visible: root.showMark && root.markInside
        x: Math.min(Math.max(0, Math.round(root.anchorX - root.x)), root.width - 1)
        y: box.height
        width: 1
        height: Theme.majorTickLength
        color: root.color
    }
}
