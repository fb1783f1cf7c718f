import QtQuick 2.15
import Veltrane 1.0
import "plot"

// The delay of channel 2 behind channel 1 with the distance sound travels in
// that time, the confidence of the estimate and the relative polarity; with
// one input channel, the hint on how to get two. Below, the speed of sound
// the distance uses and any notice (computing, or a range refused).
Rectangle {
    id: root

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    readonly property string channelInfo: viewModel ? viewModel.channel_info : ""
    readonly property bool reversed: viewModel ? viewModel.polarity === "Reversed phase" : false

    color: Theme.background
    // A small dock shows what fits and nothing outside it.
    clip: true

    FontMetrics { id: detailMetrics; font.family: root.fixedFont; font.pixelSize: Theme.titleFontSize + 4 }
    FontMetrics { id: captionMetrics; font.pixelSize: Theme.titleFontSize }

    Column {
        id: column
        // Centred, but never above the top edge when the dock is too small.
        x: Math.round((root.width - width) / 2)
        y: Math.max(Theme.spacing, Math.round((root.height - height) / 2))
        spacing: Theme.spacing * 3

        LargeReadout {
            id: delayReadout
            objectName: "delayReadout"
            anchors.horizontalCenter: parent.horizontalCenter
            fixedFont: root.fixedFont
            caption: qsTr("Delay")
            value: root.viewModel ? root.viewModel.delay_value : ""
            unit: "ms"
            secondary: root.viewModel ? root.viewModel.distance_value : ""
            secondaryUnit: "m"
            valueChars: 7
            unitChars: 2
            availableWidth: root.width - 4 * Theme.spacing
            availableHeight: root.height - 2 * Theme.spacing - details.height - speed.height - status.height
                             - 3 * column.spacing - (hint.visible ? hint.height + column.spacing : 0)
        }

        // Fixed-width boxes under the read-out's left edge: the row keeps its
        // place as the texts change.
        Row {
            id: details
            x: delayReadout.x
            spacing: Theme.spacing * 6

            Column {
                width: Math.ceil(Math.max(captionMetrics.advanceWidth(confidenceCaption.text),
                                          detailMetrics.advanceWidth("N/A %")))
                Text {
                    id: confidenceCaption
                    text: qsTr("Confidence")
                    color: Theme.title
                    font.pixelSize: Theme.titleFontSize
                }
                Text {
                    objectName: "correlation"
                    text: root.viewModel ? root.viewModel.correlation : ""
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.family: root.fixedFont
                    font.pixelSize: detailMetrics.font.pixelSize
                }
            }
            Column {
                width: Math.ceil(Math.max(captionMetrics.advanceWidth(polarityCaption.text),
                                          detailMetrics.advanceWidth("Reversed phase")))
                Text {
                    id: polarityCaption
                    text: qsTr("Polarity")
                    color: Theme.title
                    font.pixelSize: Theme.titleFontSize
                }
                Text {
                    objectName: "polarity"
                    text: root.viewModel ? root.viewModel.polarity : ""
                    textFormat: Text.PlainText
                    color: root.reversed ? Theme.accent : Theme.text
                    font.family: root.fixedFont
                    font.pixelSize: detailMetrics.font.pixelSize
                }
            }
        }

        // The speed of sound the distance is worked out with.
        Text {
            id: speed
            objectName: "speed"
            x: delayReadout.x
            height: Math.ceil(captionMetrics.height)
            text: root.viewModel && root.viewModel.speed !== ""
                  ? qsTr("Speed of sound %1").arg(root.viewModel.speed) : ""
            textFormat: Text.PlainText
            color: Theme.textDim
            font.pixelSize: Theme.smallFontSize
        }

        // Keeps its line while empty, so nothing moves when it shows.
        Text {
            id: status
            objectName: "status"
            x: delayReadout.x
            width: details.width
            height: Math.ceil(captionMetrics.height)
            text: root.viewModel ? root.viewModel.status : ""
            color: Theme.textDim
            font.pixelSize: Theme.smallFontSize
        }

        Text {
            id: hint
            objectName: "channelInfo"
            visible: root.channelInfo !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: root.channelInfo
            textFormat: Text.PlainText
            color: Theme.textDim
            font.pixelSize: Theme.fontSize + 1
        }
    }
}
