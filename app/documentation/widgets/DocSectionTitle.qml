import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// A section heading of the documentation screens: the title filling the
// row, the optional action (the items declared inside) at its right end,
// and a divider under the whole row.
ColumnLayout {
    id: root

    property string title: ""
    default property alias action: actionRow.data

    spacing: 4
    Layout.fillWidth: true
    Layout.topMargin: 12

    RowLayout {
        Layout.fillWidth: true
        Layout.minimumHeight: 32
        Label {
            objectName: "docSectionTitle"
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.Medium
            color: CustomTheme.primaryText
        }
        RowLayout { id: actionRow; spacing: 4 }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: CustomTheme.shade(300) }
}
