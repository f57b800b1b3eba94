import QtQuick
import QtQuick.Controls
import Ombrix

// The window's filled button: at least 150 by 48, corners of 8, in the
// accent colour.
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
        color: "white"
        opacity: control.enabled ? 1 : 0.6
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        color: control.enabled ? CustomTheme.accent : CustomTheme.shade(300)
        opacity: control.down ? 0.8 : (control.hovered ? 0.92 : 1)
    }
}
