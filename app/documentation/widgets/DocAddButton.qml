import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The button under a list of rows that adds one: a list-with-plus icon and
// the label, left-aligned; disabled while it has no action.
Button {
    id: root

    property string label: ""
    property var handler: null

    flat: true
    enabled: typeof root.handler === "function"
    Layout.alignment: Qt.AlignLeft
    Layout.minimumHeight: 36
    text: root.label
    onClicked: if (typeof root.handler === "function") root.handler()
    contentItem: RowLayout {
        spacing: 6
        VlmIcon {
            codePoint: 0xE03B  // playlist_add
            size: 20
            color: root.enabled ? CustomTheme.primaryText : root.VlmTheme.of.color("disabled")
        }
        Label {
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: root.enabled ? CustomTheme.primaryText : root.VlmTheme.of.color("disabled")
        }
    }
}
