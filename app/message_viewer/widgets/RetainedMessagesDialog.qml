import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the retained-messages dialog: the topic filter with the scan
// button, the status line, the retained messages found (one row per topic,
// each with its check box) and the close and clear buttons. The view model
// scans as soon as the dialog is on screen, over a side connection of its
// own that closes with the dialog.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    // The filter to scan at first.
    property string filter: "#"

    readonly property RetainedMessagesViewmodel viewmodel: vm
    readonly property alias filterField: filterInput
    readonly property alias messageList: list

    spacing: 12
    implicitWidth: 760

    RetainedMessagesViewmodel {
        id: vm
        filter: root.filter
    }

    Connections {
        target: root.dialog
        function onOpened() {
            filterInput.forceActiveFocus()
            vm.scanFromScreen()
        }
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }

    // The filter and the scan button.
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            TextField {
                id: filterInput
                objectName: "filterField"
                Layout.fillWidth: true
                placeholderText: VlmTr.t("retaineddialog.filter.label")
                placeholderTextColor: CustomTheme.secondaryText
                selectByMouse: true
                text: vm.filter
                onTextEdited: vm.filter = text
                onAccepted: vm.scanFromScreen()
            }
            Label {
                objectName: "filterError"
                visible: vm.filterError !== ""
                text: vm.filterError
                color: root.VlmTheme.of.color("error")
                font.pixelSize: 12
            }
        }
        FilledButton {
            objectName: "scanButton"
            Layout.preferredWidth: Math.max(implicitWidth, root.width * 3 / 11)
            Layout.alignment: Qt.AlignTop
            text: VlmTr.t("retaineddialog.scan.button")
            enabled: !vm.busy
            onClicked: vm.scanFromScreen()
        }
    }

    // The status line.
    RowLayout {
        Layout.fillWidth: true
        Layout.minimumHeight: 24
        spacing: 8
        VlmLoadingIndicatorWidget {
            visible: vm.state === "scanning"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        VlmPlainText {
            objectName: "retainedStatus"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.Medium
            color: vm.statusIsError ? root.VlmTheme.of.color("error") : "#212121"
            text: vm.statusText
        }
    }

    // The header of the list.
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        CheckBox {
            objectName: "selectAllBox"
            checked: vm.allSelected
            enabled: vm.messageCount > 0 && !vm.busy
            onToggled: vm.selectAll(checked)
        }
        Label {
            Layout.fillWidth: true
            Layout.preferredWidth: 5
            text: VlmTr.t("retaineddialog.topic.label")
            font.weight: Font.Medium
        }
        Label {
            Layout.fillWidth: true
            Layout.preferredWidth: 5
            text: VlmTr.t("retaineddialog.payload.label")
            font.weight: Font.Medium
        }
        Label {
            Layout.preferredWidth: 72
            Layout.rightMargin: 8
            horizontalAlignment: Text.AlignRight
            text: VlmTr.t("retaineddialog.size.label")
            font.weight: Font.Medium
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 320
        color: "transparent"
        border.width: 1
        border.color: "#E0E0E0"
        radius: 4

        ListView {
            id: list
            objectName: "messageList"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            model: vm.rows
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: row
                required property var modelData
                width: ListView.view.width
                height: 40
                padding: 0
                enabled: !vm.busy
                onClicked: vm.toggle(modelData.topic)
                contentItem: RowLayout {
                    spacing: 8
                    CheckBox {
                        objectName: "rowBox"
                        checked: row.modelData.selected
                        onToggled: vm.toggle(row.modelData.topic)
                    }
                    Label {
                        objectName: "rowTopic"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 5
                        text: row.modelData.topic
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        objectName: "rowPayload"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 5
                        text: row.modelData.preview
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: 13
                    }
                    Label {
                        objectName: "rowSize"
                        Layout.preferredWidth: 72
                        Layout.rightMargin: 8
                        horizontalAlignment: Text.AlignRight
                        text: row.modelData.size
                    }
                }
            }
        }
    }

    // The buttons, on the right.
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Item { Layout.fillWidth: true }
        OutlinedButton {
            objectName: "closeButton"
            text: VlmTr.t("retaineddialog.close.button")
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
        FilledButton {
            objectName: "clearButton"
            text: VlmTr.t("retaineddialog.clear.button", [vm.selectedCount])
            enabled: vm.selectedCount > 0 && !vm.busy
            onClicked: vm.confirmClearFromScreen()
        }
    }
}
