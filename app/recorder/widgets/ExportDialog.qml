import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the export dialog: the format, for text formats whether only
// the played topics and the playback range go out, for CSV extra columns.
// Export closes the dialog with the request; Cancel closes it without one.
ColumnLayout {
    id: root
    objectName: "exportDialog"

    // The simple dialog around this body.
    property var dialog: null
    property bool hasTopicSelection: false
    property bool hasRange: false
    property string topicsLabel: ""
    readonly property ExportViewmodel viewModel: vm

    // The request, as the dialog closes with it.
    signal exported(var request)

    function exportPressed() {
        const request = vm.submit()
        if (request === undefined || request === null) return
        root.exported(request)
        if (root.dialog) root.dialog.controller.closeWith(request)
    }

    spacing: 0
    implicitWidth: 480

    ExportViewmodel {
        id: vm
        hasRange: root.hasRange
        hasTopicSelection: root.hasTopicSelection
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }

    VlmFormRow {
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label { text: VlmTr.t("export.format.label"); font.pixelSize: 12; color: root.VlmTheme.of.color("onSurfaceVariant") }
            ComboBox {
                id: format
                objectName: "exportFormat"
                Layout.fillWidth: true
                focus: true
                model: vm.formats
                currentIndex: Math.max(0, vm.formats.indexOf(vm.format))
                displayText: VlmTr.t("export.format." + vm.format)
                delegate: MenuItem {
                    required property string modelData
                    width: format.width
                    text: VlmTr.t("export.format." + modelData)
                }
                onActivated: index => vm.control("format").updateFromUser(vm.formats[index])
                Component.onCompleted: forceActiveFocus()
            }
        }
    }
    VlmReactiveForm {
        formGroup: vm.form
        Layout.fillWidth: true
        visible: !vm.isCopy
        CheckboxField {
            objectName: "exportTopics"
            visible: !vm.isCopy
            controlName: "topics"
            formGroup: vm.form
            label: root.topicsLabel
        }
        CheckboxField {
            objectName: "exportRange"
            visible: !vm.isCopy
            controlName: "range"
            formGroup: vm.form
            label: VlmTr.t("export.range.label")
        }
    }
    ColumnLayout {
        visible: vm.format === "csv"
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            VlmReactiveTextField {
                id: columns
                objectName: "exportColumns"
                Layout.fillWidth: true
                control: vm.control("columns")
                label: VlmTr.t("export.columns.label")
                onAccepted: root.exportPressed()
            }
            VlmIcon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 12
                codePoint: VlmIcons.codePoint("info")
                color: root.VlmTheme.of.color("onSurfaceVariant")
                HoverHandler { id: columnsHelpHover }
                ToolTip.visible: columnsHelpHover.hovered
                ToolTip.text: VlmTr.t("export.columns.help")
            }
        }
        Text {
            Layout.fillWidth: true
            text: VlmTr.t("export.columns.helper")
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: root.VlmTheme.of.color("onSurfaceVariant")
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 16
        spacing: 16
        Item { Layout.fillWidth: true }
        OutlinedButton {
            objectName: "exportCancel"
            text: VlmTr.t("vlm.common.cancel")
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
        FilledButton {
            objectName: "exportButton"
            text: VlmTr.t("export.export.button")
            onClicked: root.exportPressed()
        }
    }
}
