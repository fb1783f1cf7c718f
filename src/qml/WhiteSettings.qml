import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// White noise has nothing to set: a line saying what it is.
ColumnLayout {
    property QtObject viewModel: null
    property string fixedFont: "monospace"

    Label {
        Layout.fillWidth: true
        text: qsTr("Independent random values with a flat spectrum: equal power per hertz.")
        color: Theme.textDim
        font.pixelSize: Theme.fontSize
        wrapMode: Text.WordWrap
    }
    Item { Layout.fillHeight: true }
}
