import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The overview of a recording: for a stored one the facts, the table of its
// topics (eleven columns, at least 1184 px wide, scrolling both ways) and
// the foot with the played topics, the playback's progress and the
// estimate; for the running recording its head and the table without
// check boxes or gaps; with nothing selected a watermark.
Item {
    id: root

    property RecordingOverviewModel overview: null
    readonly property string mode: overview ? overview.mode : "none"

    // The columns: width (0: the rest), header key, alignment. Each fixed
    // column is as wide as its longest usual value; the topic takes the rest,
    // so that at 1280 px the whole table fits beside the recording list. The
    // running recording has no check boxes: its played column takes no room.
    readonly property real playedWidth: root.mode === "stored" ? 40 : 0
    readonly property var columns: [
        { key: "played", width: 40 }, { key: "topic", width: 0, title: "recorder.column.topic" },
        { key: "messages", width: 80, title: "recorder.column.messages", right: true },
        { key: "rate", width: 56, title: "recorder.column.rate", right: true },
        { key: "interval", width: 72, title: "recorder.column.interval", right: true },
        { key: "range", width: 124, title: "recorder.column.range", right: true },
        { key: "payload", width: 72, title: "recorder.column.payload" },
        { key: "size", width: 72, title: "recorder.column.size", right: true },
        { key: "duplicates", width: 72, title: "recorder.column.duplicates", right: true },
        { key: "gaps", width: 48, title: "recorder.column.gaps", right: true },
        { key: "retained", width: 72, title: "recorder.column.retained" }]
    readonly property int spacing: 8
    readonly property real margins: 32
    readonly property real fixedWidth: {
        let sum = root.playedWidth
        for (let i = 2; i < root.columns.length; ++i) sum += root.columns[i].width
        return sum + (root.columns.length - (root.playedWidth > 0 ? 1 : 2)) * root.spacing
    }
    // Below this the table keeps its width and scrolls sideways.
    readonly property real minimumTopicWidth: 150
    readonly property real tableWidth: Math.max(root.fixedWidth + root.margins + root.minimumTopicWidth, width)
    readonly property real topicWidth: tableWidth - fixedWidth - margins

    Text {
        objectName: "overviewWatermark"
        anchors.centerIn: parent
        visible: root.mode === "none"
        text: VlmTr.t("recorder.noselection.watermark")
        font.pixelSize: 16
        color: CustomTheme.secondaryText
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: root.mode !== "none"

        RecordingHeadView {
            objectName: "liveHead"
            visible: root.mode === "live"
            Layout.fillWidth: true
            Layout.margins: 16
            head: root.overview ? root.overview.liveHead : ({})
        }

        // The facts.
        Flow {
            objectName: "overviewFacts"
            visible: root.mode === "stored"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            spacing: 20
            Repeater {
                model: root.overview ? root.overview.facts : []
                delegate: Text {
                    required property var modelData
                    textFormat: Text.PlainText
                    text: modelData.label + " " + modelData.value
                    font.pixelSize: 13
                    font.bold: modelData.error === true
                    color: modelData.error === true ? CustomTheme.errorText : CustomTheme.primaryText
                }
            }
        }

        // The table.
        Flickable {
            id: hscroll
            objectName: "overviewTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: root.tableWidth
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.horizontal: ScrollBar { policy: hscroll.contentWidth > hscroll.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

            Column {
                width: root.tableWidth
                height: hscroll.height

                // Header row.
                Item {
                    width: parent.width
                    height: 36
                    Row {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        spacing: root.spacing
                        Item {
                            width: root.playedWidth
                            visible: root.playedWidth > 0
                            height: parent.height
                            CheckBox {
                                objectName: "allTopicsBox"
                                anchors.centerIn: parent
                                visible: root.mode === "stored"
                                tristate: true
                                checkState: root.overview ? root.overview.headerCheckState : Qt.Unchecked
                                nextCheckState: function() { return checkState }
                                onClicked: root.overview.pressHeaderBox()
                                ToolTip.visible: hovered
                                ToolTip.text: VlmTr.t("recorder.playall.tooltip")
                                ToolTip.delay: 500
                            }
                        }
                        Repeater {
                            model: root.columns.slice(1)
                            delegate: Text {
                                required property var modelData
                                width: modelData.width > 0 ? modelData.width : root.topicWidth
                                height: parent.height
                                verticalAlignment: Text.AlignVCenter
                                horizontalAlignment: modelData.right ? Text.AlignRight : Text.AlignLeft
                                text: VlmTr.t(modelData.title)
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: CustomTheme.secondaryText
                                elide: Text.ElideRight
                            }
                        }
                    }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CustomTheme.shade(300) }
                }

                ListView {
                    id: rows
                    objectName: "overviewRows"
                    width: parent.width
                    height: parent.height - 36
                    clip: true
                    model: root.overview
                    boundsBehavior: Flickable.StopAtBounds
                    reuseItems: true
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Item {
                        id: row
                        required property string topic
                        required property color topicColor
                        required property bool played
                        required property string messages
                        required property string rate
                        required property string interval
                        required property string range
                        required property string payload
                        required property string size
                        required property string duplicates
                        required property string gaps
                        required property bool gapsAreError
                        required property bool gapsUnknown
                        required property string retained
                        objectName: "overviewRow"
                        width: rows.width
                        height: 44
                        component Cell: Text {
                            height: 44
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: 13
                            color: CustomTheme.primaryText
                            elide: Text.ElideRight
                        }
                        Row {
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            spacing: root.spacing
                            Item {
                                width: root.playedWidth
                                visible: root.playedWidth > 0
                                height: 44
                                CheckBox {
                                    objectName: "topicPlayedBox"
                                    anchors.centerIn: parent
                                    visible: root.mode === "stored"
                                    checked: row.played
                                    onToggled: {
                                        root.overview.toggleTopic(row.topic, checked)
                                        checked = Qt.binding(() => row.played)
                                    }
                                }
                            }
                            Item {
                                width: root.topicWidth
                                height: 44
                                clip: true
                                // A topic wider than its column loses its
                                // middle: topics that share a start differ at
                                // their ends. Hovering shows it whole.
                                FastTopicChip {
                                    id: chip
                                    objectName: "overviewTopicChip"
                                    anchors.verticalCenter: parent.verticalCenter
                                    height: 26
                                    width: Math.min(textWidth, root.topicWidth - 20)
                                    elideMode: Qt.ElideMiddle
                                    topic: row.topic
                                    topicColor: row.topicColor
                                }
                                HoverHandler { id: topicHover }
                                ToolTip.visible: topicHover.hovered && chip.textWidth > chip.width
                                ToolTip.text: row.topic
                                ToolTip.delay: 500
                            }
                            Cell { width: 80; horizontalAlignment: Text.AlignRight; text: row.messages }
                            Cell { width: 56; horizontalAlignment: Text.AlignRight; text: row.rate }
                            Cell { width: 72; horizontalAlignment: Text.AlignRight; text: row.interval }
                            Cell { width: 124; horizontalAlignment: Text.AlignRight; text: row.range; color: CustomTheme.secondaryText }
                            Cell { width: 72; text: row.payload }
                            Cell { width: 72; horizontalAlignment: Text.AlignRight; text: row.size }
                            Cell { width: 72; horizontalAlignment: Text.AlignRight; text: row.duplicates }
                            Cell {
                                objectName: "gapsCell"
                                width: 48
                                horizontalAlignment: Text.AlignRight
                                text: row.gaps
                                color: row.gapsAreError ? CustomTheme.errorText : (row.gapsUnknown ? CustomTheme.secondaryText : CustomTheme.primaryText)
                                font.weight: row.gapsAreError ? Font.Medium : Font.Normal
                            }
                            Cell { width: 72; text: row.retained; color: CustomTheme.secondaryText }
                        }
                        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CustomTheme.shade(200) }
                    }
                }
            }
        }

        // The foot.
        Rectangle { visible: root.mode === "stored"; Layout.fillWidth: true; implicitHeight: 1; color: CustomTheme.shade(300) }
        // The played topics and the estimate on one line; while this
        // recording plays, its progress on a line of its own below, so that
        // neither cuts the other.
        ColumnLayout {
            objectName: "overviewFoot"
            visible: root.mode === "stored"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                spacing: 16
                Text {
                    objectName: "selectedTopicsText"
                    text: root.overview ? root.overview.selectedTopicsText : ""
                    font.pixelSize: 13
                    color: CustomTheme.primaryText
                }
                Text {
                    objectName: "estimateText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: root.overview ? root.overview.estimateText : ""
                    font.pixelSize: 13
                    color: CustomTheme.primaryText
                    elide: Text.ElideRight
                }
            }
            RowLayout {
                objectName: "progressLine"
                Layout.fillWidth: true
                Layout.preferredHeight: 36
                spacing: 12
                visible: root.overview !== null && root.overview.progressShown
                Text {
                    text: root.overview ? root.overview.progressState : ""
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: CustomTheme.primaryText
                }
                ProgressBar {
                    objectName: "playbackProgress"
                    Layout.preferredWidth: 160
                    from: 0
                    to: 1
                    value: root.overview ? root.overview.progressValue : 0
                }
                Text {
                    objectName: "progressText"
                    Layout.fillWidth: true
                    text: root.overview ? root.overview.progressText : ""
                    font.pixelSize: 13
                    color: CustomTheme.primaryText
                    elide: Text.ElideRight
                }
            }
        }
    }
}
