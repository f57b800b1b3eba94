import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// A text of several lines bound to a form control, with its label above:
// the text starts at the top and the field fills the height it is given;
// typing sets the value, leaving the field marks it touched. Its message
// is shown by the caller.
ColumnLayout {
    id: root

    property QtObject control: null
    property string label: ""
    property bool readOnly: false
    readonly property alias area: area

    spacing: 2

    Label {
        text: root.label
        font.pixelSize: 12
        color: area.activeFocus ? CustomTheme.primaryText : CustomTheme.secondaryText
    }
    ScrollView {
        id: scroll
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 40
        background: Rectangle {
            radius: 4
            color: "transparent"
            border.width: area.activeFocus ? 2 : 1
            border.color: root.control && root.control.errorText !== "" ? CustomTheme.errorText
                          : area.activeFocus ? CustomTheme.primary : CustomTheme.shade(400)
        }
        TextArea {
            id: area
            objectName: "area"
            readOnly: root.readOnly
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            verticalAlignment: TextEdit.AlignTop
            font.pixelSize: 14
            topPadding: 6
            bottomPadding: 6
            leftPadding: 8
            rightPadding: 8
            text: root.control && root.control.value !== undefined && root.control.value !== null ? String(root.control.value) : ""
            onTextChanged: {
                if (!root.control || root.readOnly) return
                const current = root.control.value !== undefined && root.control.value !== null ? String(root.control.value) : ""
                if (text !== current) root.control.updateFromUser(text)
            }
            onActiveFocusChanged: if (!activeFocus && root.control) root.control.markAsTouched()
            background: null
        }
    }
}
