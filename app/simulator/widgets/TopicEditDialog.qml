import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the topic dialog (960 wide with its frame): the device and the
// topic's summary, then two tabs, the payload (topic, interval, generator
// with its preview) and MQTT (QoS, retain, the MQTT 5 properties, kept but
// read-only on a project without MQTT 5). Save (or Enter in the topic) with
// a valid form closes the dialog with the topic's JSON text; a failed save
// shows the tab of the failing field. Cancel closes it with none.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    // Made by the screen that opens the dialog, from the open project.
    property TopicEditViewmodel viewmodel: null
    // The window's dialogs, for the template field dialog.
    property VlmDialogService dialogs: null

    readonly property alias tabBar: tabBar
    readonly property alias saveButton: saveBtn
    readonly property alias cancelButton: cancelBtn
    readonly property bool mqtt5: viewmodel ? viewmodel.isMqtt5 : false

    signal saved(string topicJson)

    function control(name) { return root.viewmodel ? root.viewmodel.form.control(name) : null }
    function save() {
        if (!root.viewmodel) return
        const json = root.viewmodel.saveJson()
        if (json === "") {
            tabBar.currentIndex = root.viewmodel.tabOfFailure()
            return
        }
        root.saved(json)
        if (root.dialog) root.dialog.controller.closeWith(json)
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    Material.accent: CustomTheme.accent
    spacing: 8
    implicitWidth: 912

    Component.onCompleted: topicField.input.field.forceActiveFocus()
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { if (root.viewmodel) root.viewmodel.dispose() }
    }

    // A text field with its label and a line of help under it (the error
    // takes the help's place), taking an equal share of its row.
    component Field: ColumnLayout {
        id: fieldBox
        property string controlName
        property QtObject formControl: root.control(controlName)
        property string label
        property string helper: ""
        property string hint: ""
        property string tooltip: ""
        property bool readOnly: false
        property alias input: input
        spacing: 0
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            VlmReactiveTextField {
                id: input
                objectName: fieldBox.controlName + "Field"
                Layout.fillWidth: true
                control: fieldBox.formControl
                label: fieldBox.label
                field.placeholderText: fieldBox.hint !== "" ? fieldBox.label + " · " + fieldBox.hint : fieldBox.label
                field.readOnly: fieldBox.readOnly
                field.enabled: !fieldBox.readOnly
            }
            VlmIcon {
                visible: fieldBox.tooltip !== ""
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 14
                codePoint: VlmIcons.codePoint("help_outline")
                size: 18
                color: CustomTheme.secondaryText
                HoverHandler { id: tipHover }
                ToolTip.visible: tipHover.hovered
                ToolTip.text: fieldBox.tooltip
            }
        }
        VlmPlainText {
            objectName: fieldBox.controlName + "Helper"
            visible: fieldBox.helper !== "" && input.control !== null && input.control.errorText === ""
            Layout.fillWidth: true
            text: fieldBox.helper
            // The resolved range keeps both ends in one line; help texts wrap.
            wrapMode: fieldBox.controlName === "topic" ? Text.NoWrap : Text.Wrap
            maximumLineCount: 2
            elide: fieldBox.controlName === "topic" ? Text.ElideMiddle : Text.ElideRight
            font.pixelSize: 12
            color: CustomTheme.secondaryText
        }
    }

    VlmPlainText {
        objectName: "topicCaption"
        Layout.fillWidth: true
        text: root.viewmodel ? root.viewmodel.deviceCaption + " · " + root.viewmodel.mqttSummary : ""
        elide: Text.ElideRight
        font.pixelSize: 13
        color: CustomTheme.secondaryText
    }

    TabBar {
        id: tabBar
        objectName: "topicTabs"
        Layout.fillWidth: true
        TabButton { objectName: "payloadTab"; text: VlmTr.t("simulator.topicdialog.payload.tab") }
        TabButton { objectName: "mqttTab"; text: VlmTr.t("simulator.topicdialog.mqtt.tab") }
    }

    // The selected tab's page, at least 460 high. (A plain item: it follows
    // the height of its page as the page grows, the generator's fields and
    // preview included.)
    Item {
        objectName: "topicTabContent"
        Layout.fillWidth: true
        implicitHeight: Math.max(460, tabBar.currentIndex === 0 ? payloadPage.implicitHeight : mqttPage.implicitHeight)

        // The payload tab.
        ColumnLayout {
            id: payloadPage
            objectName: "payloadPage"
            width: parent.width
            visible: tabBar.currentIndex === 0
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 16
                Field {
                    id: topicField
                    controlName: "topic"
                    label: VlmTr.t("simulator.topicdialog.topic.label")
                    helper: root.viewmodel ? root.viewmodel.resolvedRange : ""
                    tooltip: VlmTr.t("simulator.topicdialog.topic.tooltip")
                    Layout.preferredWidth: 2
                    input.onAccepted: root.save()
                }
                Field {
                    controlName: "interval"
                    label: VlmTr.t("simulator.topicdialog.interval.label")
                }
                Field {
                    controlName: "upTo"
                    label: VlmTr.t("simulator.topicdialog.upto.label")
                    hint: VlmTr.t("simulator.topicdialog.upto.hint")
                    helper: VlmTr.t("simulator.topicdialog.upto.helper")
                }
                GeneratorKindBox {
                    objectName: "topicKindBox"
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
                instanceNumber: root.viewmodel ? root.viewmodel.firstInstance : 1
                deviceName: root.viewmodel ? root.viewmodel.deviceName : ""
                interval: root.viewmodel ? root.viewmodel.previewIntervalMs : 1000
                dialogs: root.dialogs
            }
        }

        // The MQTT tab.
        ColumnLayout {
            id: mqttPage
            objectName: "mqttPage"
            width: parent.width
            visible: tabBar.currentIndex === 1
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 16
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    Label {
                        text: VlmTr.t("addtopicdialog.qos.label")
                        font.pixelSize: 12
                        color: CustomTheme.secondaryText
                    }
                    ComboBox {
                        objectName: "qosBox"
                        Layout.fillWidth: true
                        model: [VlmTr.t("MqttQos.atMostOnce"), VlmTr.t("MqttQos.atLeastOnce"), VlmTr.t("MqttQos.exactlyOnce")]
                        currentIndex: root.control("qos") ? Number(root.control("qos").value) : 0
                        onActivated: index => root.control("qos").updateFromUser(index)
                    }
                }
                CheckboxField {
                    objectName: "retainCheck"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 12
                    formGroup: root.viewmodel ? root.viewmodel.form : null
                    controlName: "retain"
                    label: VlmTr.t("publishtopicdialog.retain.label")
                }
                Field {
                    controlName: "contentType"
                    label: VlmTr.t("publishtopicdialog.contenttype.label")
                    helper: VlmTr.t("simulator.topicdialog.contenttype.helper")
                    readOnly: !root.mqtt5
                }
                Field {
                    controlName: "messageExpiry"
                    label: VlmTr.t("publishtopicdialog.messageexpiry.label")
                    hint: VlmTr.t("simulator.topicdialog.none.hint")
                    readOnly: !root.mqtt5
                }
            }
            Text {
                objectName: "mqtt5Hint"
                visible: !root.mqtt5
                Layout.fillWidth: true
                text: VlmTr.t("mqtt5section.disabled.hint")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }

            Label {
                Layout.topMargin: 12
                text: VlmTr.t("simulator.topicdialog.userproperties.label")
                font.pixelSize: 14
                font.weight: Font.Medium
                color: CustomTheme.primaryText
            }
            Text {
                objectName: "noUserProperties"
                visible: root.viewmodel !== null && root.viewmodel.userProperties.length === 0
                text: VlmTr.t("simulator.topicdialog.nouserproperties.label")
                font.pixelSize: 14
                color: CustomTheme.secondaryText
            }
            Repeater {
                model: root.viewmodel ? root.viewmodel.userProperties.length : 0
                delegate: RowLayout {
                    id: propertyRow
                    required property int index
                    readonly property QtObject group: root.viewmodel.userProperties.at(index)
                    Layout.fillWidth: true
                    spacing: 16
                    VlmReactiveTextField {
                        objectName: "propertyKeyField" + propertyRow.index
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        control: propertyRow.group ? propertyRow.group.control("key") : null
                        label: VlmTr.t("publishtopicdialog.userpropertykey.label")
                        field.readOnly: !root.mqtt5
                    }
                    VlmReactiveTextField {
                        objectName: "propertyValueField" + propertyRow.index
                        Layout.fillWidth: true
                        Layout.preferredWidth: 2
                        Layout.alignment: Qt.AlignTop
                        control: propertyRow.group ? propertyRow.group.control("value") : null
                        label: VlmTr.t("publishtopicdialog.userpropertyvalue.label")
                        field.readOnly: !root.mqtt5
                    }
                    ToolButton {
                        objectName: "removePropertyButton" + propertyRow.index
                        Layout.alignment: Qt.AlignTop
                        enabled: root.mqtt5
                        ToolTip.visible: hovered
                        ToolTip.text: VlmTr.t("publishtopicdialog.removeuserproperty.tooltip")
                        contentItem: VlmIcon {
                            codePoint: VlmIcons.codePoint("close")
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: parent.enabled ? CustomTheme.primaryText : CustomTheme.shade(400)
                        }
                        onClicked: root.viewmodel.removeUserProperty(propertyRow.index)
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Button {
                    objectName: "addPropertyButton"
                    flat: true
                    enabled: root.mqtt5
                    contentItem: RowLayout {
                        spacing: 6
                        VlmIcon {
                            codePoint: VlmIcons.codePoint("add")
                            size: 18
                            color: parent.parent.enabled ? CustomTheme.primaryText : CustomTheme.shade(400)
                        }
                        Text {
                            text: VlmTr.t("publishtopicdialog.adduserproperty.button")
                            color: parent.parent.enabled ? CustomTheme.primaryText : CustomTheme.shade(400)
                            font.pixelSize: 14
                            font.weight: Font.Medium
                        }
                    }
                    onClicked: root.viewmodel.addUserProperty()
                }
            }
            Text {
                Layout.fillWidth: true
                text: VlmTr.t("simulator.topicdialog.userproperties.helper")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
        }
    }

    Item {
        id: actionsHolder
        Layout.fillWidth: true
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        visible: children.length > 0
    }
    property Item actions: ColumnLayout {
        parent: actionsHolder
        width: parent ? parent.width : implicitWidth
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            OutlinedButton {
                id: cancelBtn
                objectName: "topicCancel"
                Layout.fillWidth: true
                text: VlmTr.t("vlm.common.cancel")
                onClicked: root.cancel()
            }
            FilledButton {
                id: saveBtn
                objectName: "topicSave"
                Layout.fillWidth: true
                text: VlmTr.t("simulator.save.button")
                onClicked: root.save()
            }
        }
        Text {
            objectName: "restartHint"
            visible: root.viewmodel !== null && root.viewmodel.editing
            Layout.fillWidth: true
            text: VlmTr.t("simulator.topicdialog.restart.hint")
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: CustomTheme.secondaryText
        }
    }
}
