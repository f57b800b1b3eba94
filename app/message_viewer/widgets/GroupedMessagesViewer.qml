import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The newest messages cut into periods, newest period first: one row per
// period with its begin time and a flow of topic chips, one per message,
// newest first. Tapping a chip selects its message. The rows follow the
// view model incrementally and are built only while in view; within a row
// only the chips in view are made.
Item {
    id: root

    property MessageViewerViewmodel viewModel: null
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
        onContentYChanged: if (moving || scrollBar.pressed) root.holdUpdates()
        onMovementStarted: root.holdUpdates()
        onMovementEnded: root.holdUpdates()

        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            policy: ScrollBar.AlwaysOn
            minimumSize: 0.05
        }

        delegate: Item {
            id: groupRow

            required property int index
            required property string beginTime
            required property MessageChipsModel chips

            width: ListView.view.width - scrollBar.width
            height: Math.max(timeLabel.implicitHeight, flow.implicitHeight) + 16 + divider.height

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

                ToolTip {
                    x: flow.hoveredRect.x
                    y: flow.hoveredRect.y + flow.hoveredRect.height + 4
                    visible: flow.hoveredSummary !== ""
                    delay: 500
                    text: flow.hoveredSummary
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
