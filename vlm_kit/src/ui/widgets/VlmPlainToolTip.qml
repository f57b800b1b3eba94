import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tooltip for text that comes from a broker, a file or the user: shown as
// written, never read as markup (a "<b>" stays "<b>"); at most 400 pixels
// wide, wrapped beyond. Its text is white on the style's dark grey whatever
// text colour the screens around it set.
ToolTip {
    id: control
    delay: 500
    Material.foreground: "white"
    width: Math.min(implicitWidth, 400)
    contentItem: VlmPlainText {
        text: control.text
        font: control.font
        wrapMode: Text.Wrap
        color: control.Material.foreground
    }
}
