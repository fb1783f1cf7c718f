import QtQuick 2.15
import Veltrane 1.0

// Horizontal level meters of the input channels: a solid RMS bar, a lighter
// peak bar, a peak-hold marker and slowly refreshed numeric read-outs, over a
// dB scale drawn with the same mapping as the bars.
Item {
    id: root

    property QtObject viewModel
    property string fixedFont: "monospace"

    // The zone and track colours in use, from the Theme.
    readonly property color meterGreen: Theme.meterGreen
    readonly property color meterAmber: Theme.meterAmber
    readonly property color meterRed: Theme.meterRed
    readonly property color meterTrack: Theme.meterTrack

    readonly property bool twoChannels: viewModel ? viewModel.two_channels : false
    readonly property bool inputLost: viewModel ? viewModel.input_lost : false
    // Calibrated read-outs add their channel's offset and say "dB SPL"; the
    // bars and their scale stay in dB FS, where the headroom is.
    readonly property var units: viewModel ? viewModel.units : ["dB", "dB"]
    readonly property var offsets: viewModel ? viewModel.offsets : [0, 0]
    readonly property string calibrationText: viewModel ? viewModel.calibration_text : ""
    readonly property string widestUnit: units[0].length >= units[1].length ? units[0] : units[1]

    readonly property int margin: 6
    readonly property int rowHeight: 24
    readonly property int trackHeight: 14
    readonly property int scaleHeight: 16
    readonly property int labelWidth: 34
    readonly property int gap: 10

    // Zone boundaries on the meter scale.
    readonly property real amberFrom: iec(-12)
    readonly property real redFrom: iec(-3)
    readonly property var scaleMarks: [-60, -50, -40, -30, -20, -10, -6, -3, 0]

    // Room for four digits, more than the widest finite level ("-200.0") needs,
    // so nothing moves as values change.
    readonly property real valueWidth: Math.ceil(numberMetrics.advanceWidth("-0000.0"))
    readonly property real readoutWidth: Math.ceil(labelMetrics.advanceWidth("Peak") + labelMetrics.advanceWidth("RMS"))
                                         + 2 * (4 + valueWidth + 4 + Math.ceil(numberMetrics.advanceWidth(widestUnit))) + gap
    readonly property real meterX: margin + labelWidth
    readonly property real meterWidth: Math.max(40, width - meterX - gap - readoutWidth - margin)

    // Spans the strip it is placed in; its height is its own.
    width: parent ? parent.width : implicitWidth
    implicitWidth: 640
    implicitHeight: 2 * margin + rowHeight * (twoChannels ? 2 : 1) + scaleHeight

    // Meter-scale position of a level in dB: 0 at -70 dB and below, 1 at 0 dB FS.
    function iec(dB) {
        if (dB < -70) return 0.0
        if (dB < -60) return (dB + 70) * 0.0025
        if (dB < -50) return (dB + 60) * 0.005 + 0.025
        if (dB < -40) return (dB + 50) * 0.0075 + 0.075
        if (dB < -30) return (dB + 40) * 0.015 + 0.15
        if (dB < -20) return (dB + 30) * 0.02 + 0.3
        return (dB + 20) * 0.025 + 0.5
    }

    // Position of a scale mark, with the bars' own mapping.
    function markX(mark) {
        return meterX + 1 + Math.round(iec(mark) * (Math.round(meterWidth) - 2))
    }

    // Left edge of a scale label: centred on its mark, the last kept inside the meter.
    function scaleLabelX(mark, labelWidth) {
        return Math.min(meterX + Math.round(meterWidth) - labelWidth, Math.round(markX(mark) - labelWidth / 2))
    }

    // The marks whose labels fit: from 0 dB leftwards, a label that would
    // touch the one to its right, or the unit's title, is left out (the marks stay).
    readonly property var shownScaleLabels: {
        var shown = []
        var limit = Infinity
        var titleEnd = margin + labelMetrics.advanceWidth("dB FS") + 4
        for (var i = scaleMarks.length - 1; i >= 0; --i) {
            var w = scaleMetrics.advanceWidth(String(scaleMarks[i]))
            var left = scaleLabelX(scaleMarks[i], w)
            if (left + w + 4 <= limit && left >= titleEnd) {
                shown.unshift(scaleMarks[i])
                limit = left
            }
        }
        return shown
    }

    function clamp01(v) {
        return (v > 0) ? Math.min(v, 1) : 0   // NaN falls to 0
    }

    // One decimal; only a true minus infinity is "-∞".
    function formatDb(v) {
        if (v === -Infinity) return "-\u221e"
        if (v === Infinity) return "+\u221e"
        if (isNaN(v)) return "---"
        var text = v.toFixed(1)
        if (text === "-0.0" || text === "0.0") return "0.0"
        return v > 0 ? "+" + text : text
    }

    function zoneColor(fraction) {
        return fraction >= redFrom ? Theme.meterRed : fraction >= amberFrom ? Theme.meterAmber : Theme.meterGreen
    }

    FontMetrics {
        id: numberMetrics
        font.family: root.fixedFont
        font.pixelSize: Theme.fontSize
    }
    FontMetrics {
        id: labelMetrics
        font.pixelSize: Theme.smallFontSize
    }

    FontMetrics {
        id: scaleMetrics
        font.family: root.fixedFont
        font.pixelSize: Theme.smallFontSize
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.meterPanel
    }

    Column {
        y: root.margin
        width: root.width

        Repeater {
            model: 2

            Item {
                id: row
                readonly property int channel: index + 1
                readonly property QtObject level: root.viewModel
                    ? (index === 0 ? root.viewModel.level_data : root.viewModel.level_data_2) : null
                readonly property QtObject slow: root.viewModel
                    ? (index === 0 ? root.viewModel.level_data_slow : root.viewModel.level_data_slow_2) : null
                readonly property QtObject ballistic: root.viewModel
                    ? (index === 0 ? root.viewModel.level_data_ballistic : root.viewModel.level_data_ballistic_2)
                    : null

                objectName: "meter_row_" + channel
                visible: index === 0 || root.twoChannels
                width: root.width
                height: visible ? root.rowHeight : 0

                Text {
                    x: root.margin
                    width: root.labelWidth
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Ch" + row.channel
                    color: Theme.title
                    font.pixelSize: Theme.fontSize
                }

                Rectangle {
                    id: track
                    objectName: "meter_" + row.channel
                    x: root.meterX
                    width: Math.round(root.meterWidth)
                    height: root.trackHeight
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.meterTrack
                    border.color: Theme.meterTrackBorder
                    border.width: 1

                    Item {
                        id: inner
                        anchors.fill: parent
                        anchors.margins: 1

                        Repeater {
                            model: root.scaleMarks
                            Rectangle {
                                x: Math.round(root.iec(modelData) * inner.width)
                                width: 1
                                height: inner.height
                                color: Theme.meterGridLine
                                visible: x > 0 && x < inner.width - 1
                            }
                        }

                        // First the peak bar, lighter and thinner, seen where it
                        // reaches past the RMS bar drawn over it.
                        Repeater {
                            model: ["peak", "rms"]

                            Item {
                                id: bar
                                readonly property bool isPeak: modelData === "peak"
                                readonly property int end: Math.round(root.clamp01(
                                    row.level ? (isPeak ? row.level.level_max_iec : row.level.level_rms_iec) : 0)
                                    * width)
                                readonly property int amberX: Math.round(root.amberFrom * width)
                                readonly property int redX: Math.round(root.redFrom * width)

                                objectName: modelData + "_bar_" + row.channel
                                width: inner.width
                                height: isPeak ? Math.round(inner.height * 0.4) : inner.height
                                y: Math.round((inner.height - height) / 2)
                                opacity: isPeak ? 0.6 : 1.0

                                Rectangle {
                                    width: Math.min(bar.end, bar.amberX)
                                    height: bar.height
                                    color: Theme.meterGreen
                                }
                                Rectangle {
                                    x: bar.amberX
                                    width: Math.max(0, Math.min(bar.end, bar.redX) - bar.amberX)
                                    height: bar.height
                                    color: Theme.meterAmber
                                }
                                Rectangle {
                                    x: bar.redX
                                    width: Math.max(0, bar.end - bar.redX)
                                    height: bar.height
                                    color: Theme.meterRed
                                }
                            }
                        }

                        Rectangle {
                            objectName: "peak_hold_" + row.channel
                            readonly property real fraction: root.clamp01(row.ballistic ? row.ballistic.peak_iec : 0)
                            visible: fraction > 0
                            x: Math.max(0, Math.min(inner.width - width, Math.round(fraction * inner.width) - 1))
                            width: 2
                            height: inner.height
                            color: Qt.lighter(root.zoneColor(fraction), 1.25)
                        }
                    }
                }

                Row {
                    x: root.meterX + track.width + root.gap
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: root.gap

                    Repeater {
                        model: ["RMS", "Peak"]

                        Row {
                            id: readout
                            readonly property real value: row.slow
                                ? (modelData === "RMS" ? row.slow.level_rms : row.slow.level_max)
                                  + root.offsets[row.channel - 1] : NaN
                            spacing: 4

                            Text {
                                anchors.baseline: valueText.baseline
                                text: modelData
                                color: Theme.textDim
                                font.pixelSize: Theme.smallFontSize
                            }
                            Text {
                                id: valueText
                                objectName: modelData.toLowerCase() + "_readout_" + row.channel
                                width: root.valueWidth
                                horizontalAlignment: Text.AlignRight
                                text: root.formatDb(readout.value)
                                color: Theme.text
                                font.family: root.fixedFont
                                font.pixelSize: Theme.fontSize
                            }
                            Text {
                                objectName: "unit_" + modelData.toLowerCase() + "_" + row.channel
                                anchors.baseline: valueText.baseline
                                text: root.units[row.channel - 1]
                                color: Theme.textDim
                                font.family: root.fixedFont
                                font.pixelSize: Theme.fontSize
                            }
                        }
                    }
                }
            }
        }

        // The dB scale, placed with the bars' own mapping.
        Item {
            objectName: "meter_scale"
            width: root.width
            height: root.scaleHeight

            Text {
                x: root.margin
                width: root.labelWidth
                text: "dB FS"
                color: Theme.textDim
                font.pixelSize: Theme.smallFontSize
                anchors.verticalCenter: parent.verticalCenter
            }

            // Which calibration applies, and one click back to dB FS.
            Row {
                objectName: "calibration_indicator"
                visible: root.calibrationText !== ""
                x: root.meterX + Math.round(root.meterWidth) + root.gap
                width: root.width - x - root.margin
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Text {
                    id: calibrationLabel
                    width: parent.width - clearCalibration.width - parent.spacing
                    text: root.calibrationText
                    elide: Text.ElideRight
                    color: Theme.title
                    font.pixelSize: Theme.smallFontSize
                }
                Text {
                    id: clearCalibration
                    objectName: "clear_calibration"
                    text: "\u2715"
                    color: clearArea.containsMouse ? Theme.text : Theme.textDim
                    font.pixelSize: Theme.smallFontSize
                    MouseArea {
                        id: clearArea
                        anchors.fill: parent
                        anchors.margins: -4
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: if (root.viewModel) root.viewModel.clear_calibration()
                    }
                }
            }

            Repeater {
                model: root.scaleMarks
                Item {
                    readonly property real markX: root.markX(modelData)
                    Rectangle {
                        x: markX
                        width: 1
                        height: 3
                        color: Theme.tick
                    }
                    Text {
                        objectName: "scale_label"
                        text: modelData
                        visible: root.shownScaleLabels.indexOf(modelData) >= 0
                        y: 3
                        x: root.scaleLabelX(modelData, width)
                        color: Theme.textDim
                        font.family: root.fixedFont
                        font.pixelSize: Theme.smallFontSize
                    }
                }
            }
        }
    }

    // Over the meter tracks while the capture delivers nothing.
    Rectangle {
        objectName: "input_lost_label"
        visible: root.inputLost
        x: root.meterX + Math.round((root.meterWidth - width) / 2)
        y: root.margin + Math.round((root.rowHeight * (root.twoChannels ? 2 : 1) - height) / 2)
        width: lostText.implicitWidth + 16
        height: lostText.implicitHeight + 4
        radius: 2
        color: Theme.meterPanel
        border.color: Theme.meterRed
        border.width: 1

        Text {
            id: lostText
            anchors.centerIn: parent
            text: qsTr("Input lost")
            color: Theme.meterRed
            font.pixelSize: Theme.fontSize
            font.bold: true
        }
    }
}
