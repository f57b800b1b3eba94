import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the generated-device dialog (480 wide with its frame): the
// name, the instance count and the first instance number; for an edited
// device with topics, where they publish and at what rate. Save (or Enter in
// a field) with a valid form closes the dialog with the device's JSON text;
// Cancel closes it with none.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    // Made by the screen that opens the dialog, from the open project's simulation.
    property DeviceEditViewmodel viewmodel: null

    readonly property alias saveButton: saveBtn
    readonly property alias cancelButton: cancelBtn

    signal saved(string deviceJson)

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
    spacing: 8
    implicitWidth: 432

    Component.onCompleted: nameField.input.field.forceActiveFocus()
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { if (root.viewmodel) root.viewmodel.dispose() }
    }

    component Field: ColumnLayout {
        id: fieldBox
        property string controlName
        property string label
        property string helper: ""
        property alias input: input
        spacing: 0
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        VlmReactiveTextField {
            id: input
            objectName: fieldBox.controlName + "Field"
            Layout.fillWidth: true
            control: root.control(fieldBox.controlName)
            label: fieldBox.label
            onAccepted: root.save()
        }
        Text {
            visible: fieldBox.helper !== "" && input.control !== null && input.control.errorText === ""
            Layout.fillWidth: true
            text: fieldBox.helper
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            color: CustomTheme.secondaryText
        }
    }

    Field {
        id: nameField
        Layout.topMargin: 8
        controlName: "name"
        label: VlmTr.t("simulator.devicedialog.name.label")
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 16
        Field {
            controlName: "instanceCount"
            label: VlmTr.t("simulator.devicedialog.instances.label")
            helper: VlmTr.t("simulator.devicedialog.instances.helper")
        }
        Field {
            controlName: "firstInstance"
            label: VlmTr.t("simulator.devicedialog.firstinstance.label")
            helper: VlmTr.t("simulator.devicedialog.firstinstance.helper")
        }
    }

    // Where the edited device's topics publish, and how often.
    Rectangle {
        objectName: "publishesToPanel"
        visible: root.viewmodel !== null && root.viewmodel.showsTopics
        Layout.fillWidth: true
        Layout.topMargin: 8
        implicitHeight: panel.implicitHeight + 24
        radius: 4
        color: "transparent"
        border.color: CustomTheme.shade(300)
        ColumnLayout {
            id: panel
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 4
            Label {
                text: VlmTr.t("simulator.devicedialog.publishesto.label")
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
            Repeater {
                model: root.viewmodel ? root.viewmodel.resolvedTopics : []
                delegate: VlmPlainText {
                    required property int index
                    required property string modelData
                    objectName: "resolvedTopic" + index
                    Layout.fillWidth: true
                    text: modelData
                    elide: Text.ElideMiddle
                    font.pixelSize: 14
                    color: CustomTheme.primaryText
                }
            }
            Text {
                objectName: "rateText"
                text: root.viewmodel ? root.viewmodel.rateText : ""
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
            Text {
                objectName: "withoutInstanceWarning"
                visible: root.viewmodel !== null && root.viewmodel.hasTopicsWithoutInstance
                Layout.fillWidth: true
                text: VlmTr.t("simulator.devicedialog.topicswithoutn.warning")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: CustomTheme.errorText
            }
        }
    }

    Item {
        id: actionsHolder
        Layout.fillWidth: true
        Layout.topMargin: 8
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        visible: children.length > 0
    }
    property Item actions: RowLayout {
        parent: actionsHolder
        width: parent ? parent.width : implicitWidth
        spacing: 16
        OutlinedButton {
            id: cancelBtn
            objectName: "deviceCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            id: saveBtn
            objectName: "deviceSave"
            Layout.fillWidth: true
            text: VlmTr.t("simulator.save.button")
            onClicked: root.save()
        }
    }
}
