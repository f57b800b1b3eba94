import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The recent projects of the no-project view: a header with the New and
// Open buttons, then up to six stored projects as cards, three to a row,
// most recently used first. A card opens its project.
Item {
    id: root

    readonly property alias viewmodel: vm
    readonly property real cardWidth: (width - 2 * grid.columnSpacing) / 3

    // As wide as the window allows, up to 960.
    implicitWidth: Math.min(960, Math.max(480, (Window.width > 0 ? Window.width : 960) - 48))
    implicitHeight: column.implicitHeight

    RecentProjectsViewmodel { id: vm }

    component TextIconButton: ToolButton {
        id: button
        property string iconName
        hoverEnabled: true
        contentItem: RowLayout {
            spacing: 8
            VlmIcon {
                codePoint: VlmIcons.codePoint(button.iconName)
                color: CustomTheme.accent
                font.pixelSize: 20
            }
            Label {
                text: button.text
                color: CustomTheme.accent
                font.pixelSize: 14
                font.weight: Font.Medium
            }
        }
        background: Rectangle {
            radius: 4
            color: button.down ? Qt.rgba(0, 0, 0, 0.08) : (button.hovered ? Qt.rgba(0, 0, 0, 0.04) : "transparent")
        }
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: VlmTr.t("recentprojects.title")
                font.pixelSize: 22
                elide: Text.ElideRight
            }
            TextIconButton {
                objectName: "recentNewProjectButton"
                iconName: "create_new_folder"
                text: VlmTr.t("recentprojects.newproject.button")
                onClicked: AppProviders.commands.startEditAndOpen()
            }
            TextIconButton {
                objectName: "recentOpenProjectButton"
                iconName: "folder_open"
                text: VlmTr.t("recentprojects.openproject.button")
                onClicked: AppProviders.commands.startChooseProject()
            }
        }

        Label {
            objectName: "recentProjectsEmpty"
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.bottomMargin: 24
            visible: vm.isLoaded && vm.projects.length === 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: VlmTr.t("recentprojects.empty")
            font.pixelSize: 14
        }

        Grid {
            id: grid
            objectName: "recentProjectsGrid"
            Layout.fillWidth: true
            visible: vm.isLoaded && vm.projects.length > 0
            columns: 3
            columnSpacing: 24
            rowSpacing: 16

            Repeater {
                model: vm.projects

                AbstractButton {
                    id: card
                    required property var modelData
                    required property int index
                    objectName: "recentProjectCard" + index
                    width: root.cardWidth
                    implicitHeight: 88
                    hoverEnabled: true
                    padding: 16

                    background: Item {
                        // A raised card: a soft shadow under a rounded surface.
                        Rectangle {
                            anchors.fill: parent
                            anchors.topMargin: 2
                            anchors.bottomMargin: -2
                            radius: 12
                            color: Qt.rgba(0, 0, 0, card.hovered ? 0.16 : 0.10)
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            color: card.down ? Qt.darker(card.Material.background, 1.06)
                                             : (card.hovered ? Qt.darker(card.Material.background, 1.03) : card.Material.background)
                            border.width: 1
                            border.color: Qt.rgba(0, 0, 0, 0.06)
                        }
                    }
                    contentItem: RowLayout {
                        spacing: 16
                        Image {
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            Layout.alignment: Qt.AlignVCenter
                            source: "qrc:/Ombrix/assets/icons/ombrix128.png"
                            sourceSize: Qt.size(80, 80)
                            fillMode: Image.PreserveAspectFit
                            smooth: true
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 4
                            Label {
                                Layout.fillWidth: true
                                text: card.modelData.name
                                font.pixelSize: 16
                                font.weight: 500
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Label {
                                Layout.fillWidth: true
                                text: card.modelData.broker
                                font.pixelSize: 14
                                color: CustomTheme.secondaryText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Label {
                                objectName: "lastUsedLine"
                                Layout.fillWidth: true
                                visible: card.modelData.lastUsed.length > 0
                                text: VlmTr.t("recentprojects.lastused", [card.modelData.lastUsed])
                                font.pixelSize: 12
                                color: CustomTheme.secondaryText
                                elide: Text.ElideRight
                            }
                        }
                    }
                    onClicked: vm.openProject(index, AppProviders.project)
                }
            }
        }
    }
}
