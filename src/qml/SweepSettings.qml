import QtQuick 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// Settings of the exponential sweep: start and stop frequency (whole hertz,
// never equal) and the period. A change takes effect at the next crest of
// the running sweep.
ColumnLayout {
    id: settings

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    spacing: Theme.spacing

    GeneratorSettingsRow {
        objectName: "sweep_start_frequency"
        label: qsTr("Start frequency")
        unit: "Hz"
        fixedFont: settings.fixedFont
        value: settings.viewModel ? settings.viewModel.start_frequency : 20
        from: settings.viewModel ? settings.viewModel.minimumFrequency : 1
        to: settings.viewModel ? settings.viewModel.maximumFrequency : 24000
        onEdited: settings.viewModel.start_frequency = value
    }
    GeneratorSettingsRow {
        objectName: "sweep_stop_frequency"
        label: qsTr("Stop frequency")
        unit: "Hz"
        fixedFont: settings.fixedFont
        value: settings.viewModel ? settings.viewModel.stop_frequency : 22000
        from: settings.viewModel ? settings.viewModel.minimumFrequency : 1
        to: settings.viewModel ? settings.viewModel.maximumFrequency : 24000
        onEdited: settings.viewModel.stop_frequency = value
    }
    GeneratorSettingsRow {
        objectName: "sweep_period"
        label: qsTr("Period")
        unit: "s"
        fixedFont: settings.fixedFont
        value: settings.viewModel ? settings.viewModel.period : 1
        from: settings.viewModel ? settings.viewModel.minimumPeriod : 0.01
        to: settings.viewModel ? settings.viewModel.maximumPeriod : 600
        decimals: 2
        step: 0.1
        onEdited: settings.viewModel.period = value
    }
    Item { Layout.fillHeight: true }
}
