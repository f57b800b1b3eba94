import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the publish dialog: topic, retain flag, payload and, for an
// MQTT 5 project, the message's properties. Publish sends the typed payload,
// "Publish a file…" the bytes of a chosen file, both with QoS 1. A publish
// that fails shows why in an error dialog and leaves this one open with its
// values; one that went out closes it.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    // The topic viewer whose selected message fills the form in, or null
    // for an empty form.
    property MessageViewerViewmodel prefillFrom: null
    // Asks for one file and calls `done(path)`; never called when the user
    // cancels. A dialog that cannot be shown says why. Tests put their own in
    // its place.
    property var pickFile: function(done) {
        FilePicker.pickFile(root, VlmTr.t("publishtopicdialog.publishfilebutton.label"), [], done, root.showError)
    }
    // Shows a failure; tests put their own in its place.
    property var showError: function(message) {
        AppProviders.dialogs.open({ type: BaseDialogType.Error, title: VlmTr.t("publishtopicdialog.error.title"),
                                    message: message }, root)
    }

    readonly property PublishTopicViewmodel viewmodel: vm
    readonly property alias publishButton: publishBtn
    readonly property alias publishFileButton: publishFileBtn
    readonly property alias cancelButton: cancelBtn
    readonly property alias topicField: topic
    readonly property alias mqtt5Section: mqtt5
    // The payload's text in the form.
    readonly property string payloadValue: {
        const c = root.control("payload")
        return c && c.value !== undefined && c.value !== null ? String(c.value) : ""
    }
    // Shown in pieces: longer than the field takes, and not asked to be edited here.
    property bool editLongPayload: false
    readonly property bool payloadInPieces: !editLongPayload && payloadValue.length > 20000

    function control(name) { return vm.control(name) }
    function close() { if (root.dialog) root.dialog.controller.dismiss() }
    function publish() {
        if (vm.publishTopic()) close()
        else if (vm.errorMessage.length > 0) root.showError(vm.errorMessage)
    }
    function publishFile() {
        if (!vm.validate()) return
        root.pickFile(function(path) {
            if (vm.publishTopicFromFile(path)) root.close()
            else if (vm.errorMessage.length > 0) root.showError(vm.errorMessage)
        })
    }

    spacing: 0
    implicitWidth: 720

    PublishTopicViewmodel { id: vm }
    // The dialog sets its properties once the body is built; the message is
    // taken as it is selected at that moment.
    onPrefillFromChanged: if (root.prefillFrom) vm.prefillFromSelection(root.prefillFrom)
    onDialogChanged: Qt.callLater(function() { topic.field.forceActiveFocus() })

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
        formGroup: vm.form
        Layout.fillWidth: true

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            VlmFormRow {
                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 4000
                    spacing: 0
                    VlmReactiveTextField {
                        id: topic
                        objectName: "publishTopicField"
                        Layout.fillWidth: true
                        control: root.control("topicName")
                        label: VlmTr.t("publishtopicdialog.topicname.label")
                        onAccepted: root.publish()
                    }
                    EndButton {
                        objectName: "recentTopicsButton"
                        iconName: "expand_more"
                        tip: VlmTr.t("publishtopicdialog.recenttopics.tooltip")
                        enabled: vm.recentTopics.length > 0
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
                CheckboxField {
                    objectName: "retainBox"
                    Layout.preferredWidth: 1000
                    controlName: "retain"
                    formGroup: vm.form
                    label: VlmTr.t("publishtopicdialog.retain.label")
                }
            }

            // Up to ten lines of payload, then it scrolls. A payload filled
            // in from a message that is longer than the field takes (it
            // cannot be published as it is) is shown whole in pieces, only
            // those in view laid out, until the user asks to edit it here:
            // laying out and drawing hundreds of kilobytes in the field would
            // hold the window for seconds before the dialog showed.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                spacing: 2
                // The placeholder goes once there is text; the label stays.
                Label {
                    text: VlmTr.t("publishtopicdialog.payload.label")
                    visible: payload.length > 0 || root.payloadInPieces
                    font.pixelSize: 11
                    color: payload.activeFocus ? payload.Material.accentColor : CustomTheme.secondaryText
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(Math.max(payload.implicitHeight, 56), 10 * 20 + 32)
                    visible: !root.payloadInPieces
                    TextArea {
                        id: payload
                        objectName: "publishPayloadField"
                        // Tab leaves the payload as it leaves every other field,
                        // rather than typing a tab that traps the keyboard here.
                        Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        readonly property QtObject control: root.control("payload")
                        placeholderText: VlmTr.t("publishtopicdialog.payload.label")
                        placeholderTextColor: CustomTheme.secondaryText
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: root.payloadInPieces ? "" : root.payloadValue
                        onTextChanged: {
                            // Empty while the payload is shown in pieces.
                            if (root.payloadInPieces)
                                return
                            // Typing stops at the limit; a longer prefilled payload is reported instead.
                            if (activeFocus && length > 20000 && control.value !== undefined
                                    && String(control.value).length <= 20000) {
                                const at = cursorPosition
                                text = String(control.value)
                                cursorPosition = Math.min(at, text.length)
                                return
                            }
                            if (control && String(control.value) !== text) control.updateFromUser(text)
                        }
                        onActiveFocusChanged: if (!activeFocus && control) control.markAsTouched()
                    }
                }
                ListView {
                    id: payloadPieces
                    objectName: "publishPayloadPieces"
                    // The text the pieces show, joined.
                    readonly property string shownText: root.payloadInPieces ? root.payloadValue : ""
                    visible: root.payloadInPieces
                    Layout.fillWidth: true
                    Layout.preferredHeight: 10 * 20 + 32
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: root.payloadInPieces ? vm.piecesOf(root.payloadValue) : []
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                    delegate: Text {
                        required property string modelData
                        width: ListView.view.width - 16
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font: payload.font
                        color: payload.color
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: root.payloadInPieces
                    spacing: 8
                    VlmPlainText {
                        objectName: "payloadLongNote"
                        Layout.fillWidth: true
                        text: VlmTr.t("publishtopicdialog.payload.long.note",
                                      { length: root.payloadValue.length, max: 20000 })
                        color: root.VlmTheme.of.color("error")
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                    OutlinedButton {
                        objectName: "payloadEditHereButton"
                        text: VlmTr.t("publishtopicdialog.payload.long.edit")
                        onClicked: {
                            root.editLongPayload = true
                            payload.forceActiveFocus()
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: !root.payloadInPieces
                    VlmPlainText {
                        Layout.fillWidth: true
                        text: payload.control ? payload.control.errorText : ""
                        color: root.VlmTheme.of.color("error")
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                    VlmPlainText {
                        objectName: "payloadCounter"
                        text: payload.length + " / 20000"
                        font.pixelSize: 12
                        opacity: 0.7
                    }
                }
            }

            Mqtt5Section {
                id: mqtt5
                objectName: "publishMqtt5Section"
                title: VlmTr.t("publishtopicdialog.mqtt5properties.label")
                enabled: vm.isMqtt5

                VlmFormRow {
                    VlmReactiveTextField {
                        objectName: "contentTypeField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1000
                        control: root.control("contentType")
                        label: VlmTr.t("publishtopicdialog.contenttype.label")
                    }
                    VlmReactiveTextField {
                        objectName: "messageExpiryField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1000
                        control: root.control("messageExpiryInterval")
                        label: VlmTr.t("publishtopicdialog.messageexpiry.label")
                        field.inputMethodHints: Qt.ImhDigitsOnly
                    }
                    CheckboxField {
                        objectName: "payloadFormatUtf8Box"
                        Layout.preferredWidth: 1000
                        controlName: "payloadFormatUtf8"
                        formGroup: vm.form
                        label: VlmTr.t("publishtopicdialog.payloadformatutf8.label")
                    }
                }
                VlmFormRow {
                    VlmReactiveTextField {
                        objectName: "responseTopicField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1000
                        control: root.control("responseTopic")
                        label: VlmTr.t("publishtopicdialog.responsetopic.label")
                    }
                    VlmReactiveTextField {
                        objectName: "correlationDataField"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1000
                        control: root.control("correlationData")
                        label: VlmTr.t("publishtopicdialog.correlationdata.label")
                    }
                }
                Repeater {
                    objectName: "userPropertyRows"
                    model: vm.userProperties.length
                    delegate: VlmFormRow {
                        id: propertyRow
                        required property int index
                        readonly property QtObject group: vm.userProperties.at(index)
                        VlmReactiveTextField {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 2000
                            control: propertyRow.group ? propertyRow.group.control("key") : null
                            label: VlmTr.t("publishtopicdialog.userpropertykey.label")
                        }
                        VlmReactiveTextField {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 3000
                            control: propertyRow.group ? propertyRow.group.control("value") : null
                            label: VlmTr.t("publishtopicdialog.userpropertyvalue.label")
                        }
                        EndButton {
                            objectName: "removeUserPropertyButton"
                            iconName: "delete"
                            tip: VlmTr.t("publishtopicdialog.removeuserproperty.tooltip")
                            onClicked: vm.removeUserProperty(propertyRow.index)
                        }
                    }
                }
                OutlinedButton {
                    objectName: "addUserPropertyButton"
                    Layout.bottomMargin: 8
                    text: VlmTr.t("publishtopicdialog.adduserproperty.button")
                    onClicked: vm.addUserProperty()
                }
            }
        }
    }

    // The buttons, kept in view under the form by the dialog.
    property Item actions: RowLayout {
        spacing: 16
        OutlinedButton {
            id: publishFileBtn
            objectName: "publishFileButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1000
            text: VlmTr.t("publishtopicdialog.publishfilebutton.label")
            onClicked: root.publishFile()
        }
        Item { Layout.fillWidth: true; Layout.preferredWidth: 1000 }
        OutlinedButton {
            id: cancelBtn
            objectName: "cancelButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1000
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.close()
        }
        FilledButton {
            id: publishBtn
            objectName: "publishButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1000
            text: VlmTr.t("publishtopicdialog.publish.button")
            onClicked: root.publish()
        }
    }
}
