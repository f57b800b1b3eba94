import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import VlmKit
import Ombrix

// The root of the window: title, the light theme and the main page, inside
// the foundation library's theme that the dialogs read. The two view models
// that every screen shares come from AppProviders.
ApplicationWindow {
    id: root

    // Set once the main page allowed the application to end.
    property bool quitAllowed: false
    readonly property alias page: mainPage

    title: "Ombrix"
    width: 1280
    height: 800
    minimumWidth: 900
    minimumHeight: 560
    visible: false

    Material.theme: Material.Light
    Material.primary: CustomTheme.primary
    Material.accent: CustomTheme.accent
    Material.foreground: CustomTheme.primaryText

    onClosing: function(close) {
        if (quitAllowed)
            return
        close.accepted = false
        mainPage.requestQuit()
    }

    // Where the keyboard is, over every screen, popup and dialog.
    FocusFrame {
        id: focusFrame
        objectName: "focusFrame"
        parent: Overlay.overlay
        z: 1000000
        color: CustomTheme.shade(900)
        haloColor: "white"
        // A light ring outside a dark one: one of them stands out on any
        // background.
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: "transparent"
            border.width: 1
            border.color: focusFrame.haloColor
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: 5
            color: "transparent"
            border.width: 2
            border.color: focusFrame.color
        }
    }

    // Dialogs are shown over this item, so that they take the application's
    // dialog theme wherever they are opened from.
    VlmTheme {
        objectName: "appTheme"
        anchors.fill: parent
        themeData: CustomTheme.vlmTheme

        MessageViewerPage {
            id: mainPage
            anchors.fill: parent
            // Closing the last window ends the application.
            onQuitAllowed: {
                root.quitAllowed = true
                Qt.callLater(root.close)
            }
        }
    }
}
