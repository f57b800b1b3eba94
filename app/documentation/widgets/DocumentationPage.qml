import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The documentation tab: the tree at the left; at the right the editor area
// of the selection (the root's or a node's) and, below it, the place of the
// check's findings. The tab's state is made by the page from the service
// registry unless `makesState` is false (the state is then given).
Item {
    id: root

    property DocumentationPageState pageState: null
    property bool makesState: true
    // The window's dialogs, which the tab's flows open theirs with.
    property VlmDialogService dialogs: null
    // True from completion until the page goes: flows that waited for a
    // dialog show nothing once it is false.
    property bool mounted: false
    // The menus and dialog flows of the tab.
    readonly property DocumentationDialogs flows: flowsObject

    readonly property DocumentationViewmodel viewmodel: pageState ? pageState.viewmodel : null
    readonly property bool ready: pageState !== null && pageState.ready
    readonly property bool projectOpen: viewmodel !== null && viewmodel.isProjectOpen
    // Where the findings panel goes (filled by the findings screen).
    readonly property alias findingsSlot: findingsSlot

    // A discovery or check failed while running, or an export failed.
    signal errorShown(string text)
    // A file was written.
    signal infoShown(string text)
    // Another tab of the main page is to show (1: the simulator).
    signal tabRequested(int index)

    Component { id: stateMaker; DocumentationPageState {} }
    Component.onCompleted: {
        if (root.makesState && !root.pageState) root.pageState = stateMaker.createObject(root)
        root.mounted = true
    }
    Component.onDestruction: {
        root.mounted = false
        if (root.makesState && root.pageState) root.pageState.dispose()
    }

    DocumentationDialogs { id: flowsObject; page: root }

    // The view model's four callbacks, while the page is here.
    Connections {
        target: root.pageState
        function onErrorShown(text) { if (root.mounted) flowsObject.discoveryError(text) }
        function onDiscoveryResultReady() { if (root.mounted) flowsObject.review() }
        function onDiscoverRequested(recordingId) {
            if (root.mounted && root.viewmodel && root.viewmodel.canDiscover) flowsObject.discover("recording", recordingId)
        }
    }

    DocumentationCommandBar {
        id: commandBar
        objectName: "docCommandBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        visible: root.ready
        commands: root.pageState ? root.pageState.commands : null
        flows: flowsObject
        actions: root.pageState ? root.pageState.actions : null
    }

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: commandBar.bottom
        anchors.bottom: parent.bottom
        spacing: 0
        visible: root.ready

        DocTree {
            objectName: "docTree"
            Layout.fillHeight: true
            Layout.preferredWidth: 320
            rows: root.viewmodel ? root.viewmodel.treeRows : null
            onMenuRequested: (path, isRoot, item, x, y) => {
                if (isRoot) flowsObject.showRootMenu(item, x, y)
                else flowsObject.showNodeMenu(path, item, x, y)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // The editor area of the selection; the editors' screens take it later.
            Item {
                objectName: "docEditorArea"
                Layout.fillWidth: true
                Layout.fillHeight: true

                Label {
                    objectName: "docNoProject"
                    visible: !root.projectOpen
                    anchors.centerIn: parent
                    width: parent.width - 64
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: VlmTr.t("documentation.noproject.watermark")
                    font.pixelSize: 24
                    color: CustomTheme.secondaryText
                }

                ColumnLayout {
                    objectName: "docEditorPlaceholder"
                    visible: root.projectOpen
                    anchors.fill: parent
                    anchors.margins: 24
                    anchors.rightMargin: observedPanel.visible ? observedPanel.width + 24 : 24
                    spacing: 8
                    readonly property bool nodeSelected: root.viewmodel !== null && root.viewmodel.nodeEditor !== null

                    Label {
                        objectName: "docEditorHeading"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        text: parent.nodeSelected ? root.viewmodel.nodeEditor.path : VlmTr.t("documentation.overview.heading")
                        font.pixelSize: 20
                        font.weight: Font.Medium
                        color: CustomTheme.primaryText
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: parent.nodeSelected
                              ? VlmTr.t(root.viewmodel.nodeEditor.isTopic ? "documentation.editor.topic" : "documentation.editor.namespace")
                              : VlmTr.t("documentation.overview.nodes", [String(root.viewmodel ? root.viewmodel.nodeCount : 0)])
                        font.pixelSize: 14
                        color: CustomTheme.secondaryText
                    }
                    Item { Layout.fillHeight: true }
                }

                // What the last discovery observed on the selected node, at
                // the right of the editor area.
                ObservedPanelModel { id: observedModel; viewmodel: root.viewmodel }
                ObservedPanel {
                    id: observedPanel
                    objectName: "observedPanel"
                    model: observedModel
                    visible: root.projectOpen && observedModel.shown
                    width: 360
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                }
            }

            // The findings panel's place under the editor.
            Item {
                id: findingsSlot
                objectName: "findingsSlot"
                Layout.fillWidth: true
                Layout.preferredHeight: childrenRect.height
                visible: root.projectOpen

                FindingsPanel {
                    objectName: "findingsPanel"
                    width: parent.width
                    panel: root.pageState ? root.pageState.findings : null
                    visible: panel !== null && panel.hasChecker
                    height: visible ? implicitHeight : 0
                    onInfoShown: (text) => root.infoShown(text)
                    onErrorShown: (text) => root.errorShown(text)
                }
            }
        }
    }
}
