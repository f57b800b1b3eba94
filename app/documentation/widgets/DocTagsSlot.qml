import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The list-of-texts field of the documentation editors, bound to the
// control named `controlName` of `form`: its values as chips.
ColumnLayout {
    id: root

    property QtObject form: null
    property string controlName: ""
    property string label: ""
    readonly property var values: root.form && root.form.control(root.controlName) ? root.form.control(root.controlName).value : []

    Layout.fillWidth: true
    Layout.alignment: Qt.AlignTop
    spacing: 2

    Label { text: root.label; font.pixelSize: 12; color: CustomTheme.secondaryText; textFormat: Text.PlainText }
    Flow {
        Layout.fillWidth: true
        spacing: 6
        Repeater {
            model: root.values
            Rectangle {
                required property string modelData
                radius: 12
                color: CustomTheme.shade(200)
                width: chip.implicitWidth + 16
                height: 24
                Label { id: chip; anchors.centerIn: parent; text: parent.modelData; textFormat: Text.PlainText; font.pixelSize: 12 }
            }
        }
    }
}
