import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import VlmKit
import Ombrix

// The topic tree of a topic viewer: one row per topic level with the level's
// chip, the summary of the topic's last message and the topic's statistics.
// Pressing a chip selects the topic's last message; a right click on a row
// opens its menu (copying filters, subscribing and unsubscribing the branch,
// expanding and collapsing). The rows come from TopicTreeModel, which
// follows the view model's notifications incrementally; the view lists its
// shownRows, the rows below expanded rows only, as a flat list.
Item {
    id: root

    property MessageViewerViewmodel viewModel
    // The menu offers the retained-message scan of a branch only once the
    // page can show that dialog (it then handles retainedRequested).
    property alias retainedScanAvailable: treeModel.retainedScanAvailable
    readonly property alias model: treeModel
    readonly property alias treeView: tree
    // The rows' menu, made at its first opening (not with the screen).
    property Menu contextMenu: null

    // Indent of one topic level.
    readonly property int indent: 32
    // Every row has this height.
    readonly property int rowHeight: 40

    signal retainedRequested(string filter)
    signal rebirthRequested(var edgeNodes)

    // Opens the menu of the row of `path` at (x, y) in this item. The menu
    // keeps what it was opened for, whatever arrives while it is open.
    function openMenu(path, x, y) {
        if (!root.contextMenu)
            root.contextMenu = menuComponent.createObject(root)
        root.contextMenu.fill(treeModel.menuFor(path))
        root.contextMenu.popup(root, x, y)
    }

    // The rows are made on the turn after the screen: its first frame does
    // not wait for them, nor they for the screen's own making.
    property bool _rowsWanted: false
    Component.onCompleted: Qt.callLater(function() { root._rowsWanted = true })

    TopicTreeModel {
        id: treeModel
        objectName: "topicTreeModel"
        viewModel: root._rowsWanted ? root.viewModel : null
        onErrorRaised: (message) => AppProviders.showError(message)
        onRetainedRequested: (filter) => root.retainedRequested(filter)
        onRebirthRequested: (edgeNodes) => root.rebirthRequested(edgeNodes)
    }

    // A list, not a table: rows added below the screen (a large tree comes
    // in steps) cost nothing until they are scrolled to, where a table lays
    // out all of its shown rows again for each change of the model.
    ListView {
        id: tree
        objectName: "topicTree"
        anchors.fill: parent
        clip: true
        model: treeModel.shownRows
        // Delegates scrolled out are kept for the rows scrolled in; only a
        // row's height is made beyond the pane's edges.
        reuseItems: true
        cacheBuffer: root.rowHeight
        // The view model holds the expansion and the selection; rows open
        // by their arrows.
        keyNavigationEnabled: false
        currentIndex: -1
        highlightFollowsCurrentItem: false
        // Tab reaches the tree; Up and Down move the selection through the
        // shown topics that have messages, Left and Right close and open
        // the selected topic's row.
        activeFocusOnTab: true
        readonly property bool drawsOwnFocusMark: true  // the rim below
        function stepSelection(step) {
            const path = treeModel.selectStep(step)
            if (path === "")
                return
            const row = treeModel.shownRowOf(path)
            if (row >= 0)
                tree.positionViewAtIndex(row, ListView.Contain)
        }
        function expandSelected(expanded) {
            const path = treeModel.selectedPath()
            if (path !== "")
                treeModel.setExpanded(path, expanded)
        }
        Keys.onUpPressed: stepSelection(-1)
        Keys.onDownPressed: stepSelection(1)
        Keys.onLeftPressed: expandSelected(false)
        Keys.onRightPressed: expandSelected(true)
        TapHandler { onTapped: tree.forceActiveFocus() }
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ListScrollBar {}

        // Fewer rows (a collapse, a filter) while scrolled far down: back to
        // the last rows instead of an empty pane below them.
        // A list places its rows from where the first shown one was, so
        // after rows above it went its top (originY) may not be 0.
        function keepRowsInView() {
            if (count * root.rowHeight <= height) {
                if (contentY !== originY || (itemAtIndex(0) && itemAtIndex(0).y !== 0))
                    positionViewAtBeginning()
            } else if (contentY > originY + contentHeight - height) {
                positionViewAtEnd()
            }
        }
        onCountChanged: Qt.callLater(keepRowsInView)
        onHeightChanged: Qt.callLater(keepRowsInView)

        delegate: Item {
            id: rowItem

            required property bool expanded
            required property bool hasChildNodes
            required property int depth
            required property string topicName
            required property string topicPath
            required property bool hasMessages
            required property var messageCount
            required property var arrivalTime
            required property color chipColor
            required property bool highlighted
            required property string summaryText
            required property int summaryLevel
            required property string statsText
            required property string documentedTitle

            // A delegate kept for reuse is no row until it gets one again.
            property bool pooled: false
            ListView.onPooled: pooled = true
            ListView.onReused: pooled = false
            objectName: pooled ? "" : "topicRow:" + topicPath
            width: tree.width
            height: root.rowHeight

            // One mouse area per row: a secondary click anywhere on the row
            // opens its menu, a click on the arrow opens or closes the row
            // (other primary clicks go on to the tree, which takes the focus).
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                function onArrow(mouse) {
                    return rowItem.hasChildNodes && mouse.x >= content.x && mouse.x < content.x + arrowBox.width
                }
                onPressed: (mouse) => {
                    if (mouse.button === Qt.LeftButton && !onArrow(mouse))
                        mouse.accepted = false
                }
                onClicked: (mouse) => {
                    if (mouse.button === Qt.RightButton) {
                        const p = rowItem.mapToItem(root, mouse.x, mouse.y)
                        root.openMenu(rowItem.topicPath, p.x, p.y)
                    } else if (onArrow(mouse)) {
                        treeModel.setExpanded(rowItem.topicPath, !rowItem.expanded)
                    }
                }
            }

            Row {
                id: content
                x: (rowItem.depth) * root.indent
                width: rowItem.width - x - 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Item {
                    id: arrowBox
                    width: 24
                    height: 24
                    anchors.verticalCenter: parent.verticalCenter
                    VlmIcon {
                        objectName: "expandArrow"
                        anchors.centerIn: parent
                        visible: rowItem.hasChildNodes
                        codePoint: rowItem.expanded ? 0xE5CF : 0xE5CC  // expand_more, chevron_right
                        size: 20
                        color: CustomTheme.shade(700)
                    }
                }

                TopicChip {
                    id: chip
                    objectName: "topicChip"
                    anchors.verticalCenter: parent.verticalCenter
                    topic: rowItem.topicName
                    topicColor: rowItem.chipColor
                    count: rowItem.messageCount
                    lastMessage: rowItem.arrivalTime
                    highlighted: rowItem.highlighted
                    toolTipText: rowItem.documentedTitle
                    onPressed: treeModel.select(rowItem.topicPath)
                }

                // The interpretation summary takes what is left and is cut first.
                Row {
                    id: summary
                    objectName: "summary"
                    visible: rowItem.summaryText !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    width: Math.max(0, Math.min(implicitWidth,
                                                content.width - 32 - chip.width - (stats.visible ? stats.implicitWidth + 8 : 0) - 24))
                    clip: true
                    VlmIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: rowItem.summaryLevel > 0
                        codePoint: rowItem.summaryLevel === 2 ? 0xE000 : 0xE002  // error, warning
                        size: 18
                        color: CustomTheme.interpretationColor(rowItem.summaryLevel)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(0, summary.width - (rowItem.summaryLevel > 0 ? 22 : 0))
                        text: rowItem.summaryText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 13
                    }
                }

                Text {
                    id: stats
                    objectName: "stats"
                    visible: rowItem.statsText !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: rowItem.statsText
                    textFormat: Text.PlainText
                    color: CustomTheme.shade(500)
                    font.pixelSize: 12

                    HoverHandler { id: statsHover }
                    ToolTip.visible: statsHover.hovered
                    ToolTip.delay: 1000
                    ToolTip.text: VlmTr.t("treeviewer.stats.tooltip")
                }
            }
        }
    }

    // Where the keyboard is: a rim around the tree while it has the focus.
    Rectangle {
        objectName: "treeFocusRim"
        anchors.fill: tree
        visible: tree.activeFocus
        color: "transparent"
        border.width: 2
        border.color: CustomTheme.primary
        z: 2
    }

    Component {
        id: menuComponent
        Menu {
            objectName: "topicTreeMenu"

            // Replaces the entries by those of one row.
            function fill(entries) {
                while (count > 0)
                    takeItem(0).destroy()
                for (const entry of entries) {
                    const item = entry.divider ? dividerEntry.createObject(null)
                                               : actionEntry.createObject(null, { entry: entry })
                    addItem(item)
                }
            }
        }
    }

    Component {
        id: dividerEntry
        MenuSeparator {}
    }

    Component {
        id: actionEntry
        MenuItem {
            id: menuItem
            property var entry
            objectName: "menuEntry:" + entry.action
            text: entry.text
            enabled: entry.enabled
            onTriggered: treeModel.trigger(entry)
            contentItem: Row {
                spacing: 12
                VlmIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: menuItem.entry.icon
                    size: 18
                    color: menuItem.Material.foreground
                    opacity: menuItem.enabled ? 1 : 0.4
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: menuItem.text
                    font: menuItem.font
                    color: menuItem.enabled ? menuItem.Material.foreground : menuItem.Material.hintTextColor
                }
            }
        }
    }
}
