import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The newest messages cut into periods, newest period first: one row per
// period with its begin time and a flow of topic chips, one per message,
// newest first. Tapping a chip selects its message; from the keyboard, Tab
// reaches the list (a rim shows it has the focus) and Up and Down move the
// selection to the message before or after in that order, across periods,
// keeping its chip in view. The rows follow the view model incrementally and
// are built only while in view; within a row only the chips in view are made.
Item {
    id: root

    property MessageViewerViewmodel viewModel: null
    // The colour behind the list where it is one opaque colour: the chips'
    // pills are then painted on it, which costs far less to draw (see ChipFlow).
    property color backdrop: "transparent"
    readonly property alias model: groups
    readonly property alias listView: list

    GroupedMessagesModel {
        id: groups
        viewModel: root.viewModel
    }

    // Arriving messages must not move the list under the user's pointer.
    function holdUpdates() {
        if (root.viewModel)
            root.viewModel.delayViewUpdate()
    }

    ListView {
        id: list
        objectName: "groupedMessagesList"
        anchors.fill: parent
        clip: true
        model: groups
        boundsBehavior: Flickable.StopAtBounds
        // No current row: a list keeps its current row in view with an
        // animation, which rows arriving at the top set off at every refresh.
        highlightFollowsCurrentItem: false
        currentIndex: -1
        activeFocusOnTab: true
        readonly property bool drawsOwnFocusMark: true  // the rim below
        keyNavigationEnabled: false
        function stepSelection(step) {
            const at = groups.selectStep(step)
            if (at.row < 0)
                return
            // The period's row first (it may be taller than the list), then
            // the chip itself, a little clear of the edges.
            positionViewAtIndex(at.row, ListView.Contain)
            const row = itemAtIndex(at.row)
            if (!row)
                return
            const chip = row.chipRect(at.chip)
            const top = row.y + chip.y - 8
            const bottom = row.y + chip.y + chip.height + 8
            if (top < contentY)
                contentY = Math.max(originY, top)
            else if (bottom > contentY + height)
                contentY = Math.min(bottom - height, originY + contentHeight - height)
        }
        Keys.onUpPressed: stepSelection(-1)
        Keys.onDownPressed: stepSelection(1)
        onContentYChanged: if (moving || scrollBar.pressed) root.holdUpdates()
        onMovementStarted: root.holdUpdates()
        onMovementEnded: root.holdUpdates()

        // Where the keyboard is: a rim around the list while it has the focus.
        Rectangle {
            objectName: "listFocusRim"
            parent: list
            anchors.fill: parent
            visible: list.activeFocus
            color: "transparent"
            border.width: 2
            border.color: CustomTheme.primary
            z: 2
        }

        // The summary of the chip under the pointer: one tip for the list,
        // below the hovered chip of whichever row it is in (a tip in each
        // row would be made with every row).
        ToolTip {
            id: chipTip
            property Item flow: null
            parent: flow
            x: flow ? flow.hoveredRect.x : 0
            y: flow ? flow.hoveredRect.y + flow.hoveredRect.height + 4 : 0
            visible: flow !== null && flow.hoveredSummary !== ""
            delay: 500
            text: flow ? flow.hoveredSummary : ""
        }

        ScrollBar.vertical: ListScrollBar {
            id: scrollBar
            minimumSize: 0.05
        }

        delegate: Item {
            id: groupRow

            required property int index
            required property string beginTime
            required property MessageChipsModel chips

            width: ListView.view.width - scrollBar.width
            height: Math.max(timeLabel.implicitHeight, flow.implicitHeight) + 16 + divider.height

            // Where the chip of the period's message `chip` is in the row.
            function chipRect(chip) {
                const r = flow.chipRect(chip)
                return Qt.rect(flow.x + r.x, flow.y + r.y, r.width, r.height)
            }

            Label {
                id: timeLabel
                objectName: "groupBeginTime"
                x: 16
                y: 8
                width: 200
                text: groupRow.beginTime
                font.pixelSize: 32
                font.weight: Font.Normal
            }

            ChipFlow {
                id: flow
                objectName: "chipFlow"
                x: timeLabel.x + timeLabel.width + 16
                y: 8 + Math.max(0, (timeLabel.implicitHeight - chipHeight) / 2)
                width: groupRow.width - x - 16
                height: implicitHeight
                model: groupRow.chips
                spacing: 24
                lineSpacing: 6
                chipHeight: 28
                viewport: list
                backdrop: root.backdrop
                // A tap on a chip gives the list the keyboard as well.
                onChipTapped: list.forceActiveFocus()
                onHoveredSummaryChanged: {
                    if (hoveredSummary !== "")
                        chipTip.flow = flow
                    else if (chipTip.flow === flow)
                        chipTip.flow = null
                }
            }

            Rectangle {
                id: divider
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: "#1f000000"
            }
        }
    }
}
