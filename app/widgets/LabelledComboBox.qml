import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import VlmKit
import Ombrix

// A drop-down of the program's forms that says what it chooses: its label
// stands small above the box, where a text field of the same row shows its
// own once it holds text, so that a row of fields and drop-downs reads as one
// form. Screen readers get the label as the box's name.
ComboBox {
    id: root

    property string label: ""
    readonly property alias labelItem: labelText

    Accessible.name: root.label

    Text {
        id: labelText
        objectName: root.objectName !== "" ? root.objectName + "Label" : ""
        visible: root.label.length > 0
        text: root.label
        width: root.width - x
        elide: Text.ElideRight
        y: root.topInset - height + 2
        x: root.leftPadding
        font.pixelSize: 11
        color: root.activeFocus ? root.Material.accentColor : CustomTheme.secondaryText
    }
}
