import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the merge dialog: the merged recording's name and the other
// recordings to merge with the selected one. Merge closes the dialog with
// the name and the chosen recordings in list order; Cancel without a result.
ColumnLayout {
    id: root
    objectName: "mergeDialog"

    // The simple dialog around this body.
    property var dialog: null
    // Set by the opener (`RecorderViewmodel`'s merge choices).
    property MergeViewmodel viewModel: null

    signal merged(var result)

    function mergePressed() {
        const result = root.viewModel.submit()
        if (result === undefined || result === null) return
        root.merged(result)
        if (root.dialog) root.dialog.controller.closeWith(result)
    }

    spacing: 0
    implicitWidth: 480

    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { if (root.viewModel) root.viewModel.dispose() }
    }

    VlmFormRow {
        VlmReactiveTextField {
            objectName: "mergeName"
            Layout.fillWidth: true
            control: root.viewModel ? root.viewModel.control("name") : null
            label: VlmTr.t("merge.name.label")
            field.focus: true
            onAccepted: root.mergePressed()
            Component.onCompleted: field.forceActiveFocus()
        }
    }
    Label {
        text: VlmTr.t("merge.with.label")
        font.pixelSize: 14
        font.weight: Font.Medium
    }
    ListView {
        id: others
        objectName: "mergeOthers"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 320)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.viewModel ? root.viewModel.otherCount : 0
        ScrollBar.vertical: ScrollBar { policy: others.contentHeight > others.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
        delegate: ItemDelegate {
            id: line
            required property int index
            property bool chosen: root.viewModel.isChosenAt(index)
            width: others.width
            height: 56
            leftPadding: 0
            onClicked: root.viewModel.toggleAt(index, !chosen)
            ToolTip.visible: hovered && otherName.truncated
            ToolTip.text: otherName.text
            Connections {
                target: root.viewModel
                function onChanged() { line.chosen = root.viewModel.isChosenAt(line.index) }
            }
            contentItem: RowLayout {
                spacing: 8
                CheckBox {
                    objectName: "mergeChoice"
                    checked: line.chosen
                    onToggled: root.viewModel.toggleAt(line.index, checkState === Qt.Checked)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    // The middle of a long name goes first: the parts of a
                    // split recording differ at their ends.
                    Text {
                        id: otherName
                        objectName: "mergeOtherName"
                        Layout.fillWidth: true
                        text: root.viewModel.nameAt(line.index)
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: 14
                        color: root.VlmTheme.of.color("onSurface")
                    }
                    Text {
                        Layout.fillWidth: true
                        text: root.viewModel.subtitleAt(line.index)
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: root.VlmTheme.of.color("onSurfaceVariant")
                    }
                }
            }
        }
    }
    Text {
        objectName: "mergeNoneChosen"
        visible: root.viewModel && root.viewModel.noneChosen
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: VlmTr.t("merge.nonechosen.error")
        font.pixelSize: 12
        color: root.VlmTheme.of.color("error")
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 16
        spacing: 16
        Item { Layout.fillWidth: true }
        OutlinedButton {
            objectName: "mergeCancel"
            text: VlmTr.t("vlm.common.cancel")
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
        FilledButton {
            objectName: "mergeButton"
            text: VlmTr.t("merge.merge.button")
            onClicked: root.mergePressed()
        }
    }
}
