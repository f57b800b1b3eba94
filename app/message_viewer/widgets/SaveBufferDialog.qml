import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the save-buffer dialog: what will be saved, and the name of
// the new recording. Save (or Enter) with a valid name closes the dialog and
// hands the trimmed name to `saved`; Cancel closes it and nothing is saved.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    property string name: ""
    property real messageCount: 0
    property real droppedCount: 0
    readonly property alias model: form
    readonly property alias nameField: nameField
    readonly property alias saveButton: saveBtn
    readonly property alias cancelButton: cancelBtn

    signal saved(string name)

    function close() { if (root.dialog) root.dialog.controller.dismiss() }

    spacing: 12
    implicitWidth: 480

    SaveBufferDialogModel {
        id: form
        name: root.name
        messageCount: root.messageCount
        droppedCount: root.droppedCount
        onAccepted: (name) => { root.saved(name); root.close() }
    }

    Text {
        objectName: "saveBufferNote"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 14
        text: form.note
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label { text: VlmTr.t("savebufferdialog.name.label"); font.pixelSize: 12; opacity: 0.7 }
        TextField {
            id: nameField
            objectName: "saveBufferName"
            Layout.fillWidth: true
            text: form.name
            focus: true
            onTextEdited: form.name = text
            onAccepted: form.save()
            Component.onCompleted: forceActiveFocus()
        }
        Text {
            objectName: "saveBufferError"
            visible: form.errorText !== ""
            text: form.errorText
            color: "#B3261E"
            font.pixelSize: 12
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Button {
            id: cancelBtn
            objectName: "saveBufferCancel"
            Layout.preferredWidth: 120
            flat: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.close()
        }
        Button {
            id: saveBtn
            objectName: "saveBufferSave"
            Layout.preferredWidth: 120
            flat: true
            font.bold: true
            text: VlmTr.t("savebufferdialog.save.button")
            onClicked: form.save()
        }
    }
}
