import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the documentation's export dialog (480 wide): the format, the
// part of the documentation, the optional content and the file name.
//
// Opening it: make a docs::ExportViewmodel(paths of the documented nodes in
// the documentation's order, selected path or none, documentation title);
// open this file ("qrc:/Ombrix/documentation/widgets/DocExportDialog.qml")
// with VlmDialogService::showSimple(tr("docexportdialog.title"), component,
// {viewmodel: viewmodel}, context, 480) and await it. It closes with true
// when the view model's `lastRequest()` holds the request, with no value
// when cancelled; then dispose the view model.
ColumnLayout {
    id: root

    property DocExportViewmodel viewmodel: null
    // The simple dialog around this body.
    property var dialog: null

    function control(name) { return root.viewmodel ? root.viewmodel.control(name) : null }
    function exportPressed() {
        if (!root.viewmodel || !root.viewmodel.submit()) return
        if (root.dialog) root.dialog.controller.closeWith(true)
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    spacing: 4
    implicitWidth: 432

    component Caption: Label {
        font.pixelSize: 12
        color: CustomTheme.secondaryText
    }
    component OneLine: Text {
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 14
        color: enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
    }

    Caption { text: VlmTr.t("docexportdialog.format.label") }
    ComboBox {
        id: formatBox
        objectName: "docExportFormat"
        Layout.fillWidth: true
        focus: true
        readonly property var formats: root.viewmodel ? root.viewmodel.formats : []
        model: formats.map(f => VlmTr.t("docexportdialog.format." + f))
        currentIndex: root.viewmodel ? Math.max(0, formats.indexOf(root.viewmodel.format)) : 0
        onActivated: index => root.control("format").updateFromUser(formats[index])
        Component.onCompleted: forceActiveFocus()
    }

    Caption { Layout.topMargin: 8; text: VlmTr.t("docexportdialog.scope.label") }
    ComboBox {
        id: scopeBox
        objectName: "docExportScope"
        Layout.fillWidth: true
        readonly property var scopes: root.viewmodel ? root.viewmodel.scopes : []
        enabled: scopes.length > 0
        model: [VlmTr.t("docexportdialog.scope.all")].concat(scopes.map(s => VlmTr.t("docexportdialog.scope.selected", [s])))
        currentIndex: {
            const c = root.control("scope")
            return c && c.value ? scopes.indexOf(c.value) + 1 : 0
        }
        displayText: currentText
        contentItem: OneLine {
            leftPadding: 12
            rightPadding: scopeBox.indicator.width + 8
            text: scopeBox.displayText
            enabled: scopeBox.enabled
        }
        delegate: MenuItem {
            required property var modelData
            width: scopeBox.width
            contentItem: OneLine { text: modelData }
        }
        onActivated: index => root.control("scope").updateFromUser(index === 0 ? "" : scopes[index - 1])
    }

    VlmReactiveForm {
        formGroup: root.viewmodel ? root.viewmodel.form : null
        Layout.fillWidth: true
        Layout.topMargin: 4
        Repeater {
            model: ["examples", "observed", "broker"]
            delegate: CheckboxField {
                required property string modelData
                objectName: "docExport_" + modelData
                controlName: modelData
                formGroup: root.viewmodel ? root.viewmodel.form : null
                label: VlmTr.t("docexportdialog." + modelData + ".label")
            }
        }
    }

    VlmReactiveTextField {
        objectName: "docExportFileName"
        Layout.fillWidth: true
        Layout.topMargin: 12
        control: root.control("fileName")
        label: VlmTr.t("docexportdialog.filename.label")
        onAccepted: root.exportPressed()
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 12
        spacing: 8
        VlmIcon {
            Layout.alignment: Qt.AlignTop
            codePoint: 0xE897  // lock
            size: 16
            color: CustomTheme.secondaryText
        }
        Text {
            objectName: "docExportNote"
            Layout.fillWidth: true
            text: VlmTr.t("docexportdialog.credentials.note")
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: CustomTheme.secondaryText
        }
    }

    Item {
        id: actionsHolder
        Layout.fillWidth: true
        Layout.topMargin: 16
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        visible: children.length > 0
    }
    property Item actions: RowLayout {
        parent: actionsHolder
        width: parent ? parent.width : implicitWidth
        spacing: 16
        OutlinedButton {
            objectName: "docExportCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            objectName: "docExportButton"
            Layout.fillWidth: true
            text: VlmTr.t("docexportdialog.export.button")
            onClicked: root.exportPressed()
        }
    }
}
