import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// Edits a bookmark's label: required, at most 100 characters. `saved`
// carries the label trimmed; cancelling or dismissing carries nothing.
Dialog {
    id: root

    property string label: ""
    signal saved(string label)

    function openWith(current) {
        root.label = current
        field.text = current
        root.touched = false
        root.open()
    }

    property bool touched: false
    readonly property int codePoints: Array.from(field.text).length
    readonly property string errorKey: field.text.trim().length === 0 ? "vlm.common.fieldrequired"
                                      : codePoints > 100 ? "common.fieldcontenttolong.error" : ""

    function save() {
        root.touched = true
        if (root.errorKey !== "") return
        root.saved(field.text.trim())
        root.close()
    }

    objectName: "bookmarkDialog"
    modal: true
    // A plain card: the style's elevation shadow does not draw with the software renderer.
    background: Rectangle { color: "#FFFFFF"; radius: 4; border.color: "#1F000000" }
    width: 480
    anchors.centerIn: Overlay.overlay
    title: VlmTr.t("bookmarkdialog.title")
    onOpened: field.forceActiveFocus()

    contentHeight: body.implicitHeight
    height: implicitHeaderHeight + body.implicitHeight + topPadding + bottomPadding

    ColumnLayout {
        id: body
        width: parent.width
        spacing: 8

        TextField {
            id: field
            objectName: "bookmarkLabelField"
            Layout.fillWidth: true
            placeholderText: VlmTr.t("bookmarkdialog.label.label")
            placeholderTextColor: CustomTheme.secondaryText
            onAccepted: root.save()
            onTextEdited: root.touched = true
        }
        Label {
            objectName: "bookmarkLabelError"
            Layout.fillWidth: true
            visible: root.touched && root.errorKey !== ""
            text: root.errorKey === "" ? "" : VlmTr.t(root.errorKey, {requiredLength: 100, actualLength: root.codePoints})
            color: CustomTheme.errorText
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "bookmarkCancelButton"
                Layout.preferredWidth: 150
                flat: true
                text: VlmTr.t("vlm.common.cancel")
                onClicked: root.close()
            }
            FilledButton {
                objectName: "bookmarkSaveButton"
                Layout.preferredWidth: 150
                text: VlmTr.t("bookmarkdialog.save.button")
                onClicked: root.save()
            }
        }
    }
}
