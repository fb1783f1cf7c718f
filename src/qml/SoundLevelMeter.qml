import QtQuick 2.15
import Veltrane 1.0
import "plot"

// The sound level meter: the main quantity of each channel in large
// read-outs, the elapsed time, the Reset and log buttons and an overload
// warning beneath them, the table of the other chosen quantities at the
// right and the strip of LAF and the running LAeq below.
// Ctrl+R resets the measurement while the pointer is over the view.
Rectangle {
    id: root

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    readonly property real pad: Theme.spacing * 2
    readonly property int channels: viewModel ? viewModel.channels : 1
    readonly property real cell: numberMetrics.advanceWidth("0")
    // Names up to "LAeq,15min", values up to "-100.0".
    readonly property real nameWidth: 11 * cell
    readonly property real valueWidth: 7 * cell
    readonly property real tableWidth: nameWidth + channels * valueWidth
    readonly property real leftWidth: width - tableWidth - 3 * pad
    readonly property real readoutWidth: (leftWidth - (channels - 1) * pad) / channels
    readonly property real readoutHeight: Math.min(130, height * 0.28)

    color: Theme.background

    FontMetrics { id: numberMetrics; font.family: root.fixedFont; font.pixelSize: Theme.fontSize }

    HoverHandler { id: hover }
    Shortcut {
        sequence: "Ctrl+R"
        enabled: hover.hovered && root.viewModel !== null
        onActivated: root.viewModel.reset()
    }

    Row {
        id: readouts
        x: root.pad
        y: root.pad
        spacing: root.pad
        Repeater {
            model: root.channels
            LargeReadout {
                objectName: "mainReadout" + (index + 1)
                fixedFont: root.fixedFont
                caption: (root.viewModel ? root.viewModel.main_name : "")
                         + (root.channels > 1 ? "  ch " + (index + 1) : "")
                valueChars: 6
                unitChars: 5
                value: root.viewModel && index < root.viewModel.main_values.length
                       ? root.viewModel.main_values[index] : "--"
                unit: root.viewModel ? root.viewModel.unit : ""
                availableWidth: root.readoutWidth
                availableHeight: root.readoutHeight
            }
        }
    }

    Column {
        id: details
        x: root.pad
        y: readouts.y + readouts.height + Theme.spacing
        width: root.leftWidth
        spacing: Theme.spacing

        Row {
            spacing: Theme.spacing
            ToolbarButton {
                objectName: "resetButton"
                text: "Reset"
                toolTipText: "Restart the measurement (Ctrl+R)"
                onClicked: if (root.viewModel) root.viewModel.reset()
            }
            ToolbarButton {
                objectName: "logButton"
                text: root.viewModel && root.viewModel.logging ? "Stop log" : "Log to file"
                onClicked: if (root.viewModel) root.viewModel.toggle_logging()
            }
            Text {
                objectName: "elapsedText"
                anchors.verticalCenter: parent.verticalCenter
                text: "Time " + (root.viewModel ? root.viewModel.elapsed : "0:00:00")
                color: Theme.textDim
                font.family: root.fixedFont
                font.pixelSize: Theme.titleFontSize
            }
            Rectangle {
                objectName: "overload"
                anchors.verticalCenter: parent.verticalCenter
                visible: !!(root.viewModel && root.viewModel.overload)
                width: overloadText.implicitWidth + 2 * Theme.spacing
                height: overloadText.implicitHeight
                color: Theme.warning
                radius: 2
                Text {
                    id: overloadText
                    anchors.centerIn: parent
                    text: "Overload"
                    color: Theme.background
                    font.pixelSize: Theme.titleFontSize
                    font.bold: true
                }
            }
        }
        Text {
            objectName: "logMessage"
            visible: text !== ""
            width: parent.width
            elide: Text.ElideMiddle
            text: root.viewModel ? root.viewModel.log_message : ""
            color: root.viewModel && root.viewModel.log_failed ? Theme.warning : Theme.textDim
            font.pixelSize: Theme.fontSize
        }
    }

    // ---- the table of the other chosen quantities
    Column {
        id: table
        objectName: "table"
        x: root.width - root.tableWidth - root.pad
        y: root.pad
        width: root.tableWidth
        height: root.height - 2 * root.pad
        clip: true

        Row {
            visible: root.channels > 1
            Item { width: root.nameWidth; height: 1 }
            Repeater {
                model: root.channels
                Text {
                    width: root.valueWidth
                    horizontalAlignment: Text.AlignRight
                    text: "ch " + (index + 1)
                    color: Theme.title
                    font.family: root.fixedFont
                    font.pixelSize: Theme.fontSize
                }
            }
        }
        Repeater {
            model: root.viewModel ? root.viewModel.rows : []
            Row {
                id: tableRow
                readonly property var entry: modelData
                objectName: "row_" + entry.name
                Text {
                    width: root.nameWidth
                    text: tableRow.entry.name
                    color: Theme.title
                    font.family: root.fixedFont
                    font.pixelSize: Theme.fontSize
                }
                Repeater {
                    model: root.channels
                    Text {
                        width: root.valueWidth
                        horizontalAlignment: Text.AlignRight
                        text: index === 0 ? tableRow.entry.ch1 : tableRow.entry.ch2
                        color: Theme.text
                        font.family: root.fixedFont
                        font.pixelSize: Theme.fontSize
                    }
                }
            }
        }
        Text {
            text: root.viewModel ? root.viewModel.unit : ""
            color: Theme.textDim
            font.pixelSize: Theme.smallFontSize
        }
    }

    PlotFrame {
        id: plot
        objectName: "plot"
        x: Theme.spacing
        y: details.y + details.height + Theme.spacing
        width: root.leftWidth + root.pad - x
        height: root.height - Theme.spacing - y
        model: root.viewModel
        fixedFont: root.fixedFont
    }
}
