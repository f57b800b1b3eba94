import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the schema JSON dialog (720 wide): a topic's payload schema as
// JSON Schema text. `schema` is the schema value to start from (none gives
// a new object schema). Save with a valid text closes the dialog with the
// new schema value, unless that save is the first to find keys the schema
// cannot hold: they are listed under the buttons, and the next save applies
// the schema without them. Cancel closes it with none.
ColumnLayout {
    id: root

    property var dialog: null
    property var schema: null

    readonly property SchemaJsonViewmodel viewmodel: vm
    readonly property alias textArea: area

    function control() { return vm.form ? vm.form.control("text") : null }
    function save() {
        if (!vm.press()) return
        if (root.dialog) root.dialog.controller.closeWith(vm.result())
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    spacing: 4
    implicitWidth: 720

    SchemaJsonViewmodel { id: vm }
    onSchemaChanged: vm.open(root.schema)
    Component.onCompleted: {
        vm.open(root.schema)
        area.forceActiveFocus()
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }

    VlmPlainText {
        objectName: "schemaJsonLabel"
        Layout.fillWidth: true
        text: VlmTr.t("schemajsondialog.text.label")
        font.pixelSize: 12
        color: area.activeFocus ? CustomTheme.primaryText : CustomTheme.secondaryText
    }
    ScrollView {
        id: scroller
        objectName: "schemaJsonScroll"
        Layout.fillWidth: true
        // Exactly 18 lines of text, with the field's padding.
        Layout.preferredHeight: Math.ceil(metrics.lineSpacing) * 18 + area.topPadding + area.bottomPadding
        clip: true
        TextArea {
            id: area
            objectName: "schemaJsonText"
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 13
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.NoWrap
            selectByMouse: true
            padding: 8
            text: root.control() && root.control().value !== undefined && root.control().value !== null
                  ? String(root.control().value) : ""
            onTextChanged: if (root.control() && root.control().value !== text) root.control().updateFromUser(text)
            onActiveFocusChanged: if (!activeFocus && root.control()) root.control().markAsTouched()
            background: Rectangle {
                color: "transparent"
                radius: 4
                border.width: area.activeFocus ? 2 : 1
                border.color: root.control() && root.control().errorText !== "" ? CustomTheme.errorText
                              : area.activeFocus ? CustomTheme.primaryText : CustomTheme.shade(400)
            }
        }
    }
    FontMetrics { id: metrics; font: area.font }
    VlmPlainText {
        objectName: "schemaJsonError"
        Layout.fillWidth: true
        visible: text.length > 0
        text: root.control() ? root.control().errorText : ""
        color: CustomTheme.errorText
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
    VlmPlainText {
        objectName: "schemaJsonHelper"
        Layout.fillWidth: true
        text: VlmTr.t("schemajsondialog.text.helper")
        color: CustomTheme.secondaryText
        font.pixelSize: 12
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }

    Item {
        id: actionsHolder
        Layout.fillWidth: true
        Layout.topMargin: 16
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        visible: children.length > 0
    }
    property Item actions: ColumnLayout {
        parent: actionsHolder
        width: parent ? parent.width : implicitWidth
        spacing: 4
        VlmFormRow {
            spacing: 16
            OutlinedButton {
                objectName: "schemaJsonCancel"
                Layout.fillWidth: true
                text: VlmTr.t("vlm.common.cancel")
                onClicked: root.cancel()
            }
            FilledButton {
                objectName: "schemaJsonSave"
                Layout.fillWidth: true
                text: VlmTr.t("vlm.common.save")
                onClicked: root.save()
            }
        }
        Repeater {
            model: vm.warnings
            delegate: VlmPlainText {
                required property string modelData
                objectName: "schemaJsonWarning"
                Layout.fillWidth: true
                text: modelData
                color: CustomTheme.errorText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }
}
