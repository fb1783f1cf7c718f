import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// Pink noise has nothing to set: a line saying what it is.
ColumnLayout {
    property QtObject viewModel: null
    property string fixedFont: "monospace"

    Label {
        Layout.fillWidth: true
        text: qsTr("Random values whose spectrum falls by 3 dB per octave: equal power per octave.")
        color: Theme.textDim
        font.pixelSize: Theme.fontSize
        wrapMode: Text.WordWrap
    }
    Item { Layout.fillHeight: true }
}
