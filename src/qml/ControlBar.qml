import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Veltrane 1.0

// A dock's control bar: the widget selector and the export, settings, move
// and close buttons. The export button's menu also lists the view's own
// commands. When the dock is narrow the selector shrinks first; then
// the move buttons, the export button, the settings button and the selector
// give way in that order, so the close button stays reachable in any dock.
Rectangle {
    id: bar

    property QtObject viewModel: null

    readonly property int buttonWidth: 24
    readonly property int selectorMinimumWidth: 56
    // Width available to the row's items and their spacing.
    readonly property real room: width - row.anchors.leftMargin - row.anchors.rightMargin
    // Whether that many buttons, and the selector at its smallest, fit
    // (the spacer between selector and buttons adds one spacing).
    function fits(buttons, withSelector) {
        return room >= buttons * (buttonWidth + row.spacing)
                       + (withSelector ? selectorMinimumWidth + row.spacing : 0)
    }

    color: Theme.surface
    implicitHeight: 30

    component BarButton: ToolButton {
        property string toolTipText: ""
        implicitWidth: bar.buttonWidth
        Layout.minimumWidth: implicitWidth
        implicitHeight: 26
        padding: 4
        display: AbstractButton.IconOnly
        icon.color: Theme.icon
        icon.width: 16
        icon.height: 16
        palette.button: Theme.buttonRaised
        palette.mid: Theme.buttonPressed
        ToolTip.visible: hovered && toolTipText.length > 0
        ToolTip.delay: 600
        ToolTip.text: toolTipText
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 2
        spacing: 1

        ComboBox {
            id: selector
            objectName: "widget_selector"
            visible: bar.fits(1, true)
            Layout.fillWidth: true
            Layout.preferredWidth: 170
            Layout.maximumWidth: 170
            Layout.minimumWidth: bar.selectorMinimumWidth
            Layout.preferredHeight: 26
            model: bar.viewModel ? bar.viewModel.widgetNames : []
            currentIndex: bar.viewModel ? bar.viewModel.currentIndex : 0
            onActivated: bar.viewModel.currentIndex = index
            font.pixelSize: Theme.titleFontSize
            palette.button: Theme.button
            palette.buttonText: Theme.text
            palette.text: Theme.text
            palette.window: Theme.field
            palette.base: Theme.field
            palette.highlight: Theme.accent
            palette.highlightedText: Theme.background
            palette.mid: Theme.buttonPressed
            // Narrow: the arrows give their room to the name, which is
            // elided rather than cut off.
            // (From the bar's width: the selector's own would loop through
            // its implicit width.)
            readonly property bool narrow: bar.room - 5 * (bar.buttonWidth + row.spacing) < 110
            rightPadding: narrow ? 2 : undefined
            Binding {
                target: selector.indicator
                property: "visible"
                value: !selector.narrow
            }
            contentItem: Text {
                leftPadding: 6
                text: selector.displayText
                font: selector.font
                color: Theme.text
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }

        Item { Layout.fillWidth: true }

        BarButton {
            id: exportButton
            objectName: "export_button"
            visible: bar.fits(3, true)
            icon.source: "qrc:/images-src/dock-export.svg"
            toolTipText: qsTr("Export this view")
            onClicked: exportMenu.open()
            Menu {
                id: exportMenu
                objectName: "export_menu"
                y: exportButton.height
                MenuItem {
                    objectName: "export_data_item"
                    text: qsTr("Export data…")
                    enabled: bar.viewModel ? bar.viewModel.canExportData : false
                    onTriggered: bar.viewModel.onExportDataClicked()
                }
                MenuItem {
                    objectName: "save_image_item"
                    text: qsTr("Save image…")
                    onTriggered: bar.viewModel.onSaveImageClicked()
                }
                // The view's own commands follow, after a separator.
                MenuSeparator {
                    visible: viewActions.count > 0
                    height: viewActions.count > 0 ? implicitHeight : 0
                }
                Instantiator {
                    id: viewActions
                    model: bar.viewModel ? bar.viewModel.viewActions : []
                    delegate: MenuItem {
                        objectName: "view_action_item"
                        text: modelData.text
                        enabled: modelData.enabled
                        onTriggered: bar.viewModel.onViewActionTriggered(index)
                    }
                    onObjectAdded: exportMenu.insertItem(3 + index, object)
                    onObjectRemoved: exportMenu.removeItem(object)
                }
            }
        }
        BarButton {
            objectName: "settings_button"
            visible: bar.fits(2, true)
            icon.source: "qrc:/images-src/dock-settings.svg"
            toolTipText: qsTr("Settings of this view")
            onClicked: bar.viewModel.onSettingsClicked()
        }
        BarButton {
            objectName: "move_previous_button"
            visible: bar.fits(5, true)
            icon.source: "qrc:/images-src/dock-move-previous.svg"
            toolTipText: qsTr("Move this view back")
            onClicked: bar.viewModel.onMovePreviousClicked()
        }
        BarButton {
            objectName: "move_next_button"
            visible: bar.fits(5, true)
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
