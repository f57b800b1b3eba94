import QtQuick
import QtQuick.Controls
import Ombrix

// The window's outlined button: at least 150 by 48, corners of 8, a thin
// frame around the label in the accent colour.
Button {
    id: control

    implicitWidth: Math.max(150, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 48
    hoverEnabled: true

    contentItem: Text {
        text: control.text
        font.pixelSize: 14
        font.weight: Font.Medium
        font.capitalization: Font.AllUppercase
        color: CustomTheme.accent
        opacity: control.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        color: control.down ? "#14B71C1C" : (control.hovered ? "#0AB71C1C" : "transparent")
        border.width: 1
        border.color: CustomTheme.shade(200)
    }
}
