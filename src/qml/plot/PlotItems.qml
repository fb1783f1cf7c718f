import QtQuick 2.15
import Veltrane 1.0
import ".."

// One drawing item per entry of a model's plot_items, in list order (the first
// beneath the others), each filling this item.
Item {
    id: root

    property QtObject model: null
    // Optional hook for further item kinds: function(plotItem) returning a
    // Component or null. The component's root sees `plotItem` and `itemIndex`.
    property var delegateFor: null
    // Colour of a polyline, by its index in plot_items.
    property var curveColors: Theme.curveColors

    function componentFor(item) {
        if (!item)
            return null
        if (delegateFor) {
            var custom = delegateFor(item)
            if (custom)
                return custom
        }
        if (item instanceof FilledCurve)
            return filledCurveComponent
        if (item instanceof Curve)
            return curveComponent
        return null
    }

    Component {
        id: curveComponent
        PlotCurve {
            curve: plotItem
            color: root.curveColors[itemIndex % root.curveColors.length]
        }
    }
    Component {
        id: filledCurveComponent
        PlotFilledCurve { curve: plotItem }
    }

    Repeater {
        model: root.model ? root.model.plot_items : []
        Loader {
            // Read by the loaded item through the Loader's context.
            readonly property QtObject plotItem: modelData
            readonly property int itemIndex: index
            width: root.width
            height: root.height
            sourceComponent: root.componentFor(modelData)
        }
    }
}
