import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the broker information dialog: what the broker said when it
// accepted the main connection, one row of label and value each, taken once
// as the dialog opens. OK closes it.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    // Where the acknowledgement is taken from.
    property MqttConnectionViewmodel connection: AppProviders.connection

    readonly property BrokerInfoViewmodel viewmodel: vm
    readonly property alias okButton: okBtn

    spacing: 0
    implicitWidth: 520

    BrokerInfoViewmodel {
        id: vm
    }
    Component.onCompleted: vm.takeFrom(root.connection)

    Repeater {
        objectName: "brokerInfoRows"
        model: vm.rows
        delegate: RowLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 16
            Label {
                Layout.preferredWidth: 200
                Layout.alignment: Qt.AlignTop
                topPadding: 6
                bottomPadding: 6
                text: modelData.label
                textFormat: Text.PlainText
                font.weight: Font.Medium
                wrapMode: Text.Wrap
            }
            SelectableValue {
                Layout.fillWidth: true
                text: modelData.value
            }
        }
    }

    component SelectableValue: TextEdit {
        topPadding: 6
        bottomPadding: 6
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font.pixelSize: 14
        color: "#212121"
    }

    // OK has the focus once the dialog is open.
    Connections {
        target: root.dialog
        function onOpened() { okBtn.forceActiveFocus() }
    }

    property Item actions: RowLayout {
        spacing: 16
        Item { Layout.fillWidth: true }
        FilledButton {
            id: okBtn
            objectName: "okButton"
            text: VlmTr.t("vlm.common.ok")
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
    }
}
