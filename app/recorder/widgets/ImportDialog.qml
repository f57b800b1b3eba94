import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the import dialog: the file (chosen with the system's file
// dialog), its format (guessed, may be changed), the new recording's name
// and, for subscriber output without times, the spacing of its messages.
// Import closes the dialog with the request; Cancel closes it without one.
ColumnLayout {
    id: root
    objectName: "importDialog"

    // The simple dialog around this body.
    property var dialog: null
    readonly property ImportViewmodel viewModel: vm
    property string fileError: ""

    signal imported(var request)

    function importPressed() {
        const request = vm.submit()
        if (request === undefined || request === null) return
        root.imported(request)
        if (root.dialog) root.dialog.controller.closeWith(request)
    }

    spacing: 0
    implicitWidth: 480

    ImportViewmodel {
        id: vm
        onFileError: (message) => root.fileError = message
        onChanged: root.fileError = ""
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }

    VlmFormRow {
        VlmReactiveTextField {
            objectName: "importFile"
            Layout.fillWidth: true
            control: vm.control("file")
            label: VlmTr.t("import.file.label")
            field.readOnly: true
            TapHandler { onTapped: vm.choose() }
        }
        OutlinedButton {
            id: choose
            objectName: "importChoose"
            Layout.alignment: Qt.AlignTop
            focus: true
            text: VlmTr.t("import.choose.button")
            onClicked: vm.choose()
            Component.onCompleted: forceActiveFocus()
        }
    }
    Text {
        objectName: "importFileError"
        visible: root.fileError !== ""
        Layout.fillWidth: true
        text: root.fileError
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: root.VlmTheme.of.color("error")
    }
    VlmFormRow {
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label { text: VlmTr.t("import.format.label"); font.pixelSize: 12; color: root.VlmTheme.of.color("onSurfaceVariant") }
            ComboBox {
                id: format
                objectName: "importFormat"
                Layout.fillWidth: true
                model: vm.formats
                currentIndex: Math.max(0, vm.formats.indexOf(vm.format))
                displayText: VlmTr.t("import.format." + vm.format)
                delegate: MenuItem {
                    required property string modelData
                    width: format.width
                    text: VlmTr.t("import.format." + modelData)
                }
                onActivated: index => vm.control("format").updateFromUser(vm.formats[index])
            }
        }
    }
    VlmFormRow {
        visible: vm.needsName
        VlmReactiveTextField {
            objectName: "importName"
            Layout.fillWidth: true
            control: vm.control("name")
            label: VlmTr.t("import.name.label")
            onAccepted: root.importPressed()
        }
    }
    ColumnLayout {
        visible: vm.needsInterval
        Layout.fillWidth: true
        spacing: 2
        VlmReactiveTextField {
            objectName: "importInterval"
            Layout.fillWidth: true
            control: vm.control("interval")
            label: VlmTr.t("import.interval.label")
            onAccepted: root.importPressed()
        }
        Text {
            Layout.fillWidth: true
            text: VlmTr.t("import.interval.helper")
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
            objectName: "importCancel"
            text: VlmTr.t("vlm.common.cancel")
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
        FilledButton {
            objectName: "importButton"
            text: VlmTr.t("import.import.button")
            onClicked: root.importPressed()
        }
    }
}
