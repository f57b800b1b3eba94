import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The timeline tab of a recording: the toolbar (zoom, fit, bookmark, the
// range, the analysis state), the lanes of every topic under the time axis,
// and the side panel of bookmarks, gaps and repeated payloads.
Item {
    id: root

    property TimelineViewmodel viewmodel: null
    readonly property var vm: root.viewmodel
    readonly property bool shown: vm !== null && vm.hasRecording
    readonly property color dividerColor: "#1F000000"

    // Rebuilt on every notification of the view model.
    property int revision: 0
    Connections {
        target: root.vm
        function onChanged() { root.revision++ }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: root.shown

        // --- Toolbar ---
        RowLayout {
            objectName: "timelineToolbar"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            Layout.leftMargin: 4
            Layout.rightMargin: 8
            spacing: 2

            component IconButton: ToolButton {
                id: iconButton
                property int codePoint: 0
                property string tip: ""
                implicitWidth: 40
                implicitHeight: 40
                contentItem: VlmIcon {
                    codePoint: iconButton.codePoint
                    size: 22
                    color: iconButton.enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
                }
                ToolTip.visible: hovered && tip !== ""
                ToolTip.text: tip
                ToolTip.delay: 500
            }
            component Separator: Rectangle {
                Layout.preferredWidth: 1
                Layout.preferredHeight: 24
                color: root.dividerColor
            }

            IconButton {
                objectName: "zoomInButton"
                codePoint: 0xE8FF  // zoom_in
                tip: VlmTr.t("timeline.zoomin.tooltip")
                onClicked: root.vm.zoomBy(0.5)
            }
            IconButton {
                objectName: "zoomOutButton"
                codePoint: 0xE900  // zoom_out
                tip: VlmTr.t("timeline.zoomout.tooltip")
                onClicked: root.vm.zoomBy(2)
            }
            IconButton {
                objectName: "showAllButton"
                codePoint: 0xE56B  // zoom_out_map
                tip: VlmTr.t("timeline.showall.tooltip")
                onClicked: root.vm.showAll()
            }
            Separator {}
            IconButton {
                id: addBookmarkButton
                objectName: "addBookmarkButton"
                codePoint: 0xE867  // bookmark_border
                // The position read when the toolbar was last built.
                readonly property bool available: root.revision >= 0 && root.vm !== null && root.vm.hasBookmarkPosition
                readonly property real position: root.revision >= 0 && root.vm !== null ? root.vm.bookmarkPositionMicros : 0
                enabled: available
                tip: VlmTr.t(available ? "timeline.addbookmark.tooltip" : "timeline.addbookmark.disabled.tooltip")
                // A disabled button takes no hover: its tip shows from an area of its own.
                HoverHandler { id: disabledHover; enabled: !addBookmarkButton.enabled }
                ToolTip.visible: (hovered || disabledHover.hovered) && tip !== ""
                onClicked: root.vm.addBookmarkAt(position)
            }
            Separator {}
            Label {
                objectName: "rangeLabel"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: root.revision >= 0 && root.vm ? root.vm.rangeText() : ""
            }
            IconButton {
                objectName: "clearRangeButton"
                visible: root.vm !== null && root.vm.hasRange
                codePoint: 0xE5CD  // close
                tip: VlmTr.t("timeline.clearrange.tooltip")
                onClicked: root.vm.clearRange()
            }
            Label {
                objectName: "analyzingLabel"
                visible: root.vm !== null && root.vm.isAnalyzing
                text: root.vm ? VlmTr.t("timeline.analyzing.label", [String(Math.round(root.vm.progress * 100))]) : ""
                color: CustomTheme.secondaryText
            }
            ProgressBar {
                visible: root.vm !== null && root.vm.isAnalyzing
                Layout.preferredWidth: 160
                value: root.vm ? root.vm.progress : 0
            }
            Label {
                objectName: "analysisFailedLabel"
                visible: root.vm !== null && root.vm.analysisFailed
                text: VlmTr.t("timeline.analysisfailed.label")
                color: CustomTheme.errorText
            }
            Label {
                objectName: "coarseLabel"
                visible: root.vm !== null && root.vm.isCoarse
                text: VlmTr.t("timeline.coarse.label")
                color: CustomTheme.secondaryText
                HoverHandler { id: coarseHover }
                ToolTip.visible: coarseHover.hovered
                ToolTip.text: VlmTr.t("timeline.coarse.tooltip")
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: root.dividerColor }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // --- Canvas ---
            Item {
                id: canvas
                objectName: "timelineCanvas"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true

                readonly property var topics: root.revision >= 0 && root.vm ? root.vm.topics : []
                // The widest topic chip plus 36 px, within 240 px and 40 % of the width.
                property real widestTopic: 0
                onTopicsChanged: {
                    let widest = 0
                    for (let i = 0; i < topics.length; ++i)
                        widest = Math.max(widest, measure.advanceWidth(topics[i]))
                    widestTopic = widest
                }
                FontMetrics { id: measure; font.pixelSize: 14; font.weight: Font.Medium }
                readonly property real labelWidth: Math.min(Math.max(240, widestTopic + 36), Math.max(240, 0.4 * width))
                // The lanes and the axis share one width, left of the lanes' scroll bar.
                readonly property real lanesWidth: Math.max(1, width - labelWidth - 12)
                property real dragFrom: -1
                property real dragTo: -1

                TimelineAxis {
                    id: axis
                    objectName: "timelineAxis"
                    x: canvas.labelWidth
                    width: canvas.lanesWidth
                    height: 36
                    viewmodel: root.viewmodel
                    dragFromMicros: canvas.dragFrom
                    dragToMicros: canvas.dragTo
                    gridColor: root.dividerColor
                    labelColor: CustomTheme.secondaryText
                    hintColor: CustomTheme.secondaryText
                    lossColor: CustomTheme.custom.danger
                    reconnectColor: CustomTheme.custom.success
                    bookmarkColor: CustomTheme.primary
                    selectionColor: Qt.rgba(CustomTheme.accent.r, CustomTheme.accent.g, CustomTheme.accent.b, 0.12)
                    playheadColor: CustomTheme.accent

                    HoverHandler { id: axisHover; cursorShape: Qt.OpenHandCursor }
                    ToolTip.visible: axisHover.hovered
                    ToolTip.delay: 1000
                    ToolTip.text: VlmTr.t("timeline.axis.tooltip")
                    DragHandler {
                        id: axisDrag
                        target: null
                        xAxis.enabled: true
                        yAxis.enabled: false
                        property real last: 0
                        onActiveChanged: last = 0
                        onTranslationChanged: {
                            const dx = translation.x - last
                            last = translation.x
                            root.vm.panBy(-dx * (root.vm.viewEndMicros - root.vm.viewStartMicros) / axis.width)
                        }
                    }
                }

                Flickable {
                    id: scroller
                    objectName: "lanesScroller"
                    y: 36
                    width: canvas.width
                    height: canvas.height - 36
                    contentHeight: Math.max(30, canvas.topics.length * 30)
                    interactive: false
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

                    Column {
                        width: canvas.labelWidth
                        Repeater {
                            model: canvas.topics
                            delegate: Item {
                                required property string modelData
                                width: canvas.labelWidth
                                height: 30
                                clip: true
                                FastTopicChip {
                                    x: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    height: 22
                                    width: Math.min(textWidth, canvas.labelWidth - 16 - 20)
                                    topic: modelData
                                    topicColor: root.vm ? root.vm.colorOfTopic(modelData) : "black"
                                    HoverHandler { id: chipHover }
                                    ToolTip.visible: chipHover.hovered
                                    ToolTip.text: modelData
                                }
                                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: root.dividerColor }
                            }
                        }
                    }
                }

                // The lanes: as high as the part on screen, drawn at the scroll position.
                TimelineLanes {
                    id: lanes
                    objectName: "timelineLanes"
                    x: canvas.labelWidth
                    y: 36
                    width: canvas.lanesWidth
                    height: Math.min(scroller.height, scroller.contentHeight)
                    scrollY: scroller.contentY
                    viewmodel: root.viewmodel
                    dragFromMicros: canvas.dragFrom
                    dragToMicros: canvas.dragTo
                    gridColor: root.dividerColor
                    hintColor: CustomTheme.secondaryText
                    gapColor: Qt.rgba(CustomTheme.error.r, CustomTheme.error.g, CustomTheme.error.b, 0.12)
                    lossColor: CustomTheme.custom.danger
                    reconnectColor: CustomTheme.custom.success
                    bookmarkColor: CustomTheme.primary
                    selectionColor: Qt.rgba(CustomTheme.accent.r, CustomTheme.accent.g, CustomTheme.accent.b, 0.12)
                    playheadColor: CustomTheme.accent

                    DragHandler {
                        target: null
                        yAxis.enabled: false
                        acceptedButtons: Qt.LeftButton
                        onActiveChanged: {
                            if (active) {
                                canvas.dragFrom = lanes.offsetAtX(centroid.pressPosition.x)
                                canvas.dragTo = canvas.dragFrom
                            } else {
                                const from = canvas.dragFrom
                                const to = canvas.dragTo
                                canvas.dragFrom = -1
                                canvas.dragTo = -1
                                if (from >= 0 && to >= 0) root.vm.selectSpan(from, to)
                            }
                        }
                        onCentroidChanged: if (active) canvas.dragTo = lanes.offsetAtX(centroid.position.x)
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: (eventPoint) => {
                            menu.offset = lanes.offsetAtX(eventPoint.position.x)
                            menu.popup()
                        }
                    }
                }

                Menu {
                    id: menu
                    objectName: "timelineMenu"
                    property real offset: 0
                    MenuItem {
                        objectName: "menuAddBookmark"
                        text: root.vm ? VlmTr.t("timeline.menu.addbookmark", [root.vm.clockText(menu.offset)]) : ""
                        icon.source: ""
                        onTriggered: root.vm.addBookmarkAt(menu.offset)
                    }
                    MenuItem {
                        objectName: "menuClearRange"
                        text: VlmTr.t("timeline.menu.clearrange")
                        enabled: root.vm !== null && root.vm.hasRange
                        onTriggered: root.vm.clearRange()
                    }
                }
            }

            // --- Side panel ---
            Rectangle { Layout.preferredWidth: 1; Layout.fillHeight: true; color: root.dividerColor }
            ScrollView {
                objectName: "timelineSidePanel"
                Layout.preferredWidth: 340
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true

                Column {
                    width: 340 - 12
                    spacing: 0

                    component SectionTitle: Label {
                        width: parent.width
                        leftPadding: 12
                        topPadding: 12
                        bottomPadding: 4
                        font.pixelSize: 14
                        font.weight: Font.Medium
                    }
                    component Note: Label {
                        width: parent.width
                        leftPadding: 12
                        bottomPadding: 8
                        color: CustomTheme.secondaryText
                        wrapMode: Text.Wrap
                    }
                    component Divider: Rectangle { width: parent.width; height: 1; color: root.dividerColor }
                    component Row2: ItemDelegate {
                        id: row2
                        property string title: ""
                        property string subtitle: ""
                        property color subtitleColor: CustomTheme.secondaryText
                        property string trailing: ""
                        width: parent.width
                        height: 48
                        leftPadding: 12
                        contentItem: Column {
                            Label { width: parent.width; text: row2.title; elide: Text.ElideRight; textFormat: Text.PlainText }
                            Row {
                                spacing: 8
                                Label { text: row2.subtitle; color: row2.subtitleColor; font.pixelSize: 12 }
                                Label { text: row2.trailing; color: CustomTheme.errorText; font.pixelSize: 12; visible: text !== "" }
                            }
                        }
                    }

                    readonly property var bookmarks: root.revision >= 0 && root.vm ? root.vm.bookmarkList() : []
                    readonly property var gaps: root.revision >= 0 && root.vm ? root.vm.gapList(500) : []
                    readonly property int gapCount: root.revision >= 0 && root.vm ? root.vm.gapCount() : 0
                    readonly property var duplicates: root.revision >= 0 && root.vm ? root.vm.duplicateList() : []

                    SectionTitle { text: VlmTr.t("timeline.bookmarks.title") }
                    Note { objectName: "noBookmarksNote"; visible: parent.bookmarks.length === 0; text: VlmTr.t("timeline.nobookmarks.label") }
                    Repeater {
                        model: parent.bookmarks
                        delegate: ItemDelegate {
                            id: bookmarkRow
                            required property var modelData
                            objectName: "bookmarkRow"
                            width: 328
                            height: 48
                            leftPadding: 12
                            onClicked: root.vm.revealSpan(modelData.offset, modelData.offset)
                            contentItem: RowLayout {
                                spacing: 8
                                VlmIcon { codePoint: 0xE866; size: 20; color: CustomTheme.primary }  // bookmark
                                Column {
                                    Layout.fillWidth: true
                                    Label { width: parent.width; text: bookmarkRow.modelData.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                                    Label { text: root.vm.clockText(bookmarkRow.modelData.offset); color: CustomTheme.secondaryText; font.pixelSize: 12 }
                                }
                                ToolButton {
                                    objectName: "editBookmarkButton"
                                    implicitWidth: 32; implicitHeight: 32
                                    contentItem: VlmIcon { codePoint: 0xE3C9; size: 20; color: CustomTheme.primaryText }  // edit
                                    ToolTip.visible: hovered
                                    ToolTip.text: VlmTr.t("timeline.bookmark.edit.tooltip")
                                    onClicked: {
                                        bookmarkDialog.editing = bookmarkRow.modelData
                                        bookmarkDialog.openWith(bookmarkRow.modelData.label)
                                    }
                                }
                                ToolButton {
                                    objectName: "deleteBookmarkButton"
                                    implicitWidth: 32; implicitHeight: 32
                                    contentItem: VlmIcon { codePoint: 0xE872; size: 20; color: CustomTheme.primaryText }  // delete
                                    ToolTip.visible: hovered
                                    ToolTip.text: VlmTr.t("timeline.bookmark.delete.tooltip")
                                    onClicked: root.vm.deleteBookmarkAt(bookmarkRow.modelData.offset, bookmarkRow.modelData.label)
                                }
                            }
                        }
                    }
                    Divider {}

                    RowLayout {
                        width: parent.width
                        SectionTitle { Layout.fillWidth: true; width: undefined; text: VlmTr.t("timeline.gaps.title") }
                        ComboBox {
                            id: thresholdBox
                            objectName: "gapThresholdBox"
                            Layout.rightMargin: 4
                            Layout.topMargin: 6
                            implicitHeight: 36
                            font.pixelSize: 12
                            readonly property var seconds: [-1, 1, 5, 10, 30, 60, 300, 900, 3600]
                            model: seconds.map(s => s < 0 ? VlmTr.t("timeline.gapthreshold.default")
                                                           : VlmTr.t("timeline.gapthreshold.label", [root.vm ? root.vm.durationText(s * 1e6) : ""]))
                            currentIndex: root.vm ? Math.max(0, seconds.indexOf(root.vm.gapThresholdSeconds)) : 0
                            onActivated: (index) => root.vm.setGapThresholdSeconds(seconds[index])
                            ToolTip.visible: hovered
                            ToolTip.text: VlmTr.t("timeline.gapthreshold.tooltip")
                        }
                    }
                    Note {
                        objectName: "noGapsNote"
                        visible: root.vm !== null && root.vm.hasAnalysis && parent.gapCount === 0
                        text: VlmTr.t("timeline.nogaps.label")
                    }
                    Repeater {
                        model: parent.gaps
                        delegate: Row2 {
                            required property var modelData
                            objectName: "gapRow"
                            title: modelData.topic
                            subtitle: VlmTr.t("timeline.gap.label", [root.vm.clockText(modelData.start), root.vm.durationText(modelData.length)])
                            trailing: modelData.connectionLoss ? VlmTr.t("timeline.gap.connectionlost") : ""
                            onClicked: root.vm.revealSpan(modelData.start, modelData.start + modelData.length)
                        }
                    }
                    Note {
                        objectName: "moreGapsNote"
                        visible: parent.gapCount > 500
                        text: VlmTr.plural("timeline.gaps.more", parent.gapCount - 500, [String(parent.gapCount - 500)])
                    }
                    Divider {}

                    SectionTitle { text: VlmTr.t("timeline.duplicates.title") }
                    Note { visible: parent.duplicates.length === 0; text: VlmTr.t("timeline.noduplicates.label") }
                    Repeater {
                        model: parent.duplicates
                        delegate: Row2 {
                            required property var modelData
                            title: modelData.topic
                            subtitle: VlmTr.t("timeline.duplicates.label", [modelData.consecutive, modelData.within100ms])
                        }
                    }
                }
            }
        }
    }

    BookmarkDialog {
        id: bookmarkDialog
        property var editing: null
        onSaved: (label) => {
            if (editing) root.vm.renameBookmarkAt(editing.offset, editing.label, label)
        }
    }
}
