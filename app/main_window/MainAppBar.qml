import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The top of the main window: the drawer button, the open project's name,
// the four tabs, the recording indicator and the broker and connect buttons.
//
// The tabs keep their place whatever the bar shows beside them: the
// recording indicator has a slot of its own that is there while nothing
// records too (it shows its short form where the bar has no room for the
// whole text), and the connect button is as wide as its widest label. The
// tabs show whole, each with 36 of padding on either side where the window
// has room; in a narrower window their padding shrinks (to 20 at least)
// before the project's name is elided below 160. The name takes what is
// left, elided, its whole text in a tooltip. Only a window too narrow for
// all of that scrolls the tabs, inside their own part of the bar.
ToolBar {
    id: root

    // The main page's tab state (MainPageController).
    property MainPageController page
    readonly property alias tabBar: tabs
    readonly property alias connectButton: connect
    readonly property alias statsButton: stats
    readonly property alias infoButton: info
    readonly property alias recIndicator: recIndicator

    // The recording indicator's slot: room for its short form at least.
    readonly property real recSlotWidth: 150
    readonly property real nameMinimumWidth: 80
    readonly property real nameMaximumWidth: 320
    // The name keeps this much (or all of it, when shorter) before the
    // tabs give up padding.
    readonly property real nameKeptWidth: 160
    readonly property real tabPaddingMost: 36
    readonly property real tabPaddingLeast: 20
    // All but the name and the tabs' padding.
    readonly property real fixedWidth: Math.ceil(drawer.implicitWidth + tabLabels.implicitTotal + 3 * tabs.spacing
        + tabs.leftPadding + tabs.rightPadding + recSlotWidth + stats.implicitWidth + info.implicitWidth
        + connect.stableWidth + 6 * row.spacing + row.anchors.rightMargin + wholePixelsSpare)
    // The layout puts each part on whole pixels: a pixel spare for each.
    readonly property real wholePixelsSpare: 8
    readonly property real tabPadding: {
        const wanted = Math.min(projectName.implicitWidth, nameKeptWidth)
        return Math.max(tabPaddingLeast, Math.min(tabPaddingMost, Math.floor((width - fixedWidth - wanted) / 8)))
    }
    // The project's name gets what the other parts leave.
    readonly property real nameWidth: Math.ceil(Math.min(projectName.implicitWidth,
        Math.max(nameMinimumWidth, Math.min(nameMaximumWidth, width - fixedWidth - 8 * tabPadding))))

    readonly property var tabKeys: ["topicviewerpage.menuitem.topicviewer", "topicviewerpage.menuitem.simulator",
                                    "topicviewerpage.menuitem.recorder", "topicviewerpage.menuitem.documentation"]

    // The tabs' labels, for their width without padding.
    Item {
        id: tabLabels
        visible: false
        readonly property real implicitTotal: {
            let sum = 0
            for (let i = 0; i < children.length; ++i)
                if (children[i].text !== undefined) sum += children[i].implicitWidth
            return sum
        }
        Repeater {
            model: root.tabKeys
            Text {
                required property string modelData
                text: VlmTr.t(modelData)
                font.pixelSize: 14
                font.weight: Font.Medium
                font.capitalization: Font.AllUppercase
            }
        }
    }

    signal drawerRequested()
    signal brokerStatsRequested()
    signal brokerInfoRequested()

    Material.foreground: "white"
    implicitHeight: 56
    background: Rectangle {
        color: CustomTheme.primary
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.rightMargin: 12
        spacing: 8

        ToolButton {
            id: drawer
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
            id: projectName
            objectName: "projectName"
            text: AppProviders.project.isProjectOpen ? AppProviders.project.projectName
                                                     : VlmTr.t("topicviewerpage.noproject.label")
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 20
            font.weight: Font.Medium
            elide: Text.ElideRight
            Layout.preferredWidth: root.nameWidth
            Layout.minimumWidth: root.nameWidth
            Layout.maximumWidth: root.nameWidth

            HoverHandler { id: nameHover }
            ToolTip.visible: nameHover.hovered && projectName.truncated
            ToolTip.delay: 500
            ToolTip.text: projectName.text
        }

        TabBar {
            id: tabs
            objectName: "tabBar"
            // The four tabs side by side, each as wide as its label.
            readonly property real naturalWidth: Math.ceil(contentWidth + leftPadding + rightPadding)
            Layout.fillWidth: true
            Layout.preferredWidth: naturalWidth
            Layout.maximumWidth: naturalWidth
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignBottom
            // Tabs scrolled in a narrow window stay inside the tab bar.
            clip: true
            currentIndex: root.page ? root.page.currentTab : 0
            onCurrentIndexChanged: if (root.page) root.page.currentTab = currentIndex
            background: Item {}
            // The tabs draw their own indicator, 3 thick.
            Material.accent: "transparent"

            Repeater {
                model: root.tabKeys
                TabButton {
                    required property string modelData
                    required property int index
                    text: VlmTr.t(modelData)
                    width: implicitWidth
                    leftPadding: root.tabPadding
                    rightPadding: root.tabPadding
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

        Item {
            id: recSlot
            objectName: "recIndicatorSlot"
            Layout.fillWidth: true
            Layout.minimumWidth: root.recSlotWidth
            Layout.preferredWidth: root.recSlotWidth
            Layout.fillHeight: true

            RecIndicator {
                id: recIndicator
                objectName: "recIndicator"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                availableWidth: recSlot.width
                tabIndex: 2
                onShowTab: function(index) { if (root.page) root.page.currentTab = index }
            }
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
            Layout.preferredWidth: stableWidth
        }
    }
}
