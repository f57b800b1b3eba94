import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit

// The base of the application's side drawer: the logo at the top, the
// application's items (the children), a divider, and the version and web
// address at the bottom.
Drawer {
    id: root

    property url logo
    property string noticeText
    property string websiteText
    property string websiteUrl
    // Ask for the package information when built.
    property bool loadPackageInfo: true
    default property alias items: itemsColumn.data

    readonly property VlmNavigationDrawerViewmodel viewmodel: vm

    VlmNavigationDrawerViewmodel {
        id: vm
        noticeText: root.noticeText
        websiteText: root.websiteText
        websiteUrl: root.websiteUrl
    }

    Component.onCompleted: if (loadPackageInfo) vm.requestPackageInfo()

    contentItem: ColumnLayout {
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 150

            Image {
                anchors.fill: parent
                anchors.margins: 12
                source: root.logo
                fillMode: Image.PreserveAspectFit
                // Decoded beside the window's thread: the drawer is closed
                // when the window starts.
                asynchronous: true
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: Qt.openUrlExternally(root.websiteUrl)
            }
        }

        ColumnLayout {
            id: itemsColumn
            Layout.fillWidth: true
            spacing: 0
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: root.VlmTheme.of.color("outline")
            opacity: 0.3
        }

        Item {
            id: infoTile
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 10
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4

                VlmPlainText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: vm.informationLine
                    font.pixelSize: 14
                    color: root.VlmTheme.of.color("disabled")
                }
                VlmPlainText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.websiteText
                    font.pixelSize: 12
                    color: root.VlmTheme.of.color("disabled")

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: Qt.openUrlExternally(root.websiteUrl)
                    }
                }
            }
        }
    }
}
