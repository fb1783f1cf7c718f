pragma Singleton
import QtQuick 2.15

// The one place for colours, type sizes and spacing: every view reads its look
// from here.
QtObject {
    // Surfaces
    readonly property color background: "#16191d"
    readonly property color plotBackground: "#0d0f12"
    readonly property color plotBorder: "#3c434c"
    readonly property color grid: "#272d34"
    readonly property color minorGrid: "#191d22"
    readonly property color tick: "#6b7480"

    // Text
    readonly property color text: "#c8cfd6"
    readonly property color textDim: "#8b949e"
    readonly property color title: "#a9b2bc"

    // Interaction
    readonly property color accent: "#e8b14a"
    readonly property color crosshair: "#99d7dde4"
    readonly property color readoutBackground: "#cc0d0f12"
    // A warning held until the user clears it (an input overload).
    readonly property color warning: "#ff3b3b"

    // Curves: first channel, second channel, then further curves.
    readonly property var curveColors: ["#5cc8f0", "#f0a35c", "#9ccf78", "#d77fbf"]
    readonly property color channel1: curveColors[0]
    readonly property color channel2: curveColors[1]
    // Legend swatches of the two bar kinds (the bars colour themselves).
    readonly property color signalBars: "#00cc00"
    readonly property color peakBars: "#ff3b3b"
    // A held reference trace over bars.
    readonly property color referenceLine: "#e6edf3"
    // Loudness against its target: within the tolerance, above, below; a
    // true peak over its limit.
    readonly property color targetWithin: "#58c46a"
    readonly property color targetAbove: "#ff5a4a"
    readonly property color targetBelow: "#6f9bff"
    readonly property color peakOver: "#ff3b3b"

    // Type (pixel sizes). Numbers use the system fixed-pitch font handed to
    // every view as `fixedFont`; titles use the UI font.
    readonly property int fontSize: 11
    readonly property int titleFontSize: 12
    readonly property int smallFontSize: 10
    // Large read-outs (LargeReadout) start at this size and shrink to fit a
    // small tile, down to the minimum.
    readonly property int readoutFontSize: 48
    readonly property int readoutMinFontSize: 14
    // Below this, text is left out rather than squeezed.
    readonly property int minFontSize: 7

    // Geometry
    readonly property int spacing: 4
    readonly property int majorTickLength: 5
    readonly property int minorTickLength: 3
    readonly property int lineWidth: 1
    readonly property int colorAxisWidth: 64
}
