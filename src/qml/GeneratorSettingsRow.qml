import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// One setting of a generator kind: its name, a spin box and the unit.
RowLayout {
    id: row

    property alias label: name.text
    property alias unit: unitText.text
    property alias value: box.realValue
    property alias from: box.realFrom
    property alias to: box.realTo
    property alias step: box.realStep
    property alias decimals: box.decimals
    property alias fixedFont: box.fixedFont
    readonly property alias spinBox: box

    signal edited(real value)

    spacing: 2 * Theme.spacing

    Label {
        id: name
        Layout.preferredWidth: 110
        color: Theme.text
        font.pixelSize: Theme.fontSize
        elide: Text.ElideRight
    }
    NumberSpinBox {
        id: box
        Layout.preferredWidth: 150
        onEdited: row.edited(value)
    }
    Label {
        id: unitText
        color: Theme.textDim
        font.pixelSize: Theme.fontSize
    }
}
