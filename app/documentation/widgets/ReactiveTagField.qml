import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// A form field that edits a list of short texts as chips.
//
// Use:
//     ReactiveTagField {
//         Layout.fillWidth: true
//         control: model.form.control("tags")   // a control holding a list of texts
//         label: VlmTr.t("doceditor.tags.label")
//     }
// or name the control of a form group instead of passing it:
//     ReactiveTagField { formGroup: vm.form; controlName: "enum"; label: … }
//
// Each value is a chip with a delete button; the inline input after the chips
// takes new values: a comma (typed or pasted), Enter and leaving the input
// add what stands there (split at commas, trimmed, without empty or repeated
// pieces). Every change reaches the control as the user's change. `input` is
// the inline text input, `editor` the TagEditor that holds the rules.
FocusScope {
    id: root

    property QtObject control: null
    property QtObject formGroup: null
    property string controlName: ""
    property string label: ""

    readonly property alias editor: tagEditor
    readonly property alias input: input
    readonly property alias frame: frame
    // The label rests inside the frame only while there is nothing to show.
    readonly property bool labelResting: tagEditor.values.length === 0 && tagEditor.pending.length === 0 && !input.activeFocus

    implicitWidth: 240
    implicitHeight: frame.y + frame.height
    Layout.fillWidth: true

    TagEditor {
        id: tagEditor
        control: root.control ? root.control
                              : (root.formGroup && root.controlName.length > 0 ? root.formGroup.control(root.controlName) : null)
        onPendingChanged: if (input.text !== tagEditor.pending) input.text = tagEditor.pending
    }

    Rectangle {
        id: frame
        objectName: "tagFrame"
        y: root.label.length > 0 ? 18 : 0
        width: root.width
        height: Math.max(48, flow.implicitHeight + 16)
        radius: 4
        color: "transparent"
        border.width: input.activeFocus ? 2 : 1
        border.color: input.activeFocus ? root.Material.accentColor : root.VlmTheme.of.color("outline")

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.IBeamCursor
            onClicked: input.forceActiveFocus()
        }

        Flow {
            id: flow
            x: 12
            y: 8
            width: parent.width - 24
            spacing: 6

            Repeater {
                model: tagEditor.values
                delegate: Rectangle {
                    id: chip
                    required property string modelData
                    required property int index
                    objectName: "tagChip"
                    height: 32
                    width: Math.min(flow.width, chipText.implicitWidth + removeButton.width + 18)
                    radius: 8
                    color: CustomTheme.shade(100)
                    border.color: CustomTheme.shade(400)

                    Text {
                        id: chipText
                        objectName: "tagChipText"
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: chip.width - removeButton.width - 14
                        text: chip.modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        color: CustomTheme.primaryText
                    }
                    ToolButton {
                        id: removeButton
                        objectName: "tagRemove"
                        anchors.right: parent.right
                        anchors.rightMargin: 2
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28
                        height: 28
                        padding: 0
                        focusPolicy: Qt.TabFocus
                        ToolTip.visible: hovered
                        ToolTip.text: VlmTr.t("tagfield.remove.tooltip")
                        Accessible.name: VlmTr.t("tagfield.remove.tooltip")
                        contentItem: VlmIcon {
                            codePoint: 0xE5C9  // cancel
                            size: 18
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: CustomTheme.secondaryText
                        }
                        onClicked: tagEditor.removeAt(chip.index)
                    }
                }
            }

            // The height of a chip, so that the input sits on the chips' line.
            Item {
                width: Math.min(flow.width, Math.max(120, input.contentWidth + 8))
                height: 32
                TextInput {
                    id: input
                    objectName: "tagInput"
                    anchors.fill: parent
                    verticalAlignment: TextInput.AlignVCenter
                    focus: true
                    clip: true
                    font.pixelSize: 16
                    color: CustomTheme.primaryText
                    selectByMouse: true
                    onTextEdited: tagEditor.setPending(text)
                    onAccepted: tagEditor.commit()
                    onActiveFocusChanged: if (!activeFocus) tagEditor.commit()

                    Text {
                        objectName: "tagHint"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: input.activeFocus && input.text.length === 0
                        text: VlmTr.t("tagfield.add.hint")
                        font.pixelSize: 16
                        color: CustomTheme.secondaryText
                    }
                }
            }
        }
    }

    // The label: inside the frame as on an empty field, or above it.
    Text {
        objectName: "tagLabelFloating"
        visible: root.label.length > 0 && !root.labelResting
        x: frame.x + 4
        y: 0
        text: root.label
        font.pixelSize: 12
        color: CustomTheme.secondaryText
    }
    Text {
        objectName: "tagLabelResting"
        visible: root.label.length > 0 && root.labelResting
        x: frame.x + 16
        anchors.verticalCenter: frame.verticalCenter
        text: root.label
        font.pixelSize: 16
        color: CustomTheme.secondaryText
    }
}
