import QtQuick
import QtQuick.Controls
import QtQuick.Window
import VlmKit
import Ombrix

// The menu bar of the main window with the keyboard shortcuts of its
// commands (Ctrl takes the place of the Command key). Project and tab
// commands run only while no dialog stands in front of the main page; the
// Edit commands, the about item and the Help links work everywhere.
MenuBar {
    id: root

    // The main page's logic: its tabs and the in-front rule.
    property MainPageController page
    readonly property bool projectOpen: AppProviders.project.isProjectOpen
    // The menus' entries are built when this turns true (once the window is
    // up), or a menu's when it first opens, whichever comes first.
    property bool entriesWanted: false

    signal quitRequested()

    function run(command) {
        if (page)
            page.runInFront(command)
    }
    // Sends a text-editing intent to the control that holds the keyboard
    // focus once the menu has given it back; nothing when it has no such action.
    function edit(intent) {
        Qt.callLater(function() {
            const item = root.Window.window ? root.Window.window.activeFocusItem : null
            if (item && typeof item[intent] === "function")
                item[intent]()
        })
    }

    // The title item of `menu` in the bar.
    function titleOf(menu) {
        for (let i = 0; i < count; ++i) {
            const title = itemAt(i)
            if (title && title.menu === menu)
                return title
        }
        return null
    }

    // A menu as wide as its widest entry (a label, room and its shortcut).
    // Escape closes it through its title, as a click on the title does: the
    // bar keeps taking a menu closed behind its back for open, and the next
    // click on the title would only close it again.
    component AppMenu: Menu {
        id: appMenu
        // The menu's entries, a MenuEntries; not built with the window.
        property Component entries
        property bool _entriesBuilt: false
        function buildEntries() {
            if (appMenu._entriesBuilt || !appMenu.entries)
                return
            appMenu._entriesBuilt = true
            const built = appMenu.entries.createObject(appMenu)
            for (let i = 0; i < built.items.length; ++i)
                appMenu.addItem(built.items[i])
        }
        onAboutToShow: buildEntries()
        Component.onCompleted: if (root.entriesWanted) buildEntries()
        Connections {
            target: root
            function onEntriesWantedChanged() {
                if (root.entriesWanted)
                    appMenu.buildEntries()
            }
        }
        width: {
            let widest = 200
            for (let i = 0; i < count; ++i) {
                const entry = itemAt(i)
                if (entry)
                    widest = Math.max(widest, entry.implicitWidth)
            }
            return widest + leftPadding + rightPadding
        }
        closePolicy: Popup.CloseOnPressOutside
        // A plain white sheet with a rim: the style's elevated sheet is not
        // drawn in every scene graph backend, and the entries then lie bare
        // over the bar below.
        background: Rectangle {
            implicitWidth: 200
            implicitHeight: 48
            radius: 4
            color: "white"
            border.color: CustomTheme.shade(300)
        }
        Shortcut {
            sequence: "Escape"
            enabled: appMenu.visible
            onActivated: {
                const title = root.titleOf(appMenu)
                if (title)
                    title.triggered()
                if (appMenu.visible)
                    appMenu.dismiss()
            }
        }
    }

    // The entries of a menu, in their order.
    component MenuEntries: QtObject {
        default property list<QtObject> items
    }

    component ShortcutItem: MenuItem {
        id: item
        property string shortcutText: ""
        objectName: "menuItem"
        contentItem: Item {
            implicitWidth: label.implicitWidth + (keys.text !== "" ? keys.implicitWidth + 48 : 0)
            implicitHeight: label.implicitHeight
            Text {
                id: label
                objectName: "menuItemLabel"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: item.text
                font: item.font
                color: item.enabled ? item.Material.foreground : item.Material.hintTextColor
            }
            Text {
                id: keys
                objectName: "menuItemKeys"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: item.shortcutText
                font.pixelSize: item.font.pixelSize - 1
                // Grey 700 on white reads at 6:1; the style's hint grey at 2.3:1 only.
                color: item.enabled ? CustomTheme.shade(700) : item.Material.hintTextColor
            }
        }
    }

    AppMenu {
        title: "Ombrix"
        entries: Component {
            MenuEntries {
                ShortcutItem { text: VlmTr.t("navigator.about_menuitem"); onTriggered: AppProviders.showAbout() }
                MenuSeparator {}
                ShortcutItem {
                    text: qsTr("Quit")
                    shortcutText: "Ctrl+Q"
                    onTriggered: root.quitRequested()
                }
            }
        }
    }
    AppMenu {
        title: VlmTr.t("appmenu.file")
        entries: Component {
            MenuEntries {
                ShortcutItem { text: VlmTr.t("appmenu.newproject"); shortcutText: "Ctrl+N"; onTriggered: root.run("newProject") }
                ShortcutItem { text: VlmTr.t("appmenu.openproject"); shortcutText: "Ctrl+O"; onTriggered: root.run("openProject") }
                MenuSeparator {}
                ShortcutItem {
                    objectName: "saveItem"
                    text: VlmTr.t("appmenu.saveproject"); shortcutText: "Ctrl+S"; enabled: root.projectOpen
                    onTriggered: root.run("saveProject")
                }
                ShortcutItem {
                    objectName: "closeItem"
                    text: VlmTr.t("appmenu.closeproject"); shortcutText: "Ctrl+W"; enabled: root.projectOpen
                    onTriggered: root.run("closeProject")
                }
                MenuSeparator {}
                ShortcutItem {
                    objectName: "settingsItem"
                    text: VlmTr.t("appmenu.projectsettings"); enabled: root.projectOpen
                    onTriggered: root.run("editProjectSettings")
                }
            }
        }
    }
    AppMenu {
        title: VlmTr.t("appmenu.edit")
        entries: Component {
            MenuEntries {
                ShortcutItem { text: VlmTr.t("appmenu.undo"); shortcutText: "Ctrl+Z"; onTriggered: root.edit("undo") }
                ShortcutItem { text: VlmTr.t("appmenu.redo"); shortcutText: "Ctrl+Shift+Z"; onTriggered: root.edit("redo") }
                MenuSeparator {}
                ShortcutItem { text: VlmTr.t("appmenu.cut"); shortcutText: "Ctrl+X"; onTriggered: root.edit("cut") }
                ShortcutItem { text: VlmTr.t("appmenu.copy"); shortcutText: "Ctrl+C"; onTriggered: root.edit("copy") }
                ShortcutItem { text: VlmTr.t("appmenu.paste"); shortcutText: "Ctrl+V"; onTriggered: root.edit("paste") }
                ShortcutItem { text: VlmTr.t("appmenu.selectall"); shortcutText: "Ctrl+A"; onTriggered: root.edit("selectAll") }
            }
        }
    }
    AppMenu {
        title: VlmTr.t("appmenu.view")
        entries: Component {
            MenuEntries {
                ShortcutItem { text: VlmTr.t("appmenu.topicviewer"); shortcutText: "Ctrl+1"; onTriggered: root.run("tab:0") }
                ShortcutItem { text: VlmTr.t("appmenu.simulator"); shortcutText: "Ctrl+2"; onTriggered: root.run("tab:1") }
                ShortcutItem { text: VlmTr.t("appmenu.recorder"); shortcutText: "Ctrl+3"; onTriggered: root.run("tab:2") }
                ShortcutItem { text: VlmTr.t("appmenu.documentation"); shortcutText: "Ctrl+4"; onTriggered: root.run("tab:3") }
                MenuSeparator {}
                ShortcutItem {
                    text: qsTr("Toggle Full Screen")
                    shortcutText: "F11"
                    onTriggered: {
                        const w = root.Window.window
                        if (w) w.visibility = w.visibility === Window.FullScreen ? Window.Windowed : Window.FullScreen
                    }
                }
            }
        }
    }
    AppMenu {
        title: VlmTr.t("appmenu.window")
        entries: Component {
            MenuEntries {
                ShortcutItem {
                    text: qsTr("Minimize")
                    shortcutText: "Ctrl+M"
                    onTriggered: if (root.Window.window) root.Window.window.showMinimized()
                }
                ShortcutItem {
                    text: qsTr("Zoom")
                    onTriggered: {
                        const w = root.Window.window
                        if (w) w.visibility === Window.Maximized ? w.showNormal() : w.showMaximized()
                    }
                }
            }
        }
    }
    AppMenu {
        title: VlmTr.t("appmenu.help")
        entries: Component {
            MenuEntries {
                ShortcutItem { text: VlmTr.t("appmenu.website"); onTriggered: AppProviders.openWebsite() }
                ShortcutItem { text: VlmTr.t("appmenu.email"); onTriggered: AppProviders.writeEmail() }
            }
        }
    }

    // The keyboard shortcuts; each command checks the in-front rule itself.
    Shortcut { sequence: "Ctrl+N"; onActivated: root.run("newProject") }
    Shortcut { sequence: "Ctrl+O"; onActivated: root.run("openProject") }
    Shortcut { sequence: "Ctrl+S"; onActivated: root.run("saveProject") }
    Shortcut { sequence: "Ctrl+W"; onActivated: root.run("closeProject") }
    Shortcut { sequence: "Ctrl+1"; onActivated: root.run("tab:0") }
    Shortcut { sequence: "Ctrl+2"; onActivated: root.run("tab:1") }
    Shortcut { sequence: "Ctrl+3"; onActivated: root.run("tab:2") }
    Shortcut { sequence: "Ctrl+4"; onActivated: root.run("tab:3") }
    Shortcut { sequence: "Ctrl+Q"; onActivated: root.quitRequested() }
    Shortcut { sequence: "F11"; onActivated: {
        const w = root.Window.window
        if (w) w.visibility = w.visibility === Window.FullScreen ? Window.Windowed : Window.FullScreen
    } }
    Shortcut { sequence: "Ctrl+M"; onActivated: if (root.Window.window) root.Window.window.showMinimized() }
}
