import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The side drawer of the main page: the logo, the project commands, the
// about item, and the version and legal line at the bottom. An entry first
// closes the drawer, then runs its command.
VlmNavigationDrawer {
    id: root

    property var pending: null
    // The entries are built when this turns true (once the window is up) or
    // when the drawer first opens, whichever comes first.
    property bool entriesWanted: false

    function closeAndRun(action) {
        pending = action
        close()
    }

    logo: "qrc:/Ombrix/assets/images/logo.png"
    noticeText: VlmTr.t("copyright_text")
    websiteText: AppProviders.websiteText
    websiteUrl: AppProviders.websiteUrl
    width: 320
    background: Rectangle {
        color: "white"
    }

    // The command runs once the drawer is gone.
    onVisibleChanged: {
        if (visible)
            return
        const action = pending
        pending = null
        if (action)
            action()
    }

    component Entry: ItemDelegate {
        id: entry
        property string iconName
        property string labelKey
        property var command
        Layout.fillWidth: true
        text: VlmTr.t(labelKey)
        icon.width: 0
        contentItem: RowLayout {
            spacing: 24
            VlmIcon {
                codePoint: VlmIcons.codePoint(entry.iconName)
                color: entry.enabled ? "#616161" : "#BDBDBD"
            }
            Label {
                text: entry.text
                opacity: entry.enabled ? 1 : 0.4
                Layout.fillWidth: true
            }
        }
        onClicked: root.closeAndRun(command)
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: "#E0E0E0"
    }

    function projectCommand(name) {
        return function() { AppProviders.commands.start(name) }
    }

    Loader {
        Layout.fillWidth: true
        active: root.entriesWanted || root.visible
        sourceComponent: ColumnLayout {
            spacing: 0

            Divider {}
            Entry { objectName: "newEntry"; iconName: "create_new_folder"; labelKey: "navigator.newproject_menuitem"; command: root.projectCommand("newProject") }
            Entry { objectName: "openEntry"; iconName: "folder_open"; labelKey: "navigator.openproject_menuitem"; command: root.projectCommand("openProject") }
            Entry {
                objectName: "saveEntry"; iconName: "save"; labelKey: "navigator.saveproject_menuitem"
                enabled: AppProviders.project.isProjectOpen; command: root.projectCommand("saveProject")
            }
            Entry {
                objectName: "closeEntry"; iconName: "close"; labelKey: "navigator.closeproject_menuitem"
                enabled: AppProviders.project.isProjectOpen; command: root.projectCommand("closeProject")
            }
            Divider {}
            Entry {
                objectName: "settingsEntry"; iconName: "settings"; labelKey: "navigator.projectsettings_menuitem"
                enabled: AppProviders.project.isProjectOpen; command: root.projectCommand("editProjectSettings")
            }
            Divider {}
            Entry { objectName: "aboutEntry"; iconName: "info"; labelKey: "navigator.about_menuitem"; command: function() { AppProviders.showAbout() } }
        }
    }
}
