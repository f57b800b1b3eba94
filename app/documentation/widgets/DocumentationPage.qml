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

    // The node editor model shown; the editor is made anew when it changes.
    readonly property QtObject nodeEditor: viewmodel !== null ? viewmodel.nodeEditor : null
    onNodeEditorChanged: showEditor()
    onProjectOpenChanged: showEditor()
    onReadyChanged: showEditor()

    // Opens the node menu of the selected path at the bottom-left corner of
    // the editor's actions button.
    function openNodeMenu(anchor) {
        if (!root.viewmodel || root.viewmodel.selectedPath === "") return
        flowsObject.showNodeMenu(root.viewmodel.selectedPath, anchor, 0, anchor.height)
    }
    // Asks whether to clear the whole documentation, then clears it.
    function requestClearAll() {
        flowsObject.clearAll()
    }
    function showEditor() {
        const model = root.projectOpen ? root.nodeEditor : null
        editorLoader.sourceComponent = null
        editorLoader.loadedModel = model
        if (root.projectOpen) editorLoader.sourceComponent = model !== null ? topicEditorComponent : overviewComponent
    }

    Component {
        id: overviewComponent
        DocOverview {
            objectName: "docOverview"
            viewmodel: root.viewmodel
            onClearAllRequested: root.requestClearAll()
        }
    }
    Component {
        id: topicEditorComponent
        TopicDocEditor {
            objectName: "topicDocEditor"
            viewmodel: root.viewmodel
            model: editorLoader.loadedModel
            hasObservedFacts: observedModel.hasFacts
            schemaDialogs: flowsObject
            onNodeMenuRequested: anchor => root.openNodeMenu(anchor)
        }
    }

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

                // The overview while the root is selected, else the editor
                // of the selected path; a new editor model always gets a
                // freshly made editor.
                Loader {
                    id: editorLoader
                    objectName: "docEditorLoader"
                    visible: root.projectOpen
                    anchors.fill: parent
                    anchors.rightMargin: observedPanel.visible ? observedPanel.width : 0
                    // The editor model the loaded editor was made for.
                    property QtObject loadedModel: null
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
