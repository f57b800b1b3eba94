import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the recordings folder dialog (560 wide): the chosen folder in
// a framed box, the buttons that choose another or take the default, a
// hint, and Cancel and Save. Save (or Enter anywhere) closes the dialog with
// the chosen folder when it differs from the current one, with none otherwise.
ColumnLayout {
    id: root

    property var dialog: null
    property string current: ""
    property string defaultFolder: ""

    readonly property RecordingsFolderViewmodel viewModel: vm

    function save() {
        const folder = vm.result()
        if (root.dialog) {
            if (folder === "") root.dialog.controller.dismiss()
            else root.dialog.controller.closeWith(folder)
        }
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    implicitWidth: 512
    spacing: 12
    focus: true
    Keys.onReturnPressed: root.save()
    Keys.onEnterPressed: root.save()

    RecordingsFolderViewmodel {
        id: vm
        current: root.current
        defaultFolder: root.defaultFolder
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: folderColumn.implicitHeight + 20
        radius: 4
        color: "transparent"
        border.color: CustomTheme.shade(400)
        ColumnLayout {
            id: folderColumn
            anchors.fill: parent
            anchors.margins: 10
            spacing: 4
            Text {
                text: VlmTr.t("recordingsfolder.folder.label")
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
            TextEdit {
                objectName: "chosenFolder"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                text: vm.folder
                font.pixelSize: 14
                color: CustomTheme.primaryText
            }
        }
    }
    RowLayout {
        spacing: 8
        OutlinedButton {
            objectName: "chooseFolderButton"
            text: VlmTr.t("recordingsfolder.choose.button")
            onClicked: vm.choose(VlmTr.t("recordingsfolder.title"))
        }
        OutlinedButton {
            objectName: "defaultFolderButton"
            text: VlmTr.t("recordingsfolder.default.button")
            enabled: vm.canTakeDefault
            onClicked: vm.takeDefault()
        }
    }
    Text {
        objectName: "folderPickerError"
        Layout.fillWidth: true
        visible: text !== ""
        text: vm.error
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: CustomTheme.errorText
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        VlmIcon { codePoint: VlmIcons.codePoint("info"); size: 18; opacity: 0.7 }
        Text {
            Layout.fillWidth: true
            text: VlmTr.t("recordingsfolder.hint")
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: CustomTheme.secondaryText
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 16
        OutlinedButton {
            objectName: "folderCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            objectName: "folderSave"
            Layout.fillWidth: true
            text: VlmTr.t("recordingsfolder.save.button")
            onClicked: root.save()
        }
    }
}
