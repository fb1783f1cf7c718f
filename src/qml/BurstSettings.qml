import QtQuick 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// Settings of the burst: the time between two impulses.
ColumnLayout {
    id: settings

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    spacing: Theme.spacing

    GeneratorSettingsRow {
        objectName: "burst_period"
        label: qsTr("Period")
        unit: "s"
        fixedFont: settings.fixedFont
        value: settings.viewModel ? settings.viewModel.period : 1
        from: settings.viewModel ? settings.viewModel.minimumPeriod : 0.001
        to: settings.viewModel ? settings.viewModel.maximumPeriod : 600
        decimals: 3
        step: 0.01
        onEdited: settings.viewModel.period = value
    }
    Item { Layout.fillHeight: true }
}
