import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the add-topic dialog: a topic filter with the project's recent
// topics, QoS and colour, and the MQTT 5 options. Subscribe adds and closes;
// "Subscribe and add another" adds and clears the filter for the next one.
// A filter that the project already has is refused with an error dialog.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null

    readonly property AddTopicViewmodel viewmodel: vm
    readonly property alias topicField: topic
    readonly property alias qosBox: qos
    readonly property alias colorBox: colorBox
    readonly property alias mqtt5Section: mqtt5
    readonly property alias retainHandlingBox: retainHandling
    readonly property alias subscribeButton: subscribeBtn
    readonly property alias subscribeNewButton: subscribeNewBtn
    readonly property alias cancelButton: cancelBtn

    function control(name) { return vm.form.control(name) }

    // The two subscribe buttons and Enter in the filter field.
    function ok(keepOpen) {
        const result = vm.subscribe(keepOpen === true)
        if (result === AddTopicViewmodel.Duplicate) {
            AppProviders.dialogs.open({ type: BaseDialogType.Error,
                                        message: VlmTr.t("addtopicdialog.duplicatetopic.error") }, root)
        } else if (result === AddTopicViewmodel.Added) {
            if (keepOpen === true) topic.field.forceActiveFocus()
            else if (root.dialog) root.dialog.controller.dismiss()
        } else if (vm.lastError() !== "") {
            AppProviders.showError(vm.lastError())
        }
    }

    spacing: 0
    implicitWidth: 772

    AddTopicViewmodel { id: vm }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }

    VlmReactiveForm {
        formGroup: vm.form
        Layout.fillWidth: true

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            VlmFormRow {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    VlmReactiveTextField {
                        id: topic
                        objectName: "topicNameField"
                        Layout.fillWidth: true
                        control: root.control("topicName")
                        label: VlmTr.t("addtopicdialog.topicname.label")
                        field.focus: true
                        onAccepted: root.ok(false)
                    }
                    ToolButton {
                        objectName: "recentTopicsButton"
                        Layout.alignment: Qt.AlignTop
                        enabled: vm.recentTopics.length > 0
                        contentItem: VlmIcon {
                            codePoint: VlmIcons.codePoint("expand_more")
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            opacity: parent.enabled ? 0.8 : 0.3
                        }
                        onClicked: recentMenu.open()
                        Menu {
                            id: recentMenu
                            y: parent.height
                            Repeater {
                                model: vm.recentTopics
                                MenuItem {
                                    required property string modelData
                                    text: modelData
                                    onTriggered: root.control("topicName").updateFromUser(modelData)
                                }
                            }
                        }
                    }
                }
            }
            VlmFormRow {
                // QoS and colour share the row 5 : 2.
                ColumnLayout {
                    Layout.preferredWidth: (parent.width - parent.spacing) * 5 / 7
                    spacing: 0
                    Label { text: VlmTr.t("addtopicdialog.qos.label"); font.pixelSize: 12; opacity: 0.7 }
                    ComboBox {
                        id: qos
                        objectName: "qosBox"
                        Layout.fillWidth: true
                        model: vm.qosLevels
                        displayText: VlmTr.t("MqttQos." + vm.qosLevels[currentIndex])
                        currentIndex: Math.max(0, vm.qosLevels.indexOf(root.control("qos").value))
                        delegate: MenuItem {
                            required property string modelData
                            width: qos.width
                            text: VlmTr.t("MqttQos." + modelData)
                        }
                        onActivated: index => root.control("qos").updateFromUser(vm.qosLevels[index])
                    }
                }
                ColumnLayout {
                    Layout.preferredWidth: (parent.width - parent.spacing) * 2 / 7
                    spacing: 0
                    Label { text: VlmTr.t("addtopicdialog.color.label"); font.pixelSize: 12; opacity: 0.7 }
                    ComboBox {
                        id: colorBox
                        objectName: "colorBox"
                        Layout.fillWidth: true
                        model: vm.defaultColors
                        currentIndex: Math.max(0, vm.defaultColors.indexOf(root.control("color").value))
                        contentItem: Item {
                            implicitWidth: 80
                            implicitHeight: 24
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                x: 12
                                width: 80
                                height: 24
                                radius: 4
                                color: vm.colorOf(root.control("color").value)
                            }
                        }
                        delegate: MenuItem {
                            required property var modelData
                            width: colorBox.width
                            contentItem: Item {
                                implicitWidth: 80
                                implicitHeight: 24
                                Rectangle { width: 80; height: 24; radius: 4; color: vm.colorOf(modelData) }
                            }
                        }
                        onActivated: index => root.control("color").updateFromUser(vm.defaultColors[index])
                    }
                }
            }
            Mqtt5Section {
                id: mqtt5
                objectName: "mqtt5Section"
                title: VlmTr.t("addtopicdialog.mqtt5options.label")
                enabled: vm.isMqtt5

                VlmFormRow {
                    CheckboxField {
                        objectName: "noLocalBox"
                        Layout.preferredWidth: 1000
                        controlName: "noLocal"
                        formGroup: vm.form
                        label: VlmTr.t("addtopicdialog.nolocal.label")
                    }
                    CheckboxField {
                        objectName: "retainAsPublishedBox"
                        Layout.preferredWidth: 1000
                        controlName: "retainAsPublished"
                        formGroup: vm.form
                        label: VlmTr.t("addtopicdialog.retainaspublished.label")
                    }
                }
                VlmFormRow {
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { text: VlmTr.t("addtopicdialog.retainhandling.label"); font.pixelSize: 12; opacity: 0.7 }
                        ComboBox {
                            id: retainHandling
                            objectName: "retainHandlingBox"
                            Layout.fillWidth: true
                            model: vm.retainHandlings
                            displayText: VlmTr.t("addtopicdialog.retainhandling." + vm.retainHandlings[currentIndex])
                            currentIndex: Math.max(0, vm.retainHandlings.indexOf(root.control("retainHandling").value))
                            delegate: MenuItem {
                                required property string modelData
                                width: retainHandling.width
                                text: VlmTr.t("addtopicdialog.retainhandling." + modelData)
                            }
                            onActivated: index => root.control("retainHandling").updateFromUser(vm.retainHandlings[index])
                        }
                    }
                }
            }
        }
    }

    // The buttons, kept in view under the form by the dialog.
    property Item actions: RowLayout {
        // Three buttons of one width, the widest label's.
        readonly property real buttonWidth: Math.max(cancelBtn.implicitWidth, subscribeBtn.implicitWidth,
                                                     subscribeNewBtn.implicitWidth)
        spacing: 16
        Item { Layout.fillWidth: true }
        OutlinedButton {
            id: cancelBtn
            objectName: "cancelButton"
            Layout.preferredWidth: parent.buttonWidth
            text: VlmTr.t("vlm.common.cancel")
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
        FilledButton {
            id: subscribeBtn
            objectName: "subscribeButton"
            Layout.preferredWidth: parent.buttonWidth
            text: VlmTr.t("addtopicdialog.subscribe.button")
            onClicked: root.ok(false)
        }
        FilledButton {
            id: subscribeNewBtn
            objectName: "subscribeNewButton"
            Layout.preferredWidth: parent.buttonWidth
            text: VlmTr.t("addtopicdialog.subscribenew.button")
            onClicked: root.ok(true)
        }
    }
}
