import QtQuick
import VlmKit
import Ombrix

// The main window's chrome as the screens draw it, with Qt Quick's plain
// items only: the menu bar's strip, the application bar with the title of a
// window without a project, and the page's background. The window shows it
// until its screens are there, at the same places.
Rectangle {
    color: CustomTheme.windowBackground

    Rectangle {
        id: menuStrip
        width: parent.width
        height: 43
        color: "white"
    }
    Rectangle {
        anchors.top: menuStrip.bottom
        width: parent.width
        height: 56
        color: CustomTheme.primary

        Text {
            x: 56
            anchors.verticalCenter: parent.verticalCenter
            text: VlmTr.t("topicviewerpage.noproject.label")
            color: "white"
            font.pixelSize: 20
            font.weight: Font.Medium
        }
    }
}
