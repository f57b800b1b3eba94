import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the open-project dialog: every stored project, most recently
// used first. Tapping one starts opening it and closes the dialog at once;
// the bin deletes the stored project without asking and the dialog stays.
// Cancel closes the dialog with no value.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    readonly property alias viewmodel: vm
    readonly property alias list: projectList
    readonly property alias cancelButton: cancelBtn

    function openAt(index) {
        vm.openProject(index, AppProviders.project)
        if (dialog) dialog.controller.dismiss()
    }

    spacing: 0
    implicitWidth: 512

    OpenProjectViewmodel {
        id: vm
        onFailed: function(message) { AppProviders.showError(message) }
    }

    ListView {
        id: projectList
        objectName: "openProjectList"
        Layout.fillWidth: true
        // About seven entries in view; the list scrolls beyond them.
        Layout.preferredHeight: Math.min(contentHeight, 7 * 64)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: vm.projects
        ScrollBar.vertical: ScrollBar {
            policy: projectList.contentHeight > projectList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        delegate: ItemDelegate {
            id: entry
            required property var modelData
            required property int index
            objectName: "openProjectEntry" + index
            width: ListView.view.width
            height: 64
            padding: 8
            background: Rectangle {
                color: entry.down ? Qt.rgba(0, 0, 0, 0.08) : (entry.hovered ? Qt.rgba(0, 0, 0, 0.04) : "transparent")
                radius: 4
            }
            contentItem: RowLayout {
                spacing: 16
                Image {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    source: "qrc:/Ombrix/assets/icons/ombrix128.png"
                    sourceSize: Qt.size(80, 80)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: entry.modelData.name
                        font.pixelSize: 16
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: entry.modelData.host
                        font.pixelSize: 14
                        color: CustomTheme.secondaryText
                        elide: Text.ElideRight
                    }
                }
                ToolButton {
                    objectName: "deleteProjectButton"
                    Layout.preferredWidth: 40
                    hoverEnabled: true
                    contentItem: VlmIcon {
                        codePoint: VlmIcons.codePoint("delete")
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        opacity: 0.7
                    }
                    onClicked: vm.deleteProjectAt(entry.index)
                }
            }
            onClicked: root.openAt(index)
        }
    }

    // Cancel, kept in view under the list by the dialog, 24 below it.
    property Item actions: Item {
        implicitHeight: cancelBtn.implicitHeight + 8
        OutlinedButton {
            id: cancelBtn
            objectName: "openProjectCancelButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            text: VlmTr.t("vlm.common.cancel")
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
    }
}
