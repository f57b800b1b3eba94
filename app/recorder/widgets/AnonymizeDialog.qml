import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the anonymise dialog: one row per rule (topic filter, what,
// detail, how, value), rules files to load and save, and whether
// whole-payload rules also rewrite the MQTT 5 properties. Anonymize closes
// the dialog with the rules; Cancel closes it without a result.
ColumnLayout {
    id: root
    objectName: "anonymizeDialog"

    // The simple dialog around this body.
    property var dialog: null
    readonly property AnonymizeViewmodel viewModel: vm

    signal applied(var request)

    function applyPressed() {
        const request = vm.submit()
        if (request === undefined || request === null) return
        root.applied(request)
        if (root.dialog) root.dialog.controller.closeWith(request)
    }

    spacing: 0
    implicitWidth: 960

    // A rules file that could not be read or written; shown until the next try.
    property string fileError: ""

    AnonymizeViewmodel {
        id: vm
        onError: (message) => root.fileError = message
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }

    Text {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        text: VlmTr.t("anonymize.hint")
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: root.VlmTheme.of.color("onSurfaceVariant")
    }

    Repeater {
        id: rules
        model: vm.ruleCount
        delegate: VlmFormRow {
            id: row
            required property int index
            readonly property QtObject rule: vm.ruleAt(index)
            // Re-read on every change of the form.
            property string target: vm.targetAt(index)
            property string action: vm.actionAt(index)
            property bool needsValue: vm.needsValueAt(index)
            Connections {
                target: vm
                function onChanged() {
                    row.target = vm.targetAt(row.index)
                    row.action = vm.actionAt(row.index)
                    row.needsValue = vm.needsValueAt(row.index)
                }
            }
            objectName: "anonymizeRule" + index

            VlmReactiveTextField {
                objectName: "anonymizeFilter"
                Layout.fillWidth: false
                Layout.preferredWidth: 170
                control: row.rule ? row.rule.control("filter") : null
                label: VlmTr.t("anonymize.filter.label")
                onAccepted: root.applyPressed()
                Component.onCompleted: if (row.index === 0) field.forceActiveFocus()
            }
            LabelledComboBox {
                id: targetBox
                objectName: "anonymizeTarget"
                Layout.preferredWidth: 216
                label: VlmTr.t("anonymize.target.label")
                model: vm.targets
                currentIndex: Math.max(0, vm.targets.indexOf(row.target))
                displayText: VlmTr.t("anonymize.target." + row.target)
                delegate: MenuItem {
                    required property string modelData
                    width: targetBox.width
                    text: VlmTr.t("anonymize.target." + modelData)
                }
                onActivated: index => row.rule.control("target").updateFromUser(vm.targets[index])
            }
            RowLayout {
                Layout.fillWidth: false
                Layout.preferredWidth: 180
                spacing: 0
                visible: row.target !== "wholePayload"
                VlmReactiveTextField {
                    objectName: "anonymizeDetail"
                    Layout.fillWidth: true
                    control: row.rule ? row.rule.control("detail") : null
                    label: VlmTr.t(row.target === "topicLevel" ? "anonymize.level.label" : "anonymize.path.label")
                    onAccepted: root.applyPressed()
                }
                VlmIcon {
                    visible: row.target === "jsonPath"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 12
                    codePoint: VlmIcons.codePoint("info")
                    color: root.VlmTheme.of.color("onSurfaceVariant")
                    HoverHandler { id: pathHelpHover }
                    ToolTip.visible: pathHelpHover.hovered
                    ToolTip.text: VlmTr.t("anonymize.path.help")
                }
            }
            Item { Layout.preferredWidth: 180; visible: row.target === "wholePayload" }
            LabelledComboBox {
                id: actionBox
                objectName: "anonymizeAction"
                Layout.preferredWidth: 160
                label: VlmTr.t("anonymize.action.label")
                model: vm.actions
                currentIndex: Math.max(0, vm.actions.indexOf(row.action))
                displayText: VlmTr.t("anonymize.action." + row.action)
                delegate: MenuItem {
                    required property string modelData
                    width: actionBox.width
                    text: VlmTr.t("anonymize.action." + modelData)
                }
                onActivated: index => row.rule.control("action").updateFromUser(vm.actions[index])
            }
            VlmReactiveTextField {
                objectName: "anonymizeValue"
                Layout.fillWidth: true
                Layout.minimumWidth: 120
                visible: row.needsValue
                control: row.rule ? row.rule.control("value") : null
                label: VlmTr.t(row.action === "jitterNumber" ? "anonymize.percent.label" : "anonymize.value.label")
                onAccepted: root.applyPressed()
            }
            Item { Layout.fillWidth: true; visible: !row.needsValue }
            ToolButton {
                objectName: "anonymizeRemove"
                Layout.alignment: Qt.AlignTop
                enabled: vm.ruleCount >= 2
                onClicked: vm.removeRule(row.index)
                contentItem: VlmIcon {
                    codePoint: VlmIcons.codePoint("close")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    opacity: parent.enabled ? 0.87 : 0.38
                }
                ToolTip.visible: hovered
                ToolTip.text: VlmTr.t("anonymize.remove.tooltip")
            }
        }
    }
    Text {
        objectName: "anonymizeNoRules"
        visible: !vm.canApply
        Layout.fillWidth: true
        text: VlmTr.t("anonymize.norules.error")
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: root.VlmTheme.of.color("error")
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 8
        OutlinedButton {
            objectName: "anonymizeAdd"
            text: VlmTr.t("anonymize.add.button")
            onClicked: vm.addRule()
        }
        Item { Layout.fillWidth: true }
        OutlinedButton {
            objectName: "anonymizeLoad"
            text: VlmTr.t("anonymize.load.button")
            onClicked: { root.fileError = ""; vm.loadRulesFile() }
        }
        OutlinedButton {
            objectName: "anonymizeSave"
            text: VlmTr.t("anonymize.save.button")
            onClicked: { root.fileError = ""; vm.saveRulesFile() }
        }
    }
    Text {
        objectName: "anonymizeFileError"
        visible: root.fileError !== ""
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: root.fileError
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: root.VlmTheme.of.color("error")
    }
    VlmReactiveForm {
        formGroup: vm.form
        Layout.fillWidth: true
        CheckboxField {
            objectName: "anonymizeProperties"
            controlName: "properties"
            formGroup: vm.form
            label: VlmTr.t("anonymize.properties.label")
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 16
        spacing: 16
        Item { Layout.fillWidth: true }
        OutlinedButton {
            objectName: "anonymizeCancel"
            text: VlmTr.t("vlm.common.cancel")
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
        FilledButton {
            objectName: "anonymizeApply"
            enabled: vm.canApply
            text: VlmTr.t("anonymize.apply.button")
            onClicked: root.applyPressed()
        }
    }
}
