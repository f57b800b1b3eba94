import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import VlmKit
import Ombrix

// The screens of the main window: the light theme, the main page inside the
// foundation library's theme that the dialogs read, the keyboard's focus
// frame over every screen, popup and dialog, and the guard of the tooltips.
// The window creates them right after its first frame.
VlmTheme {
    id: root
    objectName: "appTheme"

    readonly property alias page: mainPage

    // The main page allowed the application to end.
    signal quitAllowed()

    themeData: CustomTheme.vlmTheme

    Material.theme: Material.Light
    Material.primary: CustomTheme.primary
    Material.accent: CustomTheme.accent
    Material.foreground: CustomTheme.primaryText

    Component.onCompleted: {
        // The popups over the window's overlay (dialogs, menus, the drawer,
        // tool tips) take the light theme from the window itself.
        const window = root.Window.window
        if (window) {
            window.Material.theme = root.Material.theme
            window.Material.primary = root.Material.primary
            window.Material.accent = root.Material.accent
            window.Material.foreground = root.Material.foreground
        }
        AppProviders.hostDialogsIn(root)
        // The tooltip that the controls share is dark grey: its text is
        // white, not the screens' dark text colour that it would inherit.
        root.ToolTip.toolTip.Material.foreground = "white"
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

    // Tooltips close at a press and keep off the application bar.
    ToolTipGuard {
        objectName: "toolTipGuard"
        parent: Overlay.overlay
        keepClear: mainPage.appBar
    }

    MessageViewerPage {
        id: mainPage
        anchors.fill: parent
        onQuitAllowed: root.quitAllowed()
    }
}
