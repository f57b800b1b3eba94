import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the schema field dialog (480 wide): one field of a topic's
// payload schema. `schema` is the schema value (none without a schema),
// `path` the path of the field edited (none adds a field) and `required`
// its mark. The controls shown follow the type; hidden ones keep what was
// typed. Save (or Enter in a one-line field) with a valid form closes the
// dialog with a SchemaFieldResult value; Cancel closes it with none.
ColumnLayout {
    id: root

    property var dialog: null
    property var schema: null
    property var path: null
    property bool required: false

    readonly property SchemaFieldViewmodel viewmodel: vm
    readonly property alias pathField: pathField

    function control(name) { return vm.form ? vm.form.control(name) : null }
    function save() {
        if (!vm.submit()) return
        if (root.dialog) root.dialog.controller.closeWith(vm.result())
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }
    function reload() { vm.open(root.schema, root.path, root.required) }

    spacing: 0
    implicitWidth: 480

    SchemaFieldViewmodel { id: vm }
    onSchemaChanged: Qt.callLater(root.reload)
    onPathChanged: Qt.callLater(root.reload)
    onRequiredChanged: Qt.callLater(root.reload)
    Component.onCompleted: {
        root.reload()
        pathField.field.forceActiveFocus()
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }

    component Caption: VlmPlainText {
        font.pixelSize: 12
        color: CustomTheme.secondaryText
    }
    // A one-line number field over "minimum" or "maximum".
    component NumberField: ColumnLayout {
        id: numberField
        property string name
        property string label
        readonly property QtObject control: root.control(name)
        readonly property alias input: numberInput
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        spacing: 2
        TextField {
            id: numberInput
            objectName: numberField.name + "Field"
            Layout.fillWidth: true
            placeholderText: numberField.label
            placeholderTextColor: CustomTheme.secondaryText
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onTextEdited: vm.setNumberText(numberField.name, text)
            onActiveFocusChanged: if (!activeFocus && numberField.control) numberField.control.markAsTouched()
            onAccepted: root.save()
            Connections {
                target: vm
                // A new form: the field shows its value.
                function onChanged() { if (!numberInput.activeFocus) numberInput.text = vm.numberText(numberField.name) }
            }
            Component.onCompleted: text = vm.numberText(numberField.name)
            Text {
                visible: numberInput.text.length > 0
                text: numberField.label
                y: -height + 6
                x: numberInput.leftPadding
                font.pixelSize: 11
                color: CustomTheme.secondaryText
            }
        }
    }

    VlmReactiveForm {
        formGroup: vm.form
        Layout.fillWidth: true

        // Path and type.
        VlmFormRow {
            crossAxisAlignment: Qt.AlignTop
            spacing: 12
            VlmReactiveTextField {
                id: pathField
                objectName: "pathField"
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                Layout.preferredWidth: 3
                Layout.topMargin: 8
                control: root.control("path")
                label: VlmTr.t("schemafielddialog.path.label")
                field.font.family: "DejaVu Sans Mono"
                onAccepted: root.save()
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                Layout.preferredWidth: 2
                spacing: 0
                Caption { text: VlmTr.t("schemafielddialog.type.label") }
                ComboBox {
                    objectName: "typeBox"
                    Layout.fillWidth: true
                    model: vm.typeLabels
                    currentIndex: Math.max(0, vm.typeNames.indexOf(vm.type))
                    onActivated: index => root.control("type").updateFromUser(vm.typeNames[index])
                }
            }
        }
        Caption {
            objectName: "pathHelper"
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            text: VlmTr.t("schemafielddialog.path.helper")
            wrapMode: Text.Wrap
        }

        // Unit and range of a number.
        VlmFormRow {
            objectName: "numberRow"
            visible: vm.isNumber
            Layout.topMargin: 4
            crossAxisAlignment: Qt.AlignTop
            spacing: 12
            VlmReactiveTextField {
                objectName: "unitField"
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.topMargin: 8
                control: root.control("unit")
                label: VlmTr.t("doceditor.unit.label")
                onAccepted: root.save()
            }
            NumberField {
                objectName: "minimumBox"
                Layout.topMargin: 8
                name: "minimum"
                label: VlmTr.t("doceditor.min.label")
            }
            NumberField {
                objectName: "maximumBox"
                Layout.topMargin: 8
                name: "maximum"
                label: VlmTr.t("doceditor.max.label")
            }
        }

        // The bounds' messages, under the row at its full width.
        Repeater {
            model: vm.isNumber ? ["minimum", "maximum"] : []
            delegate: VlmPlainText {
                required property string modelData
                readonly property QtObject control: root.control(modelData)
                objectName: modelData + "Error"
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                // "Not a number" names its field; the range message speaks for itself.
                text: !control || control.errorText === "" ? ""
                      : control.errorKey === "schemafielddialog.number.error"
                        ? VlmTr.t(modelData === "minimum" ? "doceditor.min.label" : "doceditor.max.label") + ": " + control.errorText
                        : control.errorText
                visible: text.length > 0
                color: CustomTheme.errorText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }

        // The format of a string.
        ColumnLayout {
            objectName: "formatRow"
            visible: vm.isString
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.bottomMargin: 8
            spacing: 0
            Caption { text: VlmTr.t("schemafielddialog.format.label") }
            ComboBox {
                id: formatBox
                objectName: "formatBox"
                Layout.fillWidth: true
                readonly property var stored: root.control("format") ? root.control("format").value : undefined
                readonly property bool storedIsOther: stored !== undefined && stored !== null && stored !== ""
                                                      && vm.formats.indexOf(stored) < 0
                // A stored format that is none of the four stays shown as it is.
                readonly property var values: storedIsOther ? vm.formats.concat([stored]) : vm.formats
                model: values.map(v => v === "" ? VlmTr.t("schemafielddialog.format.none") : v)
                currentIndex: {
                    const v = stored === undefined || stored === null ? "" : stored
                    return Math.max(0, values.indexOf(v))
                }
                onActivated: index => root.control("format").updateFromUser(values[index] === "" ? null : values[index])
            }
        }

        // The allowed values of a string or a number.
        ReactiveTagField {
            objectName: "enumField"
            visible: vm.isString || vm.isNumber
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            control: root.control("enum")
            label: VlmTr.t("schemafielddialog.enum.label")
        }

        // The description, one line growing to three.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Caption {
                visible: descriptionArea.text.length > 0
                text: VlmTr.t("doceditor.fielddescription.label")
            }
            TextArea {
                id: descriptionArea
                objectName: "descriptionField"
                Layout.fillWidth: true
                Layout.maximumHeight: descriptionMetrics.height * 3 + topPadding + bottomPadding
                placeholderText: VlmTr.t("doceditor.fielddescription.label")
                placeholderTextColor: CustomTheme.secondaryText
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                readonly property QtObject control: root.control("description")
                text: control && control.value !== undefined && control.value !== null ? String(control.value) : ""
                onTextChanged: if (control && control.value !== text) control.updateFromUser(text)
                onActiveFocusChanged: if (!activeFocus && control) control.markAsTouched()
                FontMetrics { id: descriptionMetrics; font: descriptionArea.font }
            }
            VlmPlainText {
                objectName: "descriptionError"
                Layout.fillWidth: true
                text: descriptionArea.control ? descriptionArea.control.errorText : ""
                visible: text.length > 0
                color: CustomTheme.errorText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }

        CheckboxField {
            objectName: "requiredField"
            visible: !vm.isItems
            formGroup: vm.form
            controlName: "required"
            label: VlmTr.t("schemafielddialog.required.label")
        }
    }

    Item {
        id: actionsHolder
        Layout.fillWidth: true
        Layout.topMargin: 16
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        visible: children.length > 0
    }
    property Item actions: VlmFormRow {
        parent: actionsHolder
        width: parent ? parent.width : implicitWidth
        spacing: 16
        OutlinedButton {
            objectName: "schemaFieldCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            objectName: "schemaFieldSave"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.save")
            onClicked: root.save()
        }
    }
}
