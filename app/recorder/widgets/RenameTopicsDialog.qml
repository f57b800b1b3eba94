import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the rename-topics dialog: rows of prefix rewrites and a
// preview of the recording's first topics. Rename closes the dialog with the
// rewrites; Cancel closes it without a result.
ColumnLayout {
    id: root
    objectName: "renameTopicsDialog"

    // The simple dialog around this body.
    property var dialog: null
    // The recording's topics, sorted.
    property var topics: []
    readonly property RenameTopicsViewmodel viewModel: vm

    signal renamed(var remaps)

    function savePressed() {
        const remaps = vm.submit()
        if (remaps === undefined || remaps === null) return
        root.renamed(remaps)
        if (root.dialog) root.dialog.controller.closeWith(remaps)
    }

    spacing: 0
    implicitWidth: 600

    RenameTopicsViewmodel {
        id: vm
        topics: root.topics
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }

    Text {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        text: VlmTr.t("renametopics.hint")
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: root.VlmTheme.of.color("onSurfaceVariant")
    }
    Repeater {
        model: vm.remapCount
        delegate: VlmFormRow {
            id: row
            required property int index
            readonly property QtObject remap: vm.remapAt(index)
            objectName: "renameRow" + index
                VlmReactiveTextField {
                objectName: "renameFrom"
                Layout.fillWidth: true
                control: row.remap ? row.remap.control("from") : null
                label: VlmTr.t("renametopics.from.label")
                onAccepted: root.savePressed()
                Component.onCompleted: if (row.index === 0) field.forceActiveFocus()
            }
            VlmReactiveTextField {
                objectName: "renameTo"
                Layout.fillWidth: true
                control: row.remap ? row.remap.control("to") : null
                label: VlmTr.t("renametopics.to.label")
                onAccepted: root.savePressed()
            }
            ToolButton {
                objectName: "renameRemove"
                Layout.alignment: Qt.AlignTop
                enabled: vm.remapCount >= 2
                onClicked: vm.removeRemap(row.index)
                contentItem: VlmIcon {
                    codePoint: VlmIcons.codePoint("close")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    opacity: parent.enabled ? 0.87 : 0.38
                }
                ToolTip.visible: hovered
                ToolTip.text: VlmTr.t("renametopics.remove.tooltip")
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        OutlinedButton {
            objectName: "renameAdd"
            text: VlmTr.t("renametopics.add.button")
            onClicked: vm.addRemap()
        }
        Item { Layout.fillWidth: true }
    }
    Repeater {
        model: vm.previewLines
        delegate: Text {
            required property string modelData
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: modelData
            elide: Text.ElideRight
            font.pixelSize: 13
            color: root.VlmTheme.of.color("onSurfaceVariant")
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 16
        spacing: 16
        Item { Layout.fillWidth: true }
        OutlinedButton {
            objectName: "renameCancel"
            text: VlmTr.t("vlm.common.cancel")
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
        FilledButton {
            objectName: "renameSave"
            text: VlmTr.t("renametopics.save.button")
            onClicked: root.savePressed()
        }
    }
}
