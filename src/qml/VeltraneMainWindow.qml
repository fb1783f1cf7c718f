import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// The main view: toolbar, level meters, playback controls and the tiled docks.
Rectangle {
    id: root

    property var main_window_view_model
    property string fixedFont: "monospace"

    readonly property var toolbar: main_window_view_model ? main_window_view_model.toolbar_view_model : null
    readonly property bool inputLost: main_window_view_model && main_window_view_model.level_view_model
                                      ? main_window_view_model.level_view_model.input_lost : false

    color: Theme.background

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Toolbar
        Rectangle {
            objectName: "main_toolbar"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            color: Theme.toolbar

            RowLayout {
                id: toolbarRow
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                spacing: 2

                // Fixed, so the label change must not shift the other buttons.
                readonly property int recordWidth: 118
                // Too narrow for every label: all buttons show only their icons.
                readonly property bool compact: width < recordWidth + newDockButton.fullWidth + fileButton.fullWidth
                                                        + settingsButton.fullWidth + aboutButton.fullWidth
                                                        + 4 * spacing + 8

                ToolbarButton {
                    id: recordButton
                    objectName: "recording_button"
                    readonly property bool recording: root.toolbar ? root.toolbar.recording : false
                    compact: toolbarRow.compact
                    text: recording ? qsTr("Recording") : qsTr("Paused")
                    icon.source: recording ? "qrc:/images-src/stop.svg" : "qrc:/images-src/start.svg"
                    checkable: false
                    Layout.preferredWidth: compact ? implicitWidth : toolbarRow.recordWidth
                    toolTipText: recording ? qsTr("Pause the capture and every view")
                                            : qsTr("Resume the capture")
                    onClicked: root.toolbar.recording_toggle()

                    Rectangle {
                        // A quiet live indicator beside the label, or on the icon's corner.
                        width: 6; height: 6; radius: 3
                        x: recordButton.compact ? parent.width - width - 3 : parent.width - width - 6
                        y: recordButton.compact ? 5 : (parent.height - height) / 2
                        // Not lit while the input delivers nothing.
                        readonly property bool live: recordButton.recording && !root.inputLost
                        color: live ? Theme.liveIndicator : Theme.textDim
                        opacity: live ? 1.0 : 0.5
                    }
                }

                ToolbarButton {
                    id: newDockButton
                    objectName: "new_dock_button"
                    compact: toolbarRow.compact
                    text: qsTr("New dock")
                    icon.source: "qrc:/images-src/new-dock.svg"
                    toolTipText: qsTr("Add an analysis view")
                    onClicked: root.toolbar.new_dock()
                }

                ToolbarButton {
                    id: fileButton
                    objectName: "file_button"
                    readonly property var transport: main_window_view_model
                                                     ? main_window_view_model.file_transport_view_model : null
                    compact: toolbarRow.compact
                    text: qsTr("File")
                    icon.source: "qrc:/images-src/dock-export.svg"
                    toolTipText: qsTr("Open an audio file, save the history, record to a file")
                    onClicked: fileMenu.open()

                    Menu {
                        id: fileMenu
                        objectName: "file_menu"
                        y: fileButton.height
                        MenuItem {
                            objectName: "file_open_item"
                            text: qsTr("Open… (Ctrl+O)")
                            onTriggered: fileButton.transport.open_file()
                        }
                        MenuItem {
                            objectName: "file_save_history_item"
                            text: qsTr("Save history as… (Ctrl+Shift+H)")
                            onTriggered: fileButton.transport.save_history()
                        }
                        MenuItem {
                            objectName: "file_record_item"
                            text: fileButton.transport && fileButton.transport.recording_to_file
                                  ? qsTr("Stop recording to file") : qsTr("Record to file…")
                            onTriggered: fileButton.transport.record_to_file()
                        }
                        MenuItem {
                            objectName: "file_close_item"
                            text: qsTr("Close file")
                            enabled: fileButton.transport ? fileButton.transport.active : false
                            onTriggered: fileButton.transport.close_file()
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true

                    Text {
                        objectName: "record_status_label"
                        anchors.verticalCenter: parent.verticalCenter
                        x: 6
                        visible: fileButton.transport ? fileButton.transport.recording_to_file : false
                        text: fileButton.transport ? fileButton.transport.record_status : ""
                        color: "#f0524f"
                        font.bold: true
                    }
                }

                ToolbarButton {
                    id: settingsButton
                    objectName: "settings_button"
                    compact: toolbarRow.compact
                    text: qsTr("Settings")
                    icon.source: "qrc:/images-src/tools.svg"
                    toolTipText: qsTr("Audio input and playback settings")
                    onClicked: root.toolbar.settings()
                }

                ToolbarButton {
                    id: aboutButton
                    objectName: "about_button"
                    compact: toolbarRow.compact
                    text: qsTr("About")
                    icon.source: "qrc:/images-src/about.svg"
                    onClicked: root.toolbar.about()
                }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.plotBorder
            }
        }

        // Level meters of the input channels.
        Item {
            id: levelArea
            objectName: "level_meters_container"
            Layout.fillWidth: true
            Layout.preferredHeight: meters.implicitHeight

            LevelMeters {
                id: meters
                objectName: "level_meters"
                anchors.left: parent.left
                anchors.right: parent.right
                viewModel: main_window_view_model ? main_window_view_model.level_view_model : null
                fixedFont: root.fixedFont
            }
        }

        // The open audio file's transport, while one is open.
        Item {
            id: fileArea
            objectName: "file_transport_container"
            Layout.fillWidth: true
            visible: fileTransport.viewModel ? fileTransport.viewModel.active : false
            Layout.preferredHeight: visible ? fileTransport.implicitHeight : 0

            FileTransport {
                id: fileTransport
                objectName: "file_transport"
                anchors.left: parent.left
                anchors.right: parent.right
                viewModel: main_window_view_model ? main_window_view_model.file_transport_view_model : null
                fixedFont: root.fixedFont
            }
        }

        // Playback of the recent input, only when enabled in the settings.
        Item {
            id: playbackArea
            objectName: "playback_control_container"
            Layout.fillWidth: true
            visible: main_window_view_model ? main_window_view_model.playback_control_enabled !== 0 : false
            Layout.preferredHeight: visible ? playbackControls.implicitHeight : 0

            PlaybackControls {
                id: playbackControls
                objectName: "playback_controls"
                anchors.left: parent.left
                anchors.right: parent.right
                viewModel: main_window_view_model ? main_window_view_model.playback_control_view_model : null
                fixedFont: root.fixedFont
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Nothing of a dock's view spills over the meters or the toolbar.
            clip: true

            TileLayout {
                id: tiles
                objectName: "main_tile_layout"
                anchors.fill: parent
                anchors.margins: 2
            }

            Text {
                anchors.centerIn: parent
                width: parent.width - 4 * Theme.spacing
                visible: tiles.children.length === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("No analysis view is open. Add one with New dock.")
                color: Theme.textDim
                font.pixelSize: Theme.titleFontSize
            }
        }
    }
}
