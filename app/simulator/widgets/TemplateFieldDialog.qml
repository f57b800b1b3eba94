import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the template field dialog (760 wide with its frame): the
// field's name and generator kind, the generator editor (no template, no
// random image), Cancel and OK. OK (or Enter in the name) with a valid name
// and generator closes the dialog with the field's JSON text; Cancel closes
// it with none.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    // Made by the template panel (GeneratorEditorModel.fieldDialogViewmodel).
    property TemplateFieldViewmodel viewmodel: null
    property VlmDialogService dialogs: null

    readonly property alias okButton: okBtn
    readonly property alias cancelButton: cancelBtn

    signal saved(string fieldJson)

    function ok() {
        if (!root.viewmodel) return
        const json = root.viewmodel.saveJson()
        if (json === "") return
        root.saved(json)
        if (root.dialog) root.dialog.controller.closeWith(json)
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    Material.accent: CustomTheme.accent
    spacing: 12
    implicitWidth: 712

    Component.onCompleted: nameField.field.forceActiveFocus()
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { if (root.viewmodel) root.viewmodel.dispose() }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 12
        spacing: 16
        VlmReactiveTextField {
            id: nameField
            objectName: "fieldNameField"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            control: root.viewmodel ? root.viewmodel.form.control("name") : null
            label: VlmTr.t("simulator.templatefield.name.label")
            onAccepted: root.ok()
        }
        GeneratorKindBox {
            objectName: "fieldKindBox"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            model: root.viewmodel ? root.viewmodel.generator : null
        }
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
            objectName: "fieldCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            id: okBtn
            objectName: "fieldOk"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.ok")
            onClicked: root.ok()
        }
    }
}
