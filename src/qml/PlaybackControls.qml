import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// Playback of the recent input: the capture switch, the play switch and the
// play position in the recorded history, from its oldest frame (left) to the
// newest (right, 0 s). Times are seconds before the newest frame.
Rectangle {
    id: root

    property var viewModel
    property string fixedFont: "monospace"

    readonly property bool recording: viewModel ? viewModel.recording : false
    readonly property bool playing: viewModel ? viewModel.playing : false
    readonly property real startTime: viewModel ? viewModel.recording_start_time : -0.1
    // While stopped, 0 means "from the oldest frame": shown at the left end.
    readonly property real shownPosition: !viewModel ? 0
                                        : (!playing && viewModel.position === 0) ? startTime
                                        : viewModel.position

    implicitHeight: 38
    color: Theme.surfaceLow

    // "−7.0 s": one decimal, a real minus sign, the same width for every value.
    function formatTime(t) {
        var s = Math.abs(t).toFixed(1)
        return (s === "0.0" ? "" : "\u2212") + s + " s"
    }

    TextMetrics {
        id: timeMetrics
        font.family: root.fixedFont
        font.pixelSize: Theme.titleFontSize
        text: "\u2212000.0 s"
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 10
        spacing: 2

        ToolbarButton {
            objectName: "playback_record_button"
            text: root.recording ? qsTr("Recording") : qsTr("Paused")
            icon.source: root.recording ? "qrc:/images-src/stop.svg" : "qrc:/images-src/start.svg"
            Layout.preferredWidth: 118
            toolTipText: root.recording ? qsTr("Pause the capture to replay what it recorded")
                                        : qsTr("Resume the capture")
            onClicked: root.viewModel.recording = !root.recording
        }

        ToolbarButton {
            objectName: "playback_play_button"
            text: root.playing ? qsTr("Stop") : qsTr("Play")
            icon.source: root.playing ? "qrc:/images-src/play-stop.svg" : "qrc:/images-src/play.svg"
            Layout.preferredWidth: 84
            toolTipText: root.playing ? qsTr("Stop the playback")
                                      : qsTr("Play the recorded input from the marked position")
            onClicked: root.viewModel.playing = !root.playing
        }

        Text {
            objectName: "playback_position_text"
            Layout.preferredWidth: Math.ceil(timeMetrics.advanceWidth) + 8
            Layout.leftMargin: 6
            horizontalAlignment: Text.AlignRight
            text: root.formatTime(root.shownPosition)
            color: root.playing ? Theme.accent : Theme.text
            font.family: root.fixedFont
            font.pixelSize: Theme.titleFontSize
        }

        Slider {
            id: slider
            objectName: "playback_position_slider"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            from: root.startTime
            to: 0
            value: root.shownPosition
            live: true
            palette.highlight: Theme.accent
            palette.button: Theme.buttonPressed
            palette.dark: Theme.plotBorder
            palette.mid: Theme.grid
            palette.window: Theme.background
            // The right end plays the last tenth of a second, not the whole
            // history (an exact 0 means "from the oldest frame").
            onMoved: root.viewModel.position = Math.min(value, -0.1)
        }

        Text {
            objectName: "playback_length_text"
            Layout.preferredWidth: Math.ceil(timeMetrics.advanceWidth) + 8
            horizontalAlignment: Text.AlignLeft
            text: root.formatTime(root.startTime)
            color: Theme.textDim
            font.family: root.fixedFont
            font.pixelSize: Theme.titleFontSize
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.plotBorder
    }
}
