import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// The signal generator: play and stop, the signal kind, the output device it
// plays on, and the settings of the selected kind.
Rectangle {
    id: root

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    readonly property bool playing: viewModel ? viewModel.isPlaying !== 0 : false
    readonly property int kind: viewModel ? viewModel.generatorIndex : 0
    readonly property var kindModels: viewModel ? [viewModel.sineGenerator, viewModel.whiteGenerator,
                                                   viewModel.pinkGenerator, viewModel.sweepGenerator,
                                                   viewModel.burstGenerator] : []

    color: Theme.background
    // A small dock shows what fits and nothing outside it.
    clip: true

    function loadSettings() {
        if (!viewModel || !viewModel.settingsViews)
            return
        settingsLoader.setSource(viewModel.settingsViews[kind],
                                 {"viewModel": kindModels[kind], "fixedFont": fixedFont})
    }
    onKindChanged: loadSettings()
    Component.onCompleted: loadSettings()

    // The controls' palette, from the theme.
    Pane {
        anchors.fill: parent
        padding: 3 * Theme.spacing
        background: null
        font.pixelSize: Theme.fontSize
        palette.window: Theme.field
        palette.windowText: Theme.text
        palette.base: Theme.plotBackground
        palette.alternateBase: Theme.field
        palette.text: Theme.text
        palette.button: Theme.button
        palette.buttonText: Theme.text
        palette.highlight: Theme.accent
        palette.highlightedText: Theme.background
        palette.mid: Theme.buttonPressed
        palette.dark: Theme.controlBorder
        palette.light: Theme.controlLight
        palette.shadow: Theme.plotBackground

        ColumnLayout {
            anchors.fill: parent
            spacing: 3 * Theme.spacing

            RowLayout {
                Layout.fillWidth: true
                spacing: 2 * Theme.spacing

                Button {
                    id: playButton
                    objectName: "play_button"
                    Layout.preferredWidth: 96
                    Layout.preferredHeight: 32
                    checkable: true
                    checked: root.playing
                    onToggled: root.viewModel.isPlaying = checked ? 1 : 0
                    readonly property color ink: root.playing ? Theme.background : Theme.text
                    // Lit in the accent colour while playing.
                    background: Rectangle {
                        radius: 2
                        color: root.playing ? (playButton.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent)
                                            : (playButton.down ? Theme.buttonPressed
                                                               : Theme.button)
                        border.color: root.playing ? Theme.accent : Theme.controlBorder
                    }
                    contentItem: Row {
                        spacing: Theme.spacing + 2
                        leftPadding: 4
                        // Play: a triangle; stop: a square.
                        Canvas {
                            id: glyph
                            width: 12
                            height: 12
                            anchors.verticalCenter: parent.verticalCenter
                            property bool square: root.playing
                            property color ink: playButton.ink
                            onSquareChanged: requestPaint()
                            onInkChanged: requestPaint()
                            onPaint: {
                                var ctx = getContext("2d")
                                ctx.reset()
                                ctx.fillStyle = ink
                                if (square) {
                                    ctx.fillRect(1, 1, 10, 10)
                                } else {
                                    ctx.beginPath()
                                    ctx.moveTo(1, 0)
                                    ctx.lineTo(12, 6)
                                    ctx.lineTo(1, 12)
                                    ctx.closePath()
                                    ctx.fill()
                                }
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.playing ? qsTr("Stop") : qsTr("Play")
                            color: playButton.ink
                            font.pixelSize: Theme.titleFontSize
                            font.bold: true
                        }
                    }
                }

                ComboBox {
                    id: selector
                    objectName: "kind_selector"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 180
                    Layout.preferredHeight: 32
                    model: root.viewModel ? root.viewModel.generatorNames : []
                    currentIndex: root.kind
                    onActivated: root.viewModel.generatorIndex = index
                    font.pixelSize: Theme.titleFontSize
                }

                Item { Layout.fillWidth: true }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 2 * Theme.spacing

                Label {
                    objectName: "output_device"
                    Layout.fillWidth: true
                    text: qsTr("Output: %1").arg(root.viewModel ? root.viewModel.deviceName : "")
                    color: Theme.textDim
                    font.pixelSize: Theme.smallFontSize
                    elide: Text.ElideRight
                }
                // Why the generator stopped by itself, until it plays again.
                Label {
                    objectName: "output_error"
                    visible: text !== ""
                    text: root.viewModel ? root.viewModel.outputError : ""
                    color: Theme.peakBars
                    font.pixelSize: Theme.smallFontSize
                    font.bold: true
                }
            }

            Rectangle {
                Layout.fillWidth: true
                height: 1
                color: Theme.grid
            }

            Loader {
                id: settingsLoader
                objectName: "kind_settings"
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }
}
