import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the Sparkplug metric dialog (720 wide with its frame): name,
// data type, unit, deadband (read-only for types that are no number) and
// writability in one row, the generator kind and its editor (no template,
// no random image), and a line when the generator cannot feed the type.
// Save (or Enter in the name, unit or deadband) closes the dialog with the
// metric's JSON text; Cancel closes it with none.
ColumnLayout {
    id: root

    property var dialog: null
    property SparkplugMetricViewmodel viewmodel: null
    property VlmDialogService dialogs: null

    readonly property alias saveButton: saveBtn
    readonly property alias cancelButton: cancelBtn

    signal saved(string metricJson)

    function control(name) { return root.viewmodel ? root.viewmodel.form.control(name) : null }
    function save() {
        if (!root.viewmodel) return
        const json = root.viewmodel.saveJson()
        if (json === "") return
        root.saved(json)
        if (root.dialog) root.dialog.controller.closeWith(json)
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    Material.accent: CustomTheme.accent
    spacing: 12
    implicitWidth: 672

    Component.onCompleted: nameField.field.forceActiveFocus()
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { if (root.viewmodel) root.viewmodel.dispose() }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 12
        spacing: 12
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.preferredWidth: 3
            Layout.alignment: Qt.AlignTop
            VlmReactiveTextField {
                id: nameField
                objectName: "metricNameField"
                Layout.fillWidth: true
                control: root.control("name")
                label: VlmTr.t("sparkplugmetric.name.label")
                onAccepted: root.save()
            }
            VlmPlainText {
                visible: nameField.control !== null && nameField.control.errorText === ""
                Layout.fillWidth: true
                text: VlmTr.t("sparkplugmetric.name.helper")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            Layout.alignment: Qt.AlignTop
            Label {
                text: VlmTr.t("sparkplugmetric.type.label")
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
            ComboBox {
                objectName: "metricTypeBox"
                Layout.fillWidth: true
                model: root.viewmodel ? root.viewmodel.typeLabels : []
                currentIndex: root.viewmodel ? Math.max(0, root.viewmodel.typeCodes.indexOf(Number(root.control("type").value))) : 0
                onActivated: index => root.control("type").updateFromUser(root.viewmodel.typeCodes[index])
            }
        }
        VlmReactiveTextField {
            objectName: "metricUnitField"
            Layout.fillWidth: true
            Layout.preferredWidth: 1.5
            Layout.alignment: Qt.AlignTop
            control: root.control("unit")
            label: VlmTr.t("sparkplugmetric.unit.label")
            onAccepted: root.save()
        }
        VlmReactiveTextField {
            objectName: "metricDeadbandField"
            Layout.fillWidth: true
            Layout.preferredWidth: 1.5
            Layout.alignment: Qt.AlignTop
            control: root.control("deadband")
            label: VlmTr.t("sparkplugmetric.deadband.label")
            field.readOnly: root.viewmodel ? !root.viewmodel.isNumber : false
            field.enabled: root.viewmodel ? root.viewmodel.isNumber : true
            onAccepted: root.save()
        }
        CheckboxField {
            objectName: "metricWritableCheck"
            Layout.preferredWidth: 1.5
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 12
            formGroup: root.viewmodel ? root.viewmodel.form : null
            controlName: "writable"
            label: VlmTr.t("sparkplugmetric.writable.label")
            HoverHandler { id: writableHover }
            ToolTip.visible: writableHover.hovered
            ToolTip.text: VlmTr.t("sparkplugmetric.writable.tooltip")
        }
    }

    GeneratorKindBox {
        objectName: "metricKindBox"
        Layout.preferredWidth: 320
        model: root.viewmodel ? root.viewmodel.generator : null
    }

    GeneratorEditor {
        objectName: "generatorEditor"
        Layout.fillWidth: true
        model: root.viewmodel ? root.viewmodel.generator : null
        instanceNumber: 1
        deviceName: ""
        interval: 1000
        dialogs: root.dialogs
    }

    Text {
        objectName: "mismatchLine"
        visible: root.viewmodel !== null && root.viewmodel.generatorMismatch
        Layout.fillWidth: true
        text: root.viewmodel ? VlmTr.t("sparkplugmetric.mismatch.error", [root.viewmodel.typeLabel]) : ""
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: CustomTheme.errorText
    }

    Item {
        id: actionsHolder
        Layout.fillWidth: true
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        visible: children.length > 0
    }
    property Item actions: RowLayout {
        parent: actionsHolder
        width: parent ? parent.width : implicitWidth
        spacing: 16
        OutlinedButton {
            id: cancelBtn
            objectName: "metricCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            id: saveBtn
            objectName: "metricSave"
            Layout.fillWidth: true
            text: VlmTr.t("simulator.save.button")
            onClicked: root.save()
        }
    }
}
