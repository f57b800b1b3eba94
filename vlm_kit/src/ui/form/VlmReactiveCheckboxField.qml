import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit

// A labelled checkbox bound to the boolean control `formControlName` of the
// enclosing VlmReactiveForm. Clicking the label toggles it too; a disabled
// control makes the whole field inert.
RowLayout {
    id: root

    property string formControlName
    property string label
    // The form group, when the field does not stand inside a VlmReactiveForm.
    property QtObject formGroup: null

    readonly property QtObject control: binding.control
    readonly property alias binding: binding
    readonly property alias box: box
    readonly property alias labelItem: labelText

    spacing: 6
    Layout.fillWidth: true
    Layout.minimumHeight: 46

    VlmCheckboxFieldBinding {
        id: binding
        field: root
        formControlName: root.formControlName
        formGroup: root.formGroup
    }

    CheckBox {
        id: box
        checked: binding.checked
        enabled: binding.enabled
        onToggled: {
            binding.boxToggled(checked)
            checked = Qt.binding(function() { return binding.checked })
        }
    }

    VlmPlainText {
        id: labelText
        Layout.fillWidth: true
        text: root.label
        wrapMode: Text.Wrap
        font.pixelSize: 16
        color: binding.enabled ? root.VlmTheme.of.color("onSurface") : root.VlmTheme.of.color("disabled")

        MouseArea {
            anchors.fill: parent
            cursorShape: binding.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: binding.labelClicked()
        }
    }
}
