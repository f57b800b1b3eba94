import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the path dialog (content 480 wide): a documented path for a
// new topic or namespace, or the new place of a path with everything below
// it, checked as the user types.
//
// Opening it: make a DocPathViewmodel(mode, basePath) and, for add-and-new,
// set its `onAdd`; open this file
// ("qrc:/Ombrix/documentation/widgets/DocPathDialog.qml") with
// VlmDialogService::showSimple(tr(viewmodel.titleKey), component,
// {viewmodel: viewmodel}, context, 528) and await it. It closes with true
// when it has a result (the view model's `node()` when adding, `movedTo()`
// when moving) and with no value when cancelled; then dispose the view
// model. Nodes handed to `onAdd` stay added whatever the end.
ColumnLayout {
    id: root

    property DocPathViewmodel viewmodel: null
    // The simple dialog around this body.
    property var dialog: null

    readonly property alias pathField: pathInput
    // The width every button takes: the widest one's, as far as they fit.
    readonly property real buttonWidth: {
        const shown = addNewBtn.visible ? 3 : 2
        const widest = Math.max(cancelBtn.implicitWidth, mainBtn.implicitWidth,
                                addNewBtn.visible ? addNewBtn.implicitWidth : 0)
        return Math.min(widest, (root.width - 8 * (shown - 1)) / shown)
    }

    function control(name) { return root.viewmodel ? root.viewmodel.control(name) : null }
    // The main button and Enter (false), or add-and-new (true).
    function submit(addAndNew) {
        if (!root.viewmodel) return
        const outcome = root.viewmodel.submit(addAndNew)
        if (outcome === "close") {
            if (root.dialog) root.dialog.controller.closeWith(true)
        } else if (outcome === "added") {
            pathInput.field.forceActiveFocus()
        }
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    spacing: 8
    implicitWidth: 480

    Component.onCompleted: pathInput.field.forceActiveFocus()

    VlmReactiveForm {
        formGroup: root.viewmodel ? root.viewmodel.form : null
        Layout.fillWidth: true
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            // Room for the label above the filled field.
            Layout.topMargin: 12
            spacing: 2
            VlmReactiveTextField {
                id: pathInput
                objectName: "docPathField"
                Layout.fillWidth: true
                control: root.control("path")
                label: VlmTr.t("docpathdialog.path.label")
                field.font.family: "DejaVu Sans Mono"
                onAccepted: root.submit(false)
            }
            VlmPlainText {
                objectName: "docPathHelper"
                Layout.fillWidth: true
                // The error takes the helper's place.
                visible: root.control("path") !== null && root.control("path").errorText === ""
                text: root.viewmodel ? root.viewmodel.helperText : ""
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
        }

        VlmReactiveTextField {
            objectName: "docTitleField"
            visible: root.viewmodel !== null && !root.viewmodel.isMove
            Layout.fillWidth: true
            Layout.topMargin: 8
            control: root.control("title")
            label: VlmTr.t("doceditor.title.label")
            onAccepted: root.submit(false)
        }

        ColumnLayout {
            visible: root.viewmodel !== null && root.viewmodel.showsCopyFrom
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 0
            Label {
                text: VlmTr.t("docpathdialog.copyfrom.label")
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
            ComboBox {
                id: copyFrom
                objectName: "docCopyFrom"
                Layout.fillWidth: true
                readonly property var sources: root.viewmodel ? root.viewmodel.copySources : []
                model: [VlmTr.t("docpathdialog.copyfrom.none")].concat(sources)
                currentIndex: {
                    const c = root.control("copyFrom")
                    const at = c && c.value ? sources.indexOf(c.value) : -1
                    return at + 1
                }
                displayText: currentText
                contentItem: Text {
                    leftPadding: 12
                    rightPadding: copyFrom.indicator.width + 8
                    text: copyFrom.displayText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 14
                    color: CustomTheme.primaryText
                }
                delegate: MenuItem {
                    required property var modelData
                    required property int index
                    width: copyFrom.width
                    contentItem: Text {
                        text: modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: 14
                        color: CustomTheme.primaryText
                    }
                }
                onActivated: index => root.control("copyFrom").updateFromUser(index === 0 ? null : sources[index - 1])
            }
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
        spacing: 8
        Item { Layout.fillWidth: true }
        OutlinedButton {
            id: cancelBtn
            objectName: "docPathCancel"
            Layout.preferredWidth: root.buttonWidth
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            id: mainBtn
            objectName: "docPathMain"
            Layout.preferredWidth: root.buttonWidth
            text: VlmTr.t(root.viewmodel ? root.viewmodel.mainButtonKey : "docpathdialog.add.button")
            onClicked: root.submit(false)
        }
        FilledButton {
            id: addNewBtn
            objectName: "docPathAddNew"
            visible: root.viewmodel !== null && root.viewmodel.canAddNew
            Layout.preferredWidth: root.buttonWidth
            text: VlmTr.t("docpathdialog.addnew.button")
            onClicked: root.submit(true)
        }
    }
}
