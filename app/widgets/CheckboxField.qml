import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit

// The check box of the program's forms: bound to the boolean control
// `controlName` of `formGroup` (or of the enclosing VlmReactiveForm), with a
// clickable label. A click on the label sets a control without value to
// true and otherwise toggles it; while the group or the control is disabled
// the label does nothing. `changed` follows every change the field makes.
RowLayout {
    id: root

    property string controlName
    property QtObject formGroup: null
    property string label

    signal changed()

    readonly property QtObject control: binding.control
    readonly property alias box: box
    readonly property alias labelItem: labelText
    // The field takes clicks: its control and its group are enabled.
    readonly property bool interactive: binding.enabled && (!root.formGroup || root.formGroup.enabled)

    spacing: 6
    implicitHeight: 48
    Layout.fillWidth: true
    Layout.preferredHeight: 48

    VlmCheckboxFieldBinding {
        id: binding
        field: root
        formControlName: root.controlName
        formGroup: root.formGroup
    }

    CheckBox {
        id: box
        checked: binding.checked
        enabled: binding.enabled
        onToggled: {
            binding.boxToggled(checked)
            checked = Qt.binding(function() { return binding.checked })
            root.changed()
        }
    }

    VlmPlainText {
        id: labelText
        Layout.fillWidth: true
        text: root.label
        wrapMode: Text.Wrap
        font.pixelSize: 16
        color: root.interactive ? root.VlmTheme.of.color("onSurface") : root.VlmTheme.of.color("disabled")

        MouseArea {
            anchors.fill: parent
            cursorShape: root.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: {
                if (!root.interactive) return
                binding.labelClicked()
                root.changed()
            }
        }
    }
}
