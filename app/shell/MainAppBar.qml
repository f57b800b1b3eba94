import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The top of the main window: the drawer button, the open project's name,
// the four tabs, the recording indicator and the broker and connect buttons.
ToolBar {
    id: root

    // The main page's tab state (MainPageController).
    property MainPageController page
    readonly property alias tabBar: tabs
    readonly property alias connectButton: connect
    readonly property alias statsButton: stats
    readonly property alias infoButton: info

    signal drawerRequested()
    signal brokerStatsRequested()
    signal brokerInfoRequested()

    Material.foreground: "white"
    implicitHeight: 56
    background: Rectangle {
        color: CustomTheme.primary
    }

    RowLayout {
        anchors.fill: parent
        anchors.rightMargin: 12
        spacing: 8

        ToolButton {
            objectName: "drawerButton"
            contentItem: VlmIcon {
                codePoint: VlmIcons.codePoint("menu")
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: root.drawerRequested()
        }

        Label {
            objectName: "projectName"
            text: AppProviders.project.isProjectOpen ? AppProviders.project.projectName
                                                     : VlmTr.t("topicviewerpage.noproject.label")
            color: "white"
            font.pixelSize: 20
            font.weight: Font.Medium
            elide: Text.ElideRight
            Layout.maximumWidth: 320
        }

        TabBar {
            id: tabs
            objectName: "tabBar"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBottom
            currentIndex: root.page ? root.page.currentTab : 0
            onCurrentIndexChanged: if (root.page) root.page.currentTab = currentIndex
            background: Item {}
            // The tabs draw their own indicator, 3 thick.
            Material.accent: "transparent"

            Repeater {
                model: ["topicviewerpage.menuitem.topicviewer", "topicviewerpage.menuitem.simulator",
                        "topicviewerpage.menuitem.recorder", "topicviewerpage.menuitem.documentation"]
                TabButton {
                    required property string modelData
                    required property int index
                    text: VlmTr.t(modelData)
                    width: implicitWidth
                    leftPadding: 36
                    rightPadding: 36
                    topPadding: 6
                    bottomPadding: 6
                    implicitHeight: 48
                    Material.foreground: "white"
                    Material.accent: "white"
                    contentItem: Text {
                        text: parent.text
                        color: "white"
                        opacity: parent.checked ? 1 : 0.75
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        font.capitalization: Font.AllUppercase
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Item {
                        Rectangle {
                            visible: parent.parent.checked
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 3
                            color: "white"
                        }
                    }
                }
            }
        }

        RecIndicator {
            tabIndex: 2
            onShowTab: function(index) { if (root.page) root.page.currentTab = index }
        }
        BrokerStatsButton {
            id: stats
            objectName: "brokerStatsButton"
            onOpenRequested: root.brokerStatsRequested()
        }
        BrokerInfoButton {
            id: info
            objectName: "brokerInfoButton"
            onOpenRequested: root.brokerInfoRequested()
        }
        ConnectButton {
            id: connect
            objectName: "connectButton"
        }
    }
}
