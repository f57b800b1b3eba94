import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the recording details dialog (480 wide): the name (focused;
// Enter saves) and the notes. Save shows every field's error and closes the
// dialog with {name, notes} only when the form is valid; Cancel with none.
ColumnLayout {
    id: root

    property var dialog: null
    // The recording's name and notes to start from.
    property string name: ""
    property string notes: ""

    readonly property RecordingDetailsViewmodel viewModel: vm

    signal saved(var details)

    function save() {
        const details = vm.save()
        if (details.name === undefined) return
        root.saved(details)
        if (root.dialog) root.dialog.controller.closeWith(details)
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    implicitWidth: 432
    spacing: 8

    RecordingDetailsViewmodel { id: vm }
    onNameChanged: vm.load(root.name, root.notes)
    onNotesChanged: vm.load(root.name, root.notes)
    Component.onCompleted: {
        vm.load(root.name, root.notes)
        nameField.field.forceActiveFocus()
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }

    VlmReactiveTextField {
        id: nameField
        objectName: "detailsNameField"
        Layout.fillWidth: true
        control: vm.control("name")
        label: VlmTr.t("recordingdetails.name.label")
        onAccepted: root.save()
    }
    // The notes, three to six lines high.
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            text: VlmTr.t("recordingdetails.notes.label")
            font.pixelSize: 12
            color: CustomTheme.secondaryText
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(Math.max(notesArea.implicitHeight, 3 * 20 + 16), 6 * 20 + 16)
            TextArea {
                id: notesArea
                objectName: "detailsNotesField"
                wrapMode: TextEdit.Wrap
                font.pixelSize: 14
                text: vm.control("notes").value !== undefined && vm.control("notes").value !== null ? String(vm.control("notes").value) : ""
                onTextChanged: if (text !== String(vm.control("notes").value || "")) vm.control("notes").updateFromUser(text)
                onActiveFocusChanged: if (!activeFocus) vm.control("notes").markAsTouched()
            }
        }
        Text {
            objectName: "detailsNotesError"
            Layout.fillWidth: true
            visible: text !== ""
            text: vm.control("notes").errorText
            font.pixelSize: 12
            color: CustomTheme.errorText
            wrapMode: Text.Wrap
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 16
        OutlinedButton {
            objectName: "detailsCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            objectName: "detailsSave"
            Layout.fillWidth: true
            text: VlmTr.t("recordingdetails.save.button")
            onClicked: root.save()
        }
    }
}
