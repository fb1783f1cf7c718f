import QtQuick 2.15
import ".."

// A large numeric read-out: a value with its unit and, beneath, a second
// line (a note, a distance) with an optional unit of its own, under an
// optional caption.
//
//     LargeReadout {
//         fixedFont: root.fixedFont
//         caption: "Pitch"
//         value: viewModel.pitch; unit: viewModel.pitch_unit
//         secondary: viewModel.note
//         availableWidth: parent.width
//     }
//
// Values are right-aligned in boxes `valueChars` cells of the fixed-pitch
// font wide, and units left-aligned in boxes of `unitChars` cells, so nothing
// moves as digits change. The type starts at Theme.readoutFontSize and only
// shrinks, to fit `availableWidth` x `availableHeight`; it changes with the
// space, never with the text.
Item {
    id: root

    property string caption: ""
    property string value: "--"
    property string unit: ""
    property string secondary: ""
    property string secondaryUnit: ""
    property string fixedFont: "monospace"
    property int valueChars: 5
    property int unitChars: 3
    property real availableWidth: Infinity
    property real availableHeight: Infinity
    property color valueColor: Theme.text
    property color secondaryColor: Theme.accent

    // Sizes of the unit and the second line relative to the value.
    readonly property real unitScale: 0.45
    readonly property real secondaryScale: 0.5

    // Font cell of the fixed-pitch font per pixel of type size.
    readonly property real cellRatio: reference.advanceWidth("0") / reference.font.pixelSize
    readonly property real lineRatio: reference.height / reference.font.pixelSize
    readonly property real captionHeight: caption !== "" ? Math.ceil(captionMetrics.height) + Theme.spacing : 0

    readonly property real widthPerPixel: cellRatio * (valueChars + 0.3 + unitChars * unitScale)
    readonly property real heightPerPixel: lineRatio * (1 + (hasSecondLine ? secondaryScale : 0))
    readonly property bool hasSecondLine: secondary !== "" || secondaryUnit !== ""

    // The boxes round up to whole pixels: keep room for that.
    readonly property int pixelSize: Math.max(Theme.readoutMinFontSize,
        Math.floor(Math.min(Theme.readoutFontSize,
                            (availableWidth - 3) / widthPerPixel,
                            (Math.floor(availableHeight) - captionHeight - 1) / heightPerPixel)))

    readonly property real valueBoxWidth: Math.ceil(valueChars * cellRatio * pixelSize)
    readonly property real gap: Math.round(0.3 * cellRatio * pixelSize)
    readonly property real unitBoxWidth: Math.ceil(unitChars * cellRatio * pixelSize * unitScale)

    implicitWidth: valueBoxWidth + gap + unitBoxWidth
    implicitHeight: captionHeight + Math.ceil(heightPerPixel * pixelSize)
    width: implicitWidth
    height: implicitHeight

    FontMetrics { id: reference; font.family: root.fixedFont; font.pixelSize: 100 }
    FontMetrics { id: captionMetrics; font.pixelSize: Theme.titleFontSize }

    Text {
        objectName: "readoutCaption"
        visible: root.caption !== ""
        text: root.caption
        textFormat: Text.PlainText
        color: Theme.title
        font.pixelSize: Theme.titleFontSize
    }

    Text {
        id: valueText
        objectName: "readoutValue"
        y: root.captionHeight
        width: root.valueBoxWidth
        horizontalAlignment: Text.AlignRight
        text: root.value
        textFormat: Text.PlainText
        color: root.valueColor
        font.family: root.fixedFont
        font.pixelSize: root.pixelSize
    }
    Text {
        objectName: "readoutUnit"
        x: root.valueBoxWidth + root.gap
        width: root.unitBoxWidth
        anchors.baseline: valueText.baseline
        text: root.unit
        textFormat: Text.PlainText
        color: Theme.textDim
        font.family: root.fixedFont
        font.pixelSize: Math.round(root.pixelSize * root.unitScale)
    }

    Text {
        id: secondaryText
        objectName: "readoutSecondary"
        visible: root.hasSecondLine
        y: valueText.y + Math.ceil(root.lineRatio * root.pixelSize)
        width: root.valueBoxWidth
        horizontalAlignment: Text.AlignRight
        text: root.secondary
        textFormat: Text.PlainText
        color: root.secondaryColor
        font.family: root.fixedFont
        font.pixelSize: Math.round(root.pixelSize * root.secondaryScale)
    }
    Text {
        objectName: "readoutSecondaryUnit"
        visible: root.hasSecondLine
        x: root.valueBoxWidth + root.gap
        width: root.unitBoxWidth
        anchors.baseline: secondaryText.baseline
        text: root.secondaryUnit
        textFormat: Text.PlainText
        color: Theme.textDim
        font.family: root.fixedFont
        font.pixelSize: Math.round(root.pixelSize * root.unitScale)
    }
}
