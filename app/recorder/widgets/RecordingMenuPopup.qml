import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The recording menu as a pop-up: one entry of 48 px per action (its icon
// before its title in a dense line), dividers between the groups.
Menu {
    id: root

    property string recordingId: ""
    // [{value, title, icon, enabled, visible, divider}] of RecordingMenu.itemsFor.
    property var entries: []

    signal chosen(string value)

    width: 300
    background: Rectangle {
        implicitWidth: 300
        color: "white"
        radius: 4
        border.color: CustomTheme.shade(300)
    }

    readonly property var icons: ({ edit: 0xE3C9, assign: 0xE2CC, trim: 0xE14E, topics: 0xE065, rename: 0xE264,
                                    anonymize: 0xE8F5, merge: 0xE252, split: 0xE0B6, "export": 0xE2C4,
                                    discover: 0xE8B6, "delete": 0xE872 })

    Instantiator {
        model: root.entries
        delegate: MenuItem {
            required property var modelData
            objectName: "recordingMenu_" + (modelData.divider ? "divider" : modelData.value)
            visible: modelData.visible && !modelData.divider
            height: visible ? 48 : (modelData.divider ? 9 : 0)
            enabled: modelData.enabled && !modelData.divider
            text: modelData.divider ? "" : modelData.title
            width: root.width
            contentItem: Item {
                implicitWidth: 268
                implicitHeight: 24
                Rectangle {
                    visible: modelData.divider
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: CustomTheme.shade(300)
                }
                RowLayout {
                    visible: !modelData.divider
                    anchors.fill: parent
                    spacing: 12
                    VlmIcon {
                        codePoint: modelData.divider ? 0 : (root.icons[modelData.value] || 0)
                        size: 20
                        color: modelData.enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.divider ? "" : modelData.title
                        font.pixelSize: 14
                        color: modelData.enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
                        elide: Text.ElideRight
                    }
                }
            }
            onTriggered: root.chosen(modelData.value)
        }
        onObjectAdded: (index, object) => root.insertItem(index, object)
        onObjectRemoved: (index, object) => root.removeItem(object)
    }
}
