import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the project settings dialog: the project's name and broker
// settings, the public test brokers of the host field, and the certificate
// files. OK closes the dialog with true once the form is valid (the project
// is then in the view model); Cancel closes it with no value.
ColumnLayout {
    id: root

    // The dialog's form (ProjectEditViewmodel), set by whoever shows it.
    property ProjectEditViewmodel viewmodel
    // The simple dialog around this body.
    property var dialog: null
    // Asks for one file and calls `done(path)` with the chosen path; never
    // called when the user cancels. A dialog that cannot be shown says why.
    // Tests put their own in its place.
    property var pickFile: function(done) {
        FilePicker.pickFile(root, VlmTr.t("projectedit.selectfile.tooltip"), [], done, function(message) {
            AppProviders.dialogs.open({ type: BaseDialogType.Error, title: VlmTr.t("projectedit.selectfile.error.title"),
                                        message: message }, root)
        })
    }

    readonly property alias okButton: okBtn
    readonly property alias cancelButton: cancelBtn
    readonly property alias hostField: host

    function control(name) { return viewmodel ? viewmodel.control(name) : null }
    function ok() {
        if (viewmodel && viewmodel.saveModel() && dialog)
            dialog.controller.closeWith(true)
    }

    spacing: 0
    implicitWidth: 592

    component Heading: VlmPlainText {
        Layout.fillWidth: true
        Layout.topMargin: 16
        font.pixelSize: 14
        font.weight: 600
    }
    component EndButton: ToolButton {
        property string iconName
        property string tip
        Layout.preferredWidth: 40
        Layout.alignment: Qt.AlignTop
        hoverEnabled: true
        ToolTip.visible: tip.length > 0 && hovered
        ToolTip.text: tip
        contentItem: VlmIcon {
            codePoint: VlmIcons.codePoint(parent.iconName)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            opacity: parent.enabled ? 0.8 : 0.3
        }
    }

    VlmReactiveForm {
        formGroup: root.viewmodel ? root.viewmodel.form : null
        Layout.fillWidth: true

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            VlmFormRow {
                VlmReactiveTextField {
                    id: nameField
                    objectName: "projectNameField"
                    Layout.fillWidth: true
                    control: root.control("projectName")
                    label: VlmTr.t("projectedit.projectname.label")
                    field.focus: true
                    onAccepted: host.field.forceActiveFocus()
                }
            }
            Heading { text: VlmTr.t("projectedit.mqttsetting.label") }
            VlmFormRow {
                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 3000
                    spacing: 0
                    VlmReactiveTextField {
                        id: host
                        objectName: "hostField"
                        Layout.fillWidth: true
                        control: root.control("mqttHostname")
                        label: VlmTr.t("projectedit.mqqthostname.label")
                        onAccepted: port.field.forceActiveFocus()
                        Connections {
                            target: host.field
                            function onTextEdited() { root.viewmodel.hostnameFieldChanged(host.field.text) }
                        }
                    }
                    EndButton {
                        objectName: "testBrokersButton"
                        iconName: "expand_more"
                        onClicked: brokerMenu.open()
                        Menu {
                            id: brokerMenu
                            y: parent.height
                            Repeater {
                                model: root.viewmodel ? root.viewmodel.testBrokers : []
                                MenuItem {
                                    required property string modelData
                                    text: modelData
                                    onTriggered: root.viewmodel.hostnameFieldChanged(modelData)
                                }
                            }
                        }
                    }
                }
                VlmReactiveTextField {
                    id: port
                    objectName: "portField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1000
                    control: root.control("port")
                    label: VlmTr.t("projectedit.port.label")
                    field.inputMethodHints: Qt.ImhDigitsOnly
                    onAccepted: clientId.field.forceActiveFocus()
                }
            }
            VlmFormRow {
                VlmReactiveTextField {
                    id: clientId
                    objectName: "clientIdField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 3000
                    control: root.control("clientId")
                    label: VlmTr.t("projectedit.clientid.label")
                    onAccepted: user.field.forceActiveFocus()
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2000
                    spacing: 0
                    Label {
                        text: VlmTr.t("projectedit.protocolversion.label")
                        font.pixelSize: 12
                        opacity: 0.7
                    }
                    ComboBox {
                        id: version
                        objectName: "protocolVersionBox"
                        Layout.fillWidth: true
                        textRole: "text"
                        valueRole: "value"
                        model: [{ value: "v311", text: "MQTT 3.1.1" }, { value: "v5", text: "MQTT 5" }]
                        currentIndex: root.control("protocolVersion") && root.control("protocolVersion").value === "v311" ? 0 : 1
                        onActivated: root.control("protocolVersion").updateFromUser(currentValue)
                    }
                }
            }
            VlmFormRow {
                VlmReactiveTextField {
                    id: user
                    objectName: "usernameField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2000
                    control: root.control("username")
                    label: VlmTr.t("projectedit.username.label")
                    onAccepted: password.field.forceActiveFocus()
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2000
                    spacing: 0
                    VlmReactiveTextField {
                        id: password
                        objectName: "passwordField"
                        Layout.fillWidth: true
                        control: root.control("password")
                        label: VlmTr.t("projectedit.password.label")
                        echoMode: root.viewmodel && root.viewmodel.isPasswordObscureText ? TextInput.Password : TextInput.Normal
                        onAccepted: sessionExpiry.field.forceActiveFocus()
                    }
                    EndButton {
                        iconName: "visibility"
                        onClicked: root.viewmodel.isPasswordObscureText = !root.viewmodel.isPasswordObscureText
                    }
                }
            }
            VlmFormRow {
                CheckboxField {
                    objectName: "useSslBox"
                    Layout.preferredWidth: 1000
                    controlName: "useSsl"
                    formGroup: root.viewmodel ? root.viewmodel.form : null
                    label: VlmTr.t("projectedit.usessl")
                }
                CheckboxField {
                    objectName: "useWebSocketBox"
                    Layout.preferredWidth: 1000
                    controlName: "useWebSocket"
                    formGroup: root.viewmodel ? root.viewmodel.form : null
                    label: VlmTr.t("projectedit.usewebsockets")
                }
            }
            VlmFormRow {
                CheckboxField {
                    objectName: "cleanStartBox"
                    Layout.preferredWidth: 1000
                    controlName: "cleanStart"
                    formGroup: root.viewmodel ? root.viewmodel.form : null
                    label: VlmTr.t("projectedit.cleanstart")
                }
                VlmReactiveTextField {
                    id: sessionExpiry
                    objectName: "sessionExpiryField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1000
                    control: root.control("sessionExpiryInterval")
                    label: VlmTr.t("projectedit.sessionexpiry.label")
                    field.inputMethodHints: Qt.ImhDigitsOnly
                    onAccepted: caFile.field.forceActiveFocus()
                }
            }
            Heading { text: VlmTr.t("projectedit.certificates.label") }
            VlmFormRow {
                FileField {
                    id: caFile
                    objectName: "caCertificateField"
                    name: "caCertificate"
                    label: VlmTr.t("projectedit.cacertificate.label")
                    Layout.preferredWidth: 1000
                    onAccepted: clientCertificate.field.forceActiveFocus()
                }
            }
            VlmFormRow {
                FileField {
                    id: clientCertificate
                    objectName: "clientCertificateField"
                    name: "clientCertificate"
                    label: VlmTr.t("projectedit.clientcertificate.label")
                    Layout.preferredWidth: 1000
                    onAccepted: clientKey.field.forceActiveFocus()
                }
            }
            VlmFormRow {
                FileField {
                    id: clientKey
                    objectName: "clientKeyField"
                    name: "clientKey"
                    label: VlmTr.t("projectedit.clientkey.label")
                    Layout.preferredWidth: 3000
                    onAccepted: keyPassword.field.forceActiveFocus()
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2000
                    spacing: 0
                    VlmReactiveTextField {
                        id: keyPassword
                        objectName: "clientKeyPasswordField"
                        Layout.fillWidth: true
                        control: root.control("clientKeyPassword")
                        label: VlmTr.t("projectedit.clientkeypassword.label")
                        echoMode: root.viewmodel && root.viewmodel.isKeyPasswordObscureText ? TextInput.Password : TextInput.Normal
                        onAccepted: root.ok()
                    }
                    EndButton {
                        iconName: "visibility"
                        tip: VlmTr.t("projectedit.showpassword.tooltip")
                        onClicked: root.viewmodel.isKeyPasswordObscureText = !root.viewmodel.isKeyPasswordObscureText
                    }
                }
            }
        }
    }

    // A certificate or key file: the path, and a folder button that asks the
    // system for one file while certificates apply.
    component FileField: RowLayout {
        id: fileField
        property string name
        property string label
        readonly property alias field: text.field
        signal accepted()
        Layout.fillWidth: true
        spacing: 0
        VlmReactiveTextField {
            id: text
            Layout.fillWidth: true
            control: root.control(fileField.name)
            label: fileField.label
            onAccepted: fileField.accepted()
        }
        EndButton {
            objectName: fileField.objectName + "Button"
            iconName: "folder_open"
            tip: VlmTr.t("projectedit.selectfile.tooltip")
            enabled: root.viewmodel ? root.viewmodel.isCertificateEnabled : false
            onClicked: root.pickFile(function(path) {
                const c = root.control(fileField.name)
                c.updateFromUser(path)
            })
        }
    }

    // The reactions of the check boxes: the test brokers' host and port.
    Connections {
        target: root.control("useWebSocket")
        function onValueChanged() { root.viewmodel.webSocketChanged() }
    }
    Connections {
        target: root.control("useSsl")
        function onValueChanged() { root.viewmodel.sslChanged() }
    }

    // The buttons, kept in view under the form by the dialog.
    property Item actions: RowLayout {
        spacing: 16
        Item { Layout.fillWidth: true; Layout.preferredWidth: 1000 }
        OutlinedButton {
            id: cancelBtn
            objectName: "cancelButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1000
            text: VlmTr.t("vlm.common.cancel")
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
        FilledButton {
            id: okBtn
            objectName: "okButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1000
            text: VlmTr.t("vlm.common.ok")
            onClicked: root.ok()
        }
    }
}
