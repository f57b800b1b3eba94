import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// An indeterminate circular progress indicator centred in its space, in
// `color` when one is given and in the theme's progress colour otherwise.
Item {
    id: root

    property color color: "transparent"

    implicitWidth: 36
    implicitHeight: 36

    BusyIndicator {
        anchors.centerIn: parent
        width: Math.min(root.width, root.height)
        height: width
        padding: 0
        running: root.visible
        Material.accent: root.color.a > 0 ? root.color : root.Material.accent
    }
}
