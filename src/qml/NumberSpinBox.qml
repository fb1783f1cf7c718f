import QtQuick 2.15
import QtQuick.Controls 2.15
import Veltrane 1.0

// A spin box for a real number: `realValue` within `realFrom` ... `realTo`,
// shown with `decimals` places in the fixed-pitch font. The user's change
// arrives as `edited(value)`; the box then shows the model's value again, so a
// value the model refuses does not linger.
SpinBox {
    id: box

    property real realValue: 0
    property real realFrom: 0
    property real realTo: 100
    property real realStep: 1
    property int decimals: 0
    property string fixedFont: "monospace"
    readonly property real factor: Math.pow(10, decimals)

    signal edited(real value)

    from: Math.round(realFrom * factor)
    to: Math.round(realTo * factor)
    stepSize: Math.max(1, Math.round(realStep * factor))
    value: Math.round(realValue * factor)
    editable: true
    font.family: fixedFont
    font.pixelSize: Theme.fontSize

    validator: DoubleValidator {
        bottom: box.realFrom
        top: box.realTo
        decimals: box.decimals
        notation: DoubleValidator.StandardNotation
        locale: "C"
    }
    textFromValue: function(v) { return (v / box.factor).toFixed(box.decimals) }
    valueFromText: function(text) { return Math.round(Number(text) * box.factor) }

    onValueModified: {
        edited(value / factor)
        value = Qt.binding(function() { return Math.round(box.realValue * box.factor) })
    }
}
