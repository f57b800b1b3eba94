import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit

// A text field bound to a FormControl: typing sets the value, leaving the
// field marks it touched, and the first error shows under it once touched.
ColumnLayout {
    id: root

    property QtObject control: null
    property string label: ""
    property alias field: input
    property alias echoMode: input.echoMode
    // The frame that the dialog body keeps in view while the field has focus.
    readonly property bool vlmInputDecoration: true

    signal accepted()

    spacing: 2

    TextField {
        id: input
        Layout.fillWidth: true
        placeholderText: root.label
        placeholderTextColor: root.VlmTheme.of.color("onSurfaceVariant")
        text: root.control && root.control.value !== undefined && root.control.value !== null
              ? String(root.control.value) : ""
        enabled: root.control ? root.control.enabled : true
        onTextEdited: if (root.control) root.control.updateFromUser(text)
        onActiveFocusChanged: if (!activeFocus && root.control) root.control.markAsTouched()
        onAccepted: root.accepted()

        // The label moves above the text once there is text, so that a
        // filled field still says what it holds.
        Text {
            visible: input.text.length > 0 && root.label.length > 0
            text: root.label
            y: -height + 6
            x: input.leftPadding
            font.pixelSize: 11
            color: input.activeFocus ? input.Material.accentColor : root.VlmTheme.of.color("onSurfaceVariant")
        }
    }

    VlmPlainText {
        Layout.fillWidth: true
        text: root.control ? root.control.errorText : ""
        visible: text.length > 0
        color: root.VlmTheme.of.color("error")
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
