import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The newest messages one per row, newest first: the arrival time to the
// millisecond, the topic chip and the protocol summary of the payload.
// Tapping a chip selects its message. The rows follow the view model
// incrementally and are built only while in view.
Item {
    id: root

    property MessageViewerViewmodel viewModel: null
    readonly property alias model: messages
    readonly property alias listView: list

    SequentialMessagesModel {
        id: messages
        viewModel: root.viewModel
    }

    // Arriving messages must not move the list under the user's pointer.
    function holdUpdates() {
        if (root.viewModel)
            root.viewModel.delayViewUpdate()
    }

    ListView {
        id: list
        objectName: "sequentialMessagesList"
        anchors.fill: parent
        clip: true
        model: messages
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        // No current row: a list keeps its current row in view with an
        // animation, which rows arriving at the top set off at every refresh.
        highlightFollowsCurrentItem: false
        currentIndex: -1
        // Tab reaches the list; Up and Down move the selection a row and
        // keep it in view.
        activeFocusOnTab: true
        readonly property bool drawsOwnFocusMark: true  // the rim below
        keyNavigationEnabled: false
        function stepSelection(step) {
            const row = messages.selectStep(step)
            if (row >= 0)
                positionViewAtIndex(row, ListView.Contain)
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

        ScrollBar.vertical: ListScrollBar {
            id: scrollBar
            minimumSize: 0.05
        }

        delegate: Item {
            id: messageRow

            required property int index
            required property string time
            required property string topic
            required property color topicColor
            required property bool highlighted
            required property string summary
            required property int level

            width: ListView.view.width - scrollBar.width
            height: 44

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 16

                Label {
                    objectName: "arrivalTime"
                    text: messageRow.time
                    font.pixelSize: 22
                }

                // The pill reaches 20 beyond the chip.
                Item {
                    implicitWidth: chip.width + 20
                    implicitHeight: chip.height
                    Layout.maximumWidth: Math.max(20, messageRow.width / 2)
                    clip: true

                    FastTopicChip {
                        id: chip
                        objectName: "messageChip"
                        height: 28
                        topic: messageRow.topic
                        topicColor: messageRow.topicColor
                        highlighted: messageRow.highlighted
                        tappable: true
                        onTapped: {
                            messages.select(messageRow.index)
                            // The keyboard goes on from the row tapped.
                            list.forceActiveFocus()
                        }
                    }
                }

                VlmIcon {
                    visible: messageRow.summary !== "" && messageRow.level > 0
                    codePoint: VlmIcons.codePoint(messageRow.level === 2 ? "error" : "warning")
                    size: 20
                    color: CustomTheme.interpretationColor(messageRow.level)
                }

                Label {
                    objectName: "summary"
                    Layout.fillWidth: true
                    visible: messageRow.summary !== ""
                    text: messageRow.summary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Item { Layout.fillWidth: messageRow.summary === "" }
            }
        }
    }
}
