import QtQuick 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// Settings of the sine: its frequency.
ColumnLayout {
    id: settings

    property QtObject viewModel: null
    property string fixedFont: "monospace"

    spacing: Theme.spacing

    GeneratorSettingsRow {
        objectName: "sine_frequency"
        label: qsTr("Frequency")
        unit: "Hz"
        fixedFont: settings.fixedFont
        value: settings.viewModel ? settings.viewModel.frequency : 440
        from: settings.viewModel ? settings.viewModel.minimumFrequency : 1
        to: settings.viewModel ? settings.viewModel.maximumFrequency : 24000
        decimals: 1
        step: 1
        onEdited: settings.viewModel.frequency = value
    }
    Item { Layout.fillHeight: true }
}
