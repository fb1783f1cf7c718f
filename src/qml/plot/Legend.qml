import QtQuick 2.15
import Veltrane 1.0
import ".."

// Names of the model's plot items with their colours, in one row.
Row {
    id: root

    property QtObject model: null
    property var curveColors: Theme.curveColors

    spacing: Theme.spacing * 3

    function swatchColor(item, index) {
        if (item instanceof FilledCurve)
            return item.curve_type === 2 ? Theme.peakBars : Theme.signalBars
        return curveColors[index % curveColors.length]
    }

    Repeater {
        model: root.model ? root.model.plot_items : []
        Row {
            objectName: "legendEntry"
            visible: modelData.name !== ""
            spacing: Theme.spacing
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: modelData instanceof FilledCurve ? 8 : 2
                color: root.swatchColor(modelData, index)
            }
            Text {
                text: modelData.name
                color: Theme.text
                font.pixelSize: Theme.fontSize
            }
        }
    }
}
