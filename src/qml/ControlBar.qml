import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// A dock's control bar: the widget selector and the settings, move and close
// buttons.
Rectangle {
    id: bar

    property QtObject viewModel: null

    color: Qt.lighter(Theme.background, 1.2)
    implicitHeight: 30

    component BarButton: ToolButton {
        property string toolTipText: ""
        implicitWidth: 28
        implicitHeight: 26
        display: AbstractButton.IconOnly
        icon.color: "transparent"
        icon.width: 16
        icon.height: 16
        palette.button: Qt.lighter(Theme.background, 1.6)
        palette.mid: Qt.lighter(Theme.background, 1.9)
        ToolTip.visible: hovered && toolTipText.length > 0
        ToolTip.delay: 600
        ToolTip.text: toolTipText
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 2
        spacing: 1

        ComboBox {
            id: selector
            objectName: "widget_selector"
            Layout.preferredWidth: 170
            Layout.preferredHeight: 26
            model: bar.viewModel ? bar.viewModel.widgetNames : []
            currentIndex: bar.viewModel ? bar.viewModel.currentIndex : 0
            onActivated: bar.viewModel.currentIndex = index
            font.pixelSize: Theme.titleFontSize
            palette.button: Qt.lighter(Theme.background, 1.5)
            palette.buttonText: Theme.text
            palette.text: Theme.text
            palette.window: Qt.lighter(Theme.background, 1.3)
            palette.base: Qt.lighter(Theme.background, 1.3)
            palette.highlight: Theme.accent
            palette.highlightedText: Theme.background
            palette.mid: Qt.lighter(Theme.background, 1.9)
        }

        Item { Layout.fillWidth: true }

        BarButton {
            objectName: "settings_button"
            icon.source: "qrc:/images-src/dock-settings.svg"
            toolTipText: qsTr("Settings of this view")
            onClicked: bar.viewModel.onSettingsClicked()
        }
        BarButton {
            objectName: "move_previous_button"
            icon.source: "qrc:/images-src/dock-move-previous.svg"
            toolTipText: qsTr("Move this view back")
            onClicked: bar.viewModel.onMovePreviousClicked()
        }
        BarButton {
            objectName: "move_next_button"
            icon.source: "qrc:/images-src/dock-move-next.svg"
            toolTipText: qsTr("Move this view forward")
            onClicked: bar.viewModel.onMoveNextClicked()
        }
        BarButton {
            objectName: "close_button"
            icon.source: "qrc:/images-src/dock-close.svg"
            toolTipText: qsTr("Close this view")
            onClicked: bar.viewModel.onCloseClicked()
        }
    }
}
