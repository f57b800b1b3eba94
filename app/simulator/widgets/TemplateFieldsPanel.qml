import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The template generator's panel: the template text and its JSON check on
// the left, the table of its named fields on the right. Delete removes a
// field at once; add and edit open the template field dialog and apply what
// it returns (a cancel changes nothing).
RowLayout {
    id: root

    property GeneratorEditorModel model: null
    property VlmDialogService dialogs: null

    // The template's form, taken once: the panel goes when the kind changes.
    property QtObject form: null
    Component.onCompleted: form = model ? model.form : null
    readonly property QtObject templateControl: form ? form.control("template") : null

    spacing: 16

    // Opens the field dialog for the field at `index`, or for a new field
    // when `index` is negative. The dialog's body is loaded by its URL: it
    // embeds a generator editor itself (never with a template).
    function editField(index) {
        if (!root.model || !root.dialogs) return
        const body = Qt.createComponent(Qt.resolvedUrl("TemplateFieldDialog.qml"))
        if (body.status !== Component.Ready) {
            console.warn(body.errorString())
            return
        }
        const fieldVm = root.model.fieldDialogViewmodel(index)
        const future = root.dialogs.openSimple({ title: VlmTr.t("simulator.templatefielddialog.title"), content: body,
                                                 contentProperties: { viewmodel: fieldVm, dialogs: root.dialogs },
                                                 width: 760 }, root)
        const target = root.model
        const finish = function() {
            const value = future.value
            if (value !== undefined && value !== null && value !== "" && target) target.applyFieldJson(index, value)
        }
        if (future.done) finish()
        else future.finished.connect(finish)
    }

    ColumnLayout {
        id: leftCol
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        spacing: 2
        MultiLineField {
            id: templateField
            objectName: "templateField"
            Layout.fillWidth: true
            Layout.preferredHeight: 8 * 20 + 30
            control: root.templateControl
            label: VlmTr.t("simulator.field.template.label")
            area.font.family: "DejaVu Sans Mono"
            area.font.pixelSize: 13
        }
        Text {
            readonly property string error: root.templateControl ? root.templateControl.errorText : ""
            objectName: "templateMessage"
            Layout.fillWidth: true
            text: error !== "" ? error : VlmTr.t("simulator.field.template.helper")
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            color: error !== "" ? CustomTheme.errorText : CustomTheme.secondaryText
        }
        CheckboxField {
            objectName: "validateJsonCheck"
            formGroup: root.form
            controlName: "validateJson"
            label: VlmTr.t("simulator.field.validatejson.label")
        }
    }

    ColumnLayout {
        objectName: "fieldTable"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            spacing: 8
            Label {
                Layout.preferredWidth: 80
                text: VlmTr.t("simulator.templatefield.name.column")
                elide: Text.ElideRight
                font.pixelSize: 12
                font.weight: Font.Medium
                color: CustomTheme.secondaryText
            }
            Label {
                Layout.fillWidth: true
                text: VlmTr.t("simulator.templatefield.generator.column")
                elide: Text.ElideRight
                font.pixelSize: 12
                font.weight: Font.Medium
                color: CustomTheme.secondaryText
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: CustomTheme.shade(300) }

        Repeater {
            model: root.model ? root.model.templateFieldNames : []
            delegate: RowLayout {
                id: fieldRow
                required property int index
                required property string modelData
                Layout.fillWidth: true
                spacing: 8
                VlmPlainText {
                    objectName: "fieldName" + fieldRow.index
                    Layout.preferredWidth: 80
                    Layout.maximumWidth: 80
                    text: fieldRow.modelData
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: CustomTheme.primaryText
                }
                Label {
                    objectName: "fieldKind" + fieldRow.index
                    Layout.fillWidth: true
                    text: root.model ? root.model.templateFieldKinds[fieldRow.index] || "" : ""
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: CustomTheme.secondaryText
                }
                ToolButton {
                    objectName: "editFieldButton" + fieldRow.index
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("simulator.templatefield.edit.tooltip")
                    contentItem: VlmIcon {
                        codePoint: VlmIcons.codePoint("edit")
                        size: 18
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: root.editField(fieldRow.index)
                }
                ToolButton {
                    objectName: "deleteFieldButton" + fieldRow.index
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("simulator.templatefield.delete.tooltip")
                    contentItem: VlmIcon {
                        codePoint: VlmIcons.codePoint("delete")
                        size: 18
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: root.model.removeTemplateField(fieldRow.index)
                }
            }
        }

        Button {
            objectName: "addFieldButton"
            flat: true
            enabled: root.dialogs !== null
            contentItem: RowLayout {
                spacing: 6
                VlmIcon { codePoint: VlmIcons.codePoint("add"); size: 18; color: CustomTheme.primaryText }
                Text {
                    text: VlmTr.t("simulator.templatefield.add.button")
                    color: CustomTheme.primaryText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
            }
            onClicked: root.editField(-1)
        }
    }
}
