import QtQuick 2.15
import ".."

// Grid of a plot area: lines at the major ticks of both axes, and at the
// minor ticks of an axis that asks for minor grid lines. When an axis replaces
// its ticks, a delegate may outlive its tick for a moment: it then reads 0.
Item {
    id: root

    property QtObject horizontalAxis: null
    property QtObject verticalAxis: null

    function xAt(f) { return Math.min(width - 1, Math.max(0, Math.floor(f * width))) }
    function yAt(f) { return Math.min(height - 1, Math.max(0, Math.floor((1 - f) * height))) }

    Repeater {
        model: root.horizontalAxis && root.horizontalAxis.show_minor_grid_lines
               ? root.horizontalAxis.scale_division.logicalMinorTicks : []
        Rectangle { x: root.xAt(modelData ? modelData.logicalValue : 0); width: 1; height: root.height; color: Theme.minorGrid }
    }
    Repeater {
        model: root.verticalAxis && root.verticalAxis.show_minor_grid_lines
               ? root.verticalAxis.scale_division.logicalMinorTicks : []
        Rectangle { y: root.yAt(modelData ? modelData.logicalValue : 0); height: 1; width: root.width; color: Theme.minorGrid }
    }
    Repeater {
        model: root.horizontalAxis ? root.horizontalAxis.scale_division.logicalMajorTicks : []
        Rectangle { x: root.xAt(modelData ? modelData.logicalValue : 0); width: 1; height: root.height; color: Theme.grid }
    }
    Repeater {
        model: root.verticalAxis ? root.verticalAxis.scale_division.logicalMajorTicks : []
        Rectangle { y: root.yAt(modelData ? modelData.logicalValue : 0); height: 1; width: root.width; color: Theme.grid }
    }
}
