import QtQuick
import QtQuick.Layouts

// One line of a dialog form: its parts side by side in a box exactly
// `lines` × 72 high, whatever the parts. It neither scrolls nor wraps.
Item {
    id: root

    property int lines: 1
    // Qt.AlignVCenter (center) or Qt.AlignTop (start).
    property int crossAxisAlignment: Qt.AlignVCenter
    property alias spacing: row.spacing
    default property alias content: row.data

    readonly property real rowHeight: lines * 72

    implicitWidth: row.implicitWidth
    implicitHeight: rowHeight
    height: rowHeight
    Layout.fillWidth: true
    Layout.minimumHeight: rowHeight
    Layout.preferredHeight: rowHeight
    Layout.maximumHeight: rowHeight
    clip: true

    RowLayout {
        id: row
        width: parent.width
        spacing: 8
        anchors.top: root.crossAxisAlignment === Qt.AlignTop ? parent.top : undefined
        anchors.verticalCenter: root.crossAxisAlignment === Qt.AlignTop ? undefined : parent.verticalCenter
    }
}
