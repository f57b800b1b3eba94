import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The four sections of a documented topic in the topic editor: payload
// (format, encoding; unit, range and allowed values by format; the schema
// of a JSON payload; the examples), delivery, MQTT 5 (open only for an
// MQTT 5 project) and access. `editor` is the TopicDocEditor they belong to.
ColumnLayout {
    id: root

    property Item editor: null
    readonly property QtObject form: root.editor ? root.editor.form : null
    readonly property QtObject model: root.editor ? root.editor.model : null
    readonly property string format: root.editor ? (root.editor.valueOf("payloadFormat") || "") : ""
    readonly property alias mqtt5Section: mqtt5

    function hint(key) { return root.editor ? root.editor.hint(key) : "" }

    spacing: 8
    Layout.fillWidth: true

    // ---- payload
    DocSectionTitle { title: VlmTr.t("doceditor.payload.section") }
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        DocDropdown {
            objectName: "docFormatField"
            Layout.preferredWidth: 2
            form: root.form; controlName: "payloadFormat"
            label: VlmTr.t("doceditor.format.label")
            choices: DocWidgets.choices("format")
            helperText: root.hint("payloadFormat")
        }
        DocTextField {
            objectName: "docEncodingField"
            Layout.preferredWidth: 2
            form: root.form; controlName: "encoding"
            label: VlmTr.t("doceditor.encoding.label")
        }
        DocTextField {
            objectName: "docUnitField"
            visible: root.format === "number"
            Layout.preferredWidth: 1
            form: root.form; controlName: "unit"
            label: VlmTr.t("doceditor.unit.label")
        }
        DocNumberField {
            objectName: "docMinField"
            visible: root.format === "number"
            Layout.preferredWidth: 1
            form: root.form; controlName: "min"
            label: VlmTr.t("doceditor.min.label")
            helperText: root.hint("min")
        }
        DocNumberField {
            objectName: "docMaxField"
            visible: root.format === "number"
            Layout.preferredWidth: 1
            form: root.form; controlName: "max"
            label: VlmTr.t("doceditor.max.label")
        }
    }
    ReactiveTagField {
        objectName: "docAllowedValuesField"
        visible: root.format === "number" || root.format === "string"
        formGroup: root.form; controlName: "allowedValues"
        label: VlmTr.t("doceditor.allowedvalues.label")
    }
    SchemaTable {
        objectName: "docSchemaTable"
        visible: root.format === "json"
        Layout.fillWidth: true
        Layout.topMargin: 8
        editor: root.model
        dialogs: root.editor ? root.editor.schemaDialogs : null
    }
    Label {
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: VlmTr.t("doceditor.examples.label")
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: CustomTheme.primaryText
    }
    Repeater {
        id: exampleRows
        readonly property QtObject rows: root.model ? root.model.array("examples") : null
        model: rows ? rows.length : 0
        RowLayout {
            required property int index
            objectName: "docExampleRow" + index
            readonly property QtObject row: exampleRows.rows ? exampleRows.rows.at(index) : null
            Layout.fillWidth: true
            spacing: 16
            DocTextField {
                Layout.preferredWidth: 3
                control: parent.row ? parent.row.control("payload") : null
                label: VlmTr.t("doceditor.examplepayload.label")
                minLines: 1
                maxLines: 8
                monospace: true
            }
            DocTextField {
                Layout.preferredWidth: 2
                Layout.alignment: Qt.AlignTop
                control: parent.row ? parent.row.control("note") : null
                label: VlmTr.t("doceditor.examplenote.label")
            }
            DocRemoveButton { onClicked: root.model.removeAt("examples", parent.index) }
        }
    }
    DocAddButton {
        objectName: "docAddExampleButton"
        label: VlmTr.t("doceditor.addexample.button")
        handler: function() { root.model.addExample() }
    }

    // ---- delivery
    DocSectionTitle { title: VlmTr.t("doceditor.delivery.section") }
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        DocDropdown {
            objectName: "docQosField"
            form: root.form; controlName: "qos"
            label: VlmTr.t("doceditor.qos.label")
            choices: DocWidgets.choices("qos")
            helperText: root.hint("qos")
        }
        DocDropdown {
            objectName: "docRetainField"
            form: root.form; controlName: "retain"
            label: VlmTr.t("doceditor.retain.label")
            choices: DocWidgets.choices("retain")
            helperText: root.hint("retain")
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        DocDropdown {
            objectName: "docIntervalField"
            form: root.form; controlName: "intervalKind"
            label: VlmTr.t("doceditor.interval.label")
            choices: DocWidgets.choices("interval")
        }
        DocTextField {
            objectName: "docNominalField"
            form: root.form; controlName: "nominalInterval"
            label: VlmTr.t("doceditor.nominal.label")
            helperText: root.hint("nominalInterval") !== "" ? root.hint("nominalInterval") : VlmTr.t("doceditor.duration.helper")
        }
        DocTextField {
            objectName: "docStaleAfterField"
            form: root.form; controlName: "staleAfter"
            label: VlmTr.t("doceditor.staleafter.label")
        }
    }
    CheckboxField {
        objectName: "docLastWillField"
        formGroup: root.form
        controlName: "lastWill"
        label: VlmTr.t("doceditor.lastwill.label")
    }

    // ---- MQTT 5
    Mqtt5Section {
        id: mqtt5
        objectName: "docMqtt5Section"
        Layout.topMargin: 8
        title: VlmTr.t("doceditor.mqtt5.section")
        enabled: root.model !== null && root.model.isMqtt5

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                DocTextField {
                    objectName: "docContentTypeField"
                    form: root.form; controlName: "contentType"
                    label: VlmTr.t("doceditor.contenttype.label")
                }
                DocNumberField {
                    objectName: "docMessageExpiryField"
                    form: root.form; controlName: "messageExpiry"
                    label: VlmTr.t("doceditor.messageexpiry.label")
                    whole: true
                }
            }
            CheckboxField {
                objectName: "docUtf8Field"
                formGroup: root.form
                controlName: "utf8Payload"
                label: VlmTr.t("doceditor.utf8payload.label")
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                DocTextField {
                    objectName: "docResponseTopicField"
                    form: root.form; controlName: "responseTopic"
                    label: VlmTr.t("doceditor.responsetopic.label")
                }
                DocTextField {
                    objectName: "docCorrelationDataField"
                    form: root.form; controlName: "correlationData"
                    label: VlmTr.t("doceditor.correlationdata.label")
                }
            }
            Repeater {
                id: propertyRows
                readonly property QtObject rows: root.model ? root.model.array("userProperties") : null
                model: rows ? rows.length : 0
                RowLayout {
                    required property int index
                    objectName: "docUserPropertyRow" + index
                    readonly property QtObject row: propertyRows.rows ? propertyRows.rows.at(index) : null
                    Layout.fillWidth: true
                    spacing: 16
                    DocTextField { control: parent.row ? parent.row.control("key") : null; label: VlmTr.t("doceditor.userpropertykey.label") }
                    DocTextField { control: parent.row ? parent.row.control("description") : null; label: VlmTr.t("doceditor.fielddescription.label") }
                    DocTextField { control: parent.row ? parent.row.control("example") : null; label: VlmTr.t("doceditor.userpropertyexample.label") }
                    DocRemoveButton { onClicked: root.model.removeAt("userProperties", parent.index) }
                }
            }
            DocAddButton {
                objectName: "docAddUserPropertyButton"
                label: VlmTr.t("doceditor.adduserproperty.button")
                handler: root.model !== null && root.model.isMqtt5 ? function() { root.model.addUserProperty() } : null
            }
        }
    }

    // ---- access
    DocSectionTitle { title: VlmTr.t("doceditor.access.section") }
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        ReactiveTagField {
            objectName: "docProducersField"
            formGroup: root.form; controlName: "producers"
            label: VlmTr.t("doceditor.producers.label")
        }
        ReactiveTagField {
            objectName: "docConsumersField"
            formGroup: root.form; controlName: "consumers"
            label: VlmTr.t("doceditor.consumers.label")
        }
        DocDropdown {
            objectName: "docSensitivityField"
            Layout.alignment: Qt.AlignTop
            form: root.form; controlName: "sensitivity"
            label: VlmTr.t("doceditor.sensitivity.label")
            choices: DocWidgets.choices("sensitivity")
        }
    }
    DocTextField {
        objectName: "docAccessNotesField"
        form: root.form; controlName: "accessNotes"
        label: VlmTr.t("doceditor.accessnotes.label")
        minLines: 2
        maxLines: 8
    }
}
