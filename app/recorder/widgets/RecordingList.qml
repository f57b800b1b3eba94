import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The recording list at the left of the recorder tab (300 px): the head
// with the project filter, refresh and folder settings; the filter line;
// the running recording and the stored ones (newest first), each with its
// edit and delete buttons and its menu on a right click; at the foot the
// import and folder buttons.
Rectangle {
    id: root

    property RecordingListModel list: null
    property RecorderDialogs dialogs: null
    property RecorderViewmodel viewmodel: null

    implicitWidth: 300
    color: "transparent"

    readonly property color red: "#C62828"

    component IconButton: ToolButton {
        id: button
        property int codePoint: 0
        property string tip: ""
        implicitWidth: 36
        implicitHeight: 36
        contentItem: VlmIcon {
            codePoint: button.codePoint
            size: 20
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: button.checked ? CustomTheme.accent : (button.enabled ? CustomTheme.primaryText : CustomTheme.secondaryText)
        }
        ToolTip.visible: hovered && tip !== ""
        ToolTip.text: tip
        ToolTip.delay: 500
    }
    component Divider: Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: CustomTheme.shade(300) }

    // The divider at the right.
    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: CustomTheme.shade(300) }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 4
            Layout.preferredHeight: 48
            spacing: 0
            Text {
                Layout.fillWidth: true
                text: VlmTr.t("recordinglist.title")
                font.pixelSize: 16
                font.weight: Font.Medium
                color: CustomTheme.primaryText
                elide: Text.ElideRight
            }
            IconButton {
                objectName: "projectFilterButton"
                codePoint: 0xE152  // filter_list
                checkable: true
                checked: root.list !== null && root.list.filterChecked
                enabled: root.list !== null && root.list.projectOpen
                tip: root.list ? root.list.filterTooltip : ""
                onClicked: {
                    root.list.toggleAllProjects()
                    checked = Qt.binding(() => root.list !== null && root.list.filterChecked)
                }
            }
            IconButton {
                objectName: "refreshButton"
                codePoint: 0xE5D5  // refresh
                tip: VlmTr.t("recordinglist.refresh.tooltip")
                onClicked: root.list.reload()
            }
            IconButton {
                objectName: "folderSettingsButton"
                codePoint: 0xE8B8  // settings
                enabled: root.list !== null && root.list.folderSettingsEnabled
                tip: root.list ? VlmTr.t(root.list.folderSettingsTooltip) : ""
                onClicked: root.dialogs.recordingsFolder()
            }
        }
        Text {
            objectName: "filterLine"
            visible: root.list !== null && root.list.projectOpen
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 4
            text: root.list ? root.list.filterLine : ""
            font.pixelSize: 12
            color: CustomTheme.secondaryText
            elide: Text.ElideRight
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Text {
                objectName: "recordingListWatermark"
                anchors.centerIn: parent
                width: parent.width - 32
                visible: root.list !== null && root.list.watermarkShown
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: VlmTr.t("recordinglist.watermark")
                font.pixelSize: 14
                color: CustomTheme.secondaryText
            }

            ListView {
                id: listView
                objectName: "recordingListView"
                anchors.fill: parent
                clip: true
                visible: root.list !== null && !root.list.watermarkShown
                model: root.list
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                header: Column {
                    width: listView.width
                    visible: root.list !== null && root.list.liveShown
                    height: visible ? implicitHeight : 0
                    ItemBase {
                        objectName: "liveItem"
                        width: parent.width
                        isHighlighted: root.list !== null && root.list.liveSelected
                        onTapped: root.list.selectLive()
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 8
                            spacing: 12
                            Rectangle { width: 14; height: 14; radius: 7; color: root.red }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    objectName: "liveTitle"
                                    Layout.fillWidth: true
                                    text: root.list ? root.list.liveName : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 14
                                    color: CustomTheme.primaryText
                                    elide: Text.ElideMiddle
                                }
                                Text {
                                    objectName: "liveMeta"
                                    Layout.fillWidth: true
                                    text: root.list ? root.list.liveMeta : ""
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    color: root.red
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                    Rectangle { width: parent.width; height: 1; color: CustomTheme.shade(300) }
                }

                delegate: ItemBase {
                    id: item
                    required property string recordingId
                    required property string title
                    required property string meta
                    required property bool recovered
                    required property bool highlighted
                    required property bool canDelete
                    objectName: "recordingItem"
                    width: listView.width
                    height: recovered ? 84 : 60
                    isHighlighted: highlighted
                    onTapped: root.list.select(recordingId)
                    onMenuRequested: (x, y) => root.dialogs.showRecordingMenu(recordingId, item, x, y)
                    // The name beside the buttons; the date, duration and
                    // size below them over the whole width.
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 4
                        anchors.topMargin: 2
                        anchors.bottomMargin: 4
                        spacing: 0
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            // A long name loses its middle: the parts of a
                            // split recording, and copies named after their
                            // source, differ at the end. Hovering shows it whole.
                            Text {
                                id: titleText
                                objectName: "recordingTitle"
                                Layout.fillWidth: true
                                text: item.title
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: CustomTheme.primaryText
                                elide: Text.ElideMiddle
                                HoverHandler { id: titleHover }
                                ToolTip.visible: titleHover.hovered && titleText.truncated
                                ToolTip.text: item.title
                                ToolTip.delay: 500
                            }
                            IconButton {
                                objectName: "editRecordingButton"
                                codePoint: 0xE3C9  // edit
                                tip: VlmTr.t("recordinglist.edit.tooltip")
                                onClicked: root.dialogs.onMenuAction(item.recordingId, "edit")
                            }
                            IconButton {
                                objectName: "deleteRecordingButton"
                                codePoint: 0xE872  // delete
                                enabled: item.canDelete
                                // A disabled button still tells why.
                                HoverHandler { id: deleteHover }
                                tip: ""
                                ToolTip.visible: deleteHover.hovered
                                ToolTip.text: VlmTr.t(item.canDelete ? "recordinglist.delete.tooltip" : "recordinglist.deleteplaying.tooltip")
                                onClicked: root.dialogs.onMenuAction(item.recordingId, "delete")
                            }
                        }
                        Text {
                            objectName: "recordingMeta"
                            Layout.fillWidth: true
                            Layout.rightMargin: 12
                            text: item.meta
                            font.pixelSize: 12
                            color: CustomTheme.secondaryText
                            elide: Text.ElideRight
                        }
                        Rectangle {
                            visible: item.recovered
                            Layout.topMargin: 4
                            implicitWidth: recoveredText.implicitWidth + 16
                            implicitHeight: 22
                            radius: 11
                            color: CustomTheme.shade(200)
                            Text {
                                id: recoveredText
                                anchors.centerIn: parent
                                text: VlmTr.t("recordinglist.recovered.tag")
                                font.pixelSize: 11
                                color: CustomTheme.primaryText
                            }
                        }
                        Item { Layout.fillHeight: true }
                    }
                }
            }
        }

        Divider {}
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            spacing: 0
            ToolButton {
                objectName: "importButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                enabled: root.list !== null && root.list.importEnabled
                text: VlmTr.t("recordinglist.import.button")
                ToolTip.visible: hovered
                ToolTip.text: VlmTr.t("recordinglist.import.tooltip")
                ToolTip.delay: 500
                onClicked: root.dialogs.importRecording()
            }
            ToolButton {
                objectName: "folderButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                enabled: root.list !== null && root.list.folderEnabled
                text: VlmTr.t("recordinglist.folder.button")
                ToolTip.visible: hovered
                ToolTip.text: VlmTr.t("recordinglist.folder.tooltip")
                ToolTip.delay: 500
                onClicked: root.viewmodel.libraryActions.showFolder()
            }
        }
    }

    // One item of the list: a tinted background and a 3 px bar at the left
    // while highlighted; a tap and a right click.
    component ItemBase: Item {
        id: base
        property bool isHighlighted: false
        signal tapped()
        signal menuRequested(real x, real y)
        height: 60
        Rectangle {
            anchors.fill: parent
            visible: base.isHighlighted
            color: Qt.rgba(0.38, 0.38, 0.38, 0.12)
        }
        Rectangle {
            visible: base.isHighlighted
            width: 3
            height: parent.height
            color: CustomTheme.primary
        }
        TapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: base.tapped()
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (eventPoint) => base.menuRequested(eventPoint.position.x, eventPoint.position.y)
        }
    }
}
