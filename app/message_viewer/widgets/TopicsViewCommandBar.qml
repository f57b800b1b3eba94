import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The bar between the subscription panel and the views: reception (pause,
// resume, clear, retained messages), the view modes, the grouping period or
// the tree's buttons, the message filter and, at the right end, publish.
// A recording's bar has neither the reception group nor publish, and its
// view and filter controls are always enabled.
Item {
    id: root

    required property MessageViewerViewmodel viewModel

    // Saving the buffer as a recording comes with the recorder; until then
    // its button stays hidden.
    property bool saveBufferAvailable: false

    readonly property bool live: root.viewModel.isLive
    readonly property bool projectOpen: AppProviders.project.isProjectOpen
    readonly property bool canView: !root.live || root.projectOpen
    readonly property string mode: root.viewModel.filterState.filterModeName

    readonly property alias playButton: playBtn
    readonly property alias pauseButton: pauseBtn
    readonly property alias clearButton: clearBtn
    readonly property alias saveButton: saveBtn
    readonly property alias retainedButton: retainedBtn
    readonly property alias modeButtons: modeRepeater
    readonly property alias groupingBox: grouping
    readonly property alias expandAllButton: expandBtn
    readonly property alias collapseAllButton: collapseBtn
    readonly property alias statsButton: statsBtn
    readonly property alias filterModeBox: filterMode
    readonly property alias filterField: filterField
    readonly property alias regexButton: regexBtn
    readonly property alias clearFilterButton: clearFilterBtn
    readonly property alias filterErrorIcon: errorIcon
    readonly property alias publishButton: publishBtn
    readonly property alias debounce: debounceTimer

    signal publishRequested()
    signal retainedRequested()
    signal saveBufferRequested()

    // The field's text into the view model, now; a mode name or flag given
    // replaces the current one.
    function applyFilter(mode, regex) {
        debounceTimer.stop()
        root.viewModel.filterState.applyFilter(filterField.text, mode === undefined ? "" : mode, regex)
    }

    implicitHeight: 48
    implicitWidth: bar.implicitWidth

    Timer {
        id: debounceTimer
        interval: 300
        onTriggered: root.applyFilter()
    }

    // An icon button whose tooltip also shows while it is disabled.
    component BarButton: Item {
        id: bb
        property int codePoint: 0
        property color iconColor: Material.foreground
        property string toolTipText
        property bool active: true
        property bool selected: false
        readonly property alias button: btn
        signal clicked()

        implicitWidth: 40
        implicitHeight: 40

        ToolButton {
            id: btn
            anchors.fill: parent
            enabled: bb.active
            checkable: false
            checked: bb.selected
            highlighted: bb.selected
            onClicked: bb.clicked()
            background: Rectangle {
                radius: 6
                color: bb.selected ? Qt.alpha(CustomTheme.primary, 0.16)
                                   : btn.hovered ? Qt.alpha(bb.Material.foreground, 0.08) : "transparent"
            }
            contentItem: VlmIcon {
                codePoint: bb.codePoint
                size: 22
                color: bb.iconColor
                opacity: bb.active ? 1 : 0.38
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered && bb.toolTipText !== ""
        ToolTip.text: bb.toolTipText
        ToolTip.delay: 500
    }

    component BarSeparator: Rectangle {
        Layout.preferredWidth: 1
        Layout.preferredHeight: 28
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        color: Qt.alpha(Material.foreground, 0.2)
    }

    RowLayout {
        id: bar
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 2

        // --- Reception (live only) ---
        BarButton {
            id: playBtn
            objectName: "playButton"
            visible: root.live
            codePoint: 0xE037  // play_arrow
            iconColor: CustomTheme.custom.success
            toolTipText: VlmTr.t("topicsviewer_commandbar.play.tooltip")
            active: root.projectOpen && root.viewModel.paused
            onClicked: root.viewModel.subscriptions.playAllTopics()
        }
        BarButton {
            id: pauseBtn
            objectName: "pauseButton"
            visible: root.live
            codePoint: 0xE034  // pause
            iconColor: CustomTheme.primary
            toolTipText: VlmTr.t("topicsviewer_commandbar.pause.tooltip")
            active: root.projectOpen && !root.viewModel.paused
            onClicked: root.viewModel.subscriptions.pauseAllTopics()
        }
        BarButton {
            id: clearBtn
            objectName: "clearButton"
            visible: root.live
            codePoint: 0xE16C  // delete_sweep
            toolTipText: VlmTr.t("topicsviewer_commandbar.clear.tooltip")
            active: root.projectOpen
            onClicked: root.viewModel.clearMessages()
        }
        BarButton {
            id: saveBtn
            objectName: "saveButton"
            visible: root.live && root.saveBufferAvailable
            codePoint: 0xE171  // save_alt
            toolTipText: VlmTr.t("topicsviewer_commandbar.saverecording.tooltip")
            active: root.viewModel.bufferSaver.canSaveAsRecording
            onClicked: root.saveBufferRequested()
        }
        BarButton {
            id: retainedBtn
            objectName: "retainedButton"
            visible: root.live
            codePoint: 0xE1A1  // inventory_2
            toolTipText: VlmTr.t("topicsviewer_commandbar.retained.tooltip")
            active: root.projectOpen && root.viewModel.isConnected
            onClicked: root.retainedRequested()
        }
        BarSeparator { visible: root.live }

        // --- View modes ---
        Repeater {
            id: modeRepeater
            model: {
                const modes = [
                    { mode: MessageViewerViewmodel.Grouped, icon: 0xE8E9,  // view_agenda
                      tip: "topicsviewer_commandbar.groupedviewer.tooltip", available: true },
                    { mode: MessageViewerViewmodel.Tree, icon: 0xE97A,  // account_tree
                      tip: "topicsviewer_commandbar.treeviewer.tooltip", available: true },
                    { mode: MessageViewerViewmodel.Sequential, icon: 0xE241,  // format_list_bulleted
                      tip: "topicsviewer_commandbar.sequentialviewer.tooltip", available: true }
                ]
                const fleet = root.viewModel.canShowFleet
                if (root.live || fleet) {
                    modes.push({ mode: MessageViewerViewmodel.Fleet, icon: 0xF049,  // precision_manufacturing
                                 tip: fleet ? "topicsviewer_commandbar.fleetviewer.tooltip"
                                            : "topicsviewer_commandbar.fleetviewer.disabled.tooltip",
                                 available: fleet })
                }
                const sparkplug = root.viewModel.canShowSparkplug
                if (root.live || sparkplug) {
                    modes.push({ mode: MessageViewerViewmodel.Sparkplug, icon: 0xE9F4,  // hub
                                 tip: sparkplug ? "topicsviewer_commandbar.sparkplugviewer.tooltip"
                                                : "topicsviewer_commandbar.sparkplugviewer.disabled.tooltip",
                                 available: sparkplug })
                }
                return modes
            }
            delegate: BarButton {
                required property var modelData
                objectName: "modeButton" + modelData.mode
                codePoint: modelData.icon
                iconColor: modelData.available ? Material.foreground : CustomTheme.custom.inactive
                toolTipText: VlmTr.t(modelData.tip)
                active: root.canView
                selected: root.viewModel.topicViewMode === modelData.mode
                onClicked: if (modelData.available) root.viewModel.topicViewMode = modelData.mode
            }
        }
        BarSeparator {}

        // --- Grouping period (grouped view only) ---
        ComboBox {
            id: grouping
            objectName: "groupingBox"
            readonly property var periods: ["second", "tenSeconds", "minute", "hour"]
            readonly property var texts: ["1s", "10s", "1m", "1h"]
            visible: root.viewModel.topicViewMode === MessageViewerViewmodel.Grouped
            enabled: root.canView
            Layout.preferredWidth: 84
            Layout.preferredHeight: 40
            model: texts
            currentIndex: Math.max(0, periods.indexOf(root.viewModel.groupTimePeriodName))
            onActivated: (index) => root.viewModel.groupTimePeriodName = periods[index]
            HoverHandler { id: groupingHover }
            ToolTip.visible: groupingHover.hovered
            ToolTip.text: "Choose grouping time period"
            ToolTip.delay: 500
        }
        BarSeparator { visible: grouping.visible }

        // --- Tree buttons (tree view only) ---
        BarButton {
            id: expandBtn
            objectName: "expandAllButton"
            visible: root.viewModel.topicViewMode === MessageViewerViewmodel.Tree
            codePoint: 0xE5D7  // unfold_more
            toolTipText: VlmTr.t("topicsviewer_commandbar.expandall.tooltip")
            active: root.canView
            onClicked: root.viewModel.treeExpansion.expandAll()
        }
        BarButton {
            id: collapseBtn
            objectName: "collapseAllButton"
            visible: expandBtn.visible
            codePoint: 0xE5D6  // unfold_less
            toolTipText: VlmTr.t("topicsviewer_commandbar.collapseall.tooltip")
            active: root.canView
            onClicked: root.viewModel.treeExpansion.collapseAll()
        }
        BarButton {
            id: statsBtn
            objectName: "statsButton"
            visible: expandBtn.visible
            codePoint: 0xE9E4  // speed
            iconColor: root.viewModel.showTopicStats ? CustomTheme.accent : Material.foreground
            toolTipText: VlmTr.t("topicsviewer_commandbar.topicstats.tooltip")
            active: root.canView
            onClicked: root.viewModel.showTopicStats = !root.viewModel.showTopicStats
        }
        BarSeparator { visible: expandBtn.visible }

        // --- Filter ---
        VlmIcon {
            codePoint: 0xEF4F  // filter_alt
            size: 20
            opacity: root.canView ? 0.7 : 0.3
        }
        ComboBox {
            id: filterMode
            objectName: "filterModeBox"
            readonly property var modes: ["topic", "payload", "condition"]
            enabled: root.canView
            // Wide enough for the longest mode's text beside the arrow.
            Layout.preferredWidth: Math.max(120, Math.ceil(widestMode.advanceWidth) + leftPadding + rightPadding + 4)
            Layout.preferredHeight: 40
            model: modes
            displayText: VlmTr.t("topicsviewer_commandbar.filtermode." + root.mode)
            TextMetrics {
                id: widestMode
                font: filterMode.font
                text: {
                    let widest = ""
                    for (const mode of filterMode.modes) {
                        const text = VlmTr.t("topicsviewer_commandbar.filtermode." + mode)
                        if (text.length > widest.length)
                            widest = text
                    }
                    return widest
                }
            }
            currentIndex: Math.max(0, modes.indexOf(root.mode))
            delegate: MenuItem {
                required property string modelData
                width: ListView.view ? ListView.view.width : implicitWidth
                text: VlmTr.t("topicsviewer_commandbar.filtermode." + modelData)
            }
            onActivated: (index) => root.applyFilter(modes[index])
            HoverHandler { id: filterModeHover }
            ToolTip.visible: filterModeHover.hovered
            ToolTip.text: VlmTr.t("topicsviewer_commandbar.filtermode.tooltip")
            ToolTip.delay: 500
        }
        TextField {
            id: filterField
            objectName: "filterField"
            readonly property bool hasError: root.viewModel.filterState.filterError !== ""
            // Its border thickens in the primary colour with the focus.
            readonly property bool drawsOwnFocusMark: true
            enabled: root.canView
            Layout.fillWidth: true
            Layout.minimumWidth: 160
            Layout.preferredHeight: 40
            selectByMouse: true
            leftPadding: 10
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            placeholderText: VlmTr.t("topicsviewer_commandbar.filter." + root.mode + ".label")
            placeholderTextColor: CustomTheme.secondaryText
            rightPadding: fieldEnd.width + 8
            onTextEdited: debounceTimer.restart()
            onAccepted: root.applyFilter()
            background: Rectangle {
                radius: 4
                color: "transparent"
                border.width: filterField.hasError || filterField.activeFocus ? 2 : 1
                border.color: filterField.hasError ? CustomTheme.error
                            : filterField.activeFocus ? CustomTheme.primary
                            : Qt.alpha(filterField.Material.foreground, 0.3)
            }
            HoverHandler { id: filterHover }
            ToolTip.visible: filterHover.hovered && !fieldEndHover.hovered
            ToolTip.text: VlmTr.t("topicsviewer_commandbar.filter." + root.mode + ".tooltip")
            ToolTip.delay: 1000

            Row {
                id: fieldEnd
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                HoverHandler { id: fieldEndHover }

                Item {
                    id: errorIcon
                    objectName: "filterErrorIcon"
                    visible: filterField.hasError
                    width: 28
                    height: 32
                    VlmIcon {
                        anchors.centerIn: parent
                        codePoint: 0xE000  // error
                        size: 20
                        color: CustomTheme.error
                    }
                    HoverHandler { id: errorHover }
                    ToolTip.visible: errorHover.hovered
                    ToolTip.text: root.viewModel.filterState.filterError
                }
                ToolButton {
                    id: regexBtn
                    objectName: "regexButton"
                    visible: root.mode !== "condition"
                    width: 32
                    height: 32
                    padding: 0
                    onClicked: root.applyFilter(undefined, !root.viewModel.filterState.filterRegex)
                    contentItem: Text {
                        text: ".*"
                        font.bold: true
                        font.pixelSize: 15
                        color: root.viewModel.filterState.filterRegex ? CustomTheme.accent : Qt.alpha(Material.foreground, 0.38)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("topicsviewer_commandbar.filterregex.tooltip")
                    ToolTip.delay: 500
                }
                ToolButton {
                    id: clearFilterBtn
                    objectName: "clearFilterButton"
                    width: 32
                    height: 32
                    padding: 0
                    onClicked: {
                        filterField.clear()
                        root.applyFilter()
                    }
                    contentItem: VlmIcon {
                        codePoint: 0xE14C  // clear
                        size: 18
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("topicsviewer_commandbar.clearfilter.tooltip")
                    ToolTip.delay: 500
                }
            }
        }

        // --- Publish (live only) ---
        FilledButton {
            id: publishBtn
            objectName: "publishButton"
            visible: root.live
            Layout.leftMargin: 8
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: 36
            leftPadding: 12
            rightPadding: 16
            enabled: root.projectOpen && root.viewModel.isConnected
            text: VlmTr.t("topicsviewer_commandbar.publishbutton.label")
            onClicked: root.publishRequested()
            contentItem: Row {
                spacing: 6
                opacity: publishBtn.enabled ? 1 : 0.6
                VlmIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: 0xE163  // send
                    size: 18
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: publishBtn.text
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    font.capitalization: Font.AllUppercase
                    color: "white"
                }
            }
            HoverHandler { id: publishHover }
            ToolTip.visible: publishHover.hovered
            ToolTip.text: VlmTr.t("topicsviewer_commandbar.publishbutton.tooltip")
            ToolTip.delay: 500
        }
    }
}
