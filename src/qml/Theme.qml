pragma Singleton
import QtQuick 2.15
import Veltrane 1.0

// The one place for colours, type sizes and spacing: every view reads its look
// from here. Colours are named roles taken from the palette in use: dark, or
// light (Settings → Display → Appearance, or the desktop's preference).
QtObject {
    id: theme

    readonly property bool light: Appearance.light

    // Today's look.
    readonly property QtObject darkPalette: QtObject {
        readonly property color background: "#16191d"
        readonly property color plotBackground: "#0d0f12"
        readonly property color plotBorder: "#3c434c"
        readonly property color grid: "#272d34"
        readonly property color minorGrid: "#191d22"
        readonly property color tick: "#6b7480"
        readonly property color surfaceLow: Qt.lighter(background, 1.12)
        readonly property color surface: Qt.lighter(background, 1.2)
        readonly property color toolbar: Qt.lighter(background, 1.25)
        readonly property color field: Qt.lighter(background, 1.3)
        readonly property color button: Qt.lighter(background, 1.5)
        readonly property color buttonRaised: Qt.lighter(background, 1.6)
        readonly property color controlLight: Qt.lighter(background, 1.7)
        readonly property color buttonPressed: Qt.lighter(background, 1.9)
        readonly property color controlBorder: Qt.lighter(background, 2.2)
        readonly property color text: "#c8cfd6"
        readonly property color textDim: "#8b949e"
        readonly property color title: "#a9b2bc"
        readonly property color accent: "#e8b14a"
        readonly property color crosshair: "#99d7dde4"
        readonly property color readoutBackground: "#cc0d0f12"
        readonly property color warning: "#ff3b3b"
        readonly property color liveIndicator: "#f0524f"
        readonly property color icon: "transparent"
        readonly property var curveColors: ["#5cc8f0", "#f0a35c", "#9ccf78", "#d77fbf"]
        readonly property color signalBars: "#00cc00"
        readonly property color peakBars: "#ff3b3b"
        readonly property color referenceLine: "#e6edf3"
        readonly property color targetWithin: "#58c46a"
        readonly property color targetAbove: "#ff5a4a"
        readonly property color targetBelow: "#6f9bff"
        readonly property color peakOver: "#ff3b3b"
        readonly property color meterGreen: "#3fb860"
        readonly property color meterAmber: "#e0b040"
        readonly property color meterRed: "#ea4d48"
        readonly property color meterTrack: "#101317"
        readonly property color meterTrackBorder: "#2a3038"
        readonly property color meterGridLine: "#1f252c"
        readonly property color meterPanel: "#13161a"
    }

    // Designed for daylight and paper, not the dark one inverted: darker,
    // more saturated curves and text so that each reads on white.
    readonly property QtObject lightPalette: QtObject {
        readonly property color background: "#f4f5f7"
        readonly property color plotBackground: "#ffffff"
        readonly property color plotBorder: "#9aa3ad"
        readonly property color grid: "#d3d8de"
        readonly property color minorGrid: "#eceff2"
        readonly property color tick: "#6b7480"
        readonly property color surfaceLow: "#eceef1"
        readonly property color surface: "#e4e7eb"
        readonly property color toolbar: "#e1e4e8"
        readonly property color field: "#ffffff"
        readonly property color button: "#dde1e6"
        readonly property color buttonRaised: "#e8ebee"
        readonly property color controlLight: "#f7f8fa"
        readonly property color buttonPressed: "#c9ced5"
        readonly property color controlBorder: "#a8b0b9"
        readonly property color text: "#1f2328"
        readonly property color textDim: "#545d68"
        readonly property color title: "#373e47"
        readonly property color accent: "#8a5200"
        readonly property color crosshair: "#aa303840"
        readonly property color readoutBackground: "#e6ffffff"
        readonly property color warning: "#c0201d"
        readonly property color liveIndicator: "#d93a36"
        readonly property color icon: "#373e47"
        readonly property var curveColors: ["#0b6fb0", "#c25400", "#3a7d22", "#a23b87"]
        readonly property color signalBars: "#2e9e3e"
        readonly property color peakBars: "#d32f2f"
        readonly property color referenceLine: "#24292f"
        readonly property color targetWithin: "#1b7332"
        readonly property color targetAbove: "#c0201d"
        readonly property color targetBelow: "#2450c0"
        readonly property color peakOver: "#c0201d"
        readonly property color meterGreen: "#2e9e4f"
        readonly property color meterAmber: "#d29a16"
        readonly property color meterRed: "#c7302b"
        readonly property color meterTrack: "#e3e6ea"
        readonly property color meterTrackBorder: "#b4bbc4"
        readonly property color meterGridLine: "#cfd4da"
        readonly property color meterPanel: "#eef0f3"
    }

    readonly property QtObject palette: light ? lightPalette : darkPalette

    // Surfaces
    readonly property color background: palette.background
    readonly property color plotBackground: palette.plotBackground
    readonly property color plotBorder: palette.plotBorder
    readonly property color grid: palette.grid
    readonly property color minorGrid: palette.minorGrid
    readonly property color tick: palette.tick
    // Panels and controls, from the quietest to the most raised: the
    // playback panels, control bars, the toolbar, input fields, buttons
    // (and a raised one), the light edge of a control, a pressed button,
    // a control's border.
    readonly property color surfaceLow: palette.surfaceLow
    readonly property color surface: palette.surface
    readonly property color toolbar: palette.toolbar
    readonly property color field: palette.field
    readonly property color button: palette.button
    readonly property color buttonRaised: palette.buttonRaised
    readonly property color controlLight: palette.controlLight
    readonly property color buttonPressed: palette.buttonPressed
    readonly property color controlBorder: palette.controlBorder

    // Text
    readonly property color text: palette.text
    readonly property color textDim: palette.textDim
    readonly property color title: palette.title

    // Interaction
    readonly property color accent: palette.accent
    readonly property color crosshair: palette.crosshair
    readonly property color readoutBackground: palette.readoutBackground
    // A warning held until the user clears it (an input overload).
    readonly property color warning: palette.warning
    // The toolbar's sign that the input is live.
    readonly property color liveIndicator: palette.liveIndicator
    // Tint of the monochrome icons, drawn light for the dark palette
    // (transparent: as drawn).
    readonly property color icon: palette.icon

    // Curves: first channel, second channel, then further curves.
    readonly property var curveColors: palette.curveColors
    readonly property color channel1: curveColors[0]
    readonly property color channel2: curveColors[1]
    // Legend swatches of the two bar kinds (the bars colour themselves).
    readonly property color signalBars: palette.signalBars
    readonly property color peakBars: palette.peakBars
    // A held reference trace over bars.
    readonly property color referenceLine: palette.referenceLine
    // Loudness against its target: within the tolerance, above, below; a
    // true peak over its limit.
    readonly property color targetWithin: palette.targetWithin
    readonly property color targetAbove: palette.targetAbove
    readonly property color targetBelow: palette.targetBelow
    readonly property color peakOver: palette.peakOver

    // Level meters: green below -12 dB FS, amber up to -3 dB FS, red above;
    // the empty track, its border and scale lines, and the meters' panel.
    readonly property color meterGreen: palette.meterGreen
    readonly property color meterAmber: palette.meterAmber
    readonly property color meterRed: palette.meterRed
    readonly property color meterTrack: palette.meterTrack
    readonly property color meterTrackBorder: palette.meterTrackBorder
    readonly property color meterGridLine: palette.meterGridLine
    readonly property color meterPanel: palette.meterPanel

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

    // Geometry (in the logical pixels of a scaled screen: Qt multiplies them
    // by the screen's scale factor, as it does the type sizes).
    readonly property int spacing: 4
    readonly property int majorTickLength: 5
    readonly property int minorTickLength: 3
    readonly property int lineWidth: 1
    readonly property int colorAxisWidth: 64
}
