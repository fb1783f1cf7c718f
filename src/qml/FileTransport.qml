import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// The transport of an open audio file: its name, play/pause, the position
// (slider and read-out), loop, play through the output device, analysis at
// full speed, the channels that feed the views, and close.
Rectangle {
    id: root

    property var viewModel
    property string fixedFont: "monospace"

    readonly property bool playing: viewModel ? viewModel.playing : false
    readonly property real duration: viewModel ? viewModel.duration : 0
    readonly property real position: viewModel ? viewModel.position : 0
    readonly property bool fullSpeed: viewModel ? viewModel.full_speed : false

    implicitHeight: column.implicitHeight + 8
    color: Theme.surfaceLow

    // "1:02:03.4" or "2:03.4": the same width for every value of one file.
    function formatTime(t) {
        t = Math.max(0, t)
        var h = Math.floor(t / 3600), m = Math.floor(t / 60) % 60, s = (t % 60).toFixed(1)
        if (s.length < 4)
            s = "0" + s
        var mm = h > 0 && m < 10 ? "0" + m : "" + m
        return (h > 0 ? h + ":" : "") + mm + ":" + s
    }

    TextMetrics {
        id: timeMetrics
        font.family: root.fixedFont
        font.pixelSize: Theme.titleFontSize
        text: root.formatTime(root.duration).replace(/[0-9]/g, "0")
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 6
        anchors.rightMargin: 10
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            spacing: 2

            ToolbarButton {
                objectName: "file_play_button"
                text: root.playing ? qsTr("Pause") : qsTr("Play")
                icon.source: root.playing ? "qrc:/images-src/play-stop.svg" : "qrc:/images-src/play.svg"
                Layout.preferredWidth: 84
                toolTipText: root.playing ? qsTr("Pause the file") : qsTr("Play the file from its position")
                onClicked: root.viewModel.toggle_play()
            }

            Text {
                objectName: "file_name_text"
                Layout.maximumWidth: 260
                Layout.leftMargin: 4
                elide: Text.ElideMiddle
                text: root.viewModel ? root.viewModel.file_name : ""
                color: Theme.title
                font.pixelSize: Theme.titleFontSize
                ToolTip.visible: nameArea.containsMouse
                ToolTip.text: root.viewModel ? root.viewModel.file_info : ""
                MouseArea { id: nameArea; anchors.fill: parent; hoverEnabled: true }
            }

            Text {
                objectName: "file_position_text"
                Layout.preferredWidth: Math.ceil(timeMetrics.advanceWidth) + 8
                Layout.leftMargin: 6
                horizontalAlignment: Text.AlignRight
                text: root.formatTime(root.position)
                color: root.playing ? Theme.accent : Theme.text
                font.family: root.fixedFont
                font.pixelSize: Theme.titleFontSize
            }

            Slider {
                id: slider
                objectName: "file_position_slider"
                Layout.fillWidth: true
                Layout.minimumWidth: 80
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                from: 0
                to: Math.max(root.duration, 0.001)
                value: pressed ? value : root.position
                live: false
                enabled: !root.fullSpeed
                palette.highlight: Theme.accent
                palette.button: Theme.buttonPressed
                palette.dark: Theme.plotBorder
                palette.mid: Theme.grid
                palette.window: Theme.background
                onMoved: root.viewModel.seek(value)
            }

            Text {
                objectName: "file_duration_text"
                Layout.preferredWidth: Math.ceil(timeMetrics.advanceWidth) + 8
                text: root.formatTime(root.duration)
                color: Theme.textDim
                font.family: root.fixedFont
                font.pixelSize: Theme.titleFontSize
            }

            ToolbarButton {
                objectName: "file_close_button"
                text: qsTr("Close")
                icon.source: "qrc:/images-src/dock-close.svg"
                toolTipText: qsTr("Close the file and return to the live input")
                onClicked: root.viewModel.close_file()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            readonly property var channelRepeaterModel: root.viewModel ? root.viewModel.channel_names : []

            CheckBox {
                objectName: "file_loop_check"
                text: qsTr("Loop")
                checked: root.viewModel ? root.viewModel.loop : false
                onToggled: root.viewModel.loop = checked
                palette.windowText: Theme.text
                font.pixelSize: Theme.fontSize
            }
            CheckBox {
                objectName: "file_play_through_check"
                text: qsTr("Play through the output device")
                checked: root.viewModel ? root.viewModel.play_through : true
                enabled: !root.fullSpeed
                onToggled: root.viewModel.play_through = checked
                palette.windowText: Theme.text
                font.pixelSize: Theme.fontSize
            }
            CheckBox {
                objectName: "file_full_speed_check"
                text: qsTr("Analyse at full speed")
                checked: root.fullSpeed
                onToggled: root.viewModel.full_speed = checked
                palette.windowText: Theme.text
                font.pixelSize: Theme.fontSize
            }
            ProgressBar {
                objectName: "file_progress"
                visible: root.fullSpeed
                Layout.preferredWidth: 120
                from: 0
                to: Math.max(root.duration, 0.001)
                value: root.position
                palette.highlight: Theme.accent
            }

            // More than two channels: which feed the views.
            Text {
                visible: parent.channelRepeaterModel.length > 2
                text: qsTr("Channels")
                color: Theme.textDim
                font.pixelSize: Theme.fontSize
            }
        
            ComboBox {
                objectName: "file_first_channel"
                visible: parent.channelRepeaterModel.length > 2
                model: parent.channelRepeaterModel
                currentIndex: root.viewModel ? root.viewModel.first_channel : 0
                onActivated: root.viewModel.first_channel = index
                font.pixelSize: Theme.fontSize
            }
            ComboBox {
                objectName: "file_second_channel"
                visible: parent.channelRepeaterModel.length > 2 && root.viewModel && root.viewModel.duo
                model: parent.channelRepeaterModel
                currentIndex: root.viewModel ? root.viewModel.second_channel : 0
                onActivated: root.viewModel.second_channel = index
                font.pixelSize: Theme.fontSize
            }

            Text {
                objectName: "file_message_text"
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: root.viewModel ? root.viewModel.message : ""
                color: Theme.textDim
                font.pixelSize: Theme.fontSize
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.plotBorder
    }
}
