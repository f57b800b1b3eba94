import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the simulator tab below the command bar: the column header and
// the devices, each a header row followed, while unfolded, by its topic,
// recorded-topic, robot or edge-node rows. All texts come made from the rows
// model; the list only lays them out on one grid of nine columns. What needs
// a dialog or a menu is asked of the page through the signals below.
Item {
    id: root

    property SimulatorViewmodel viewmodel: null
    property SimulationListModel rows: null

    readonly property bool projectOpen: viewmodel !== null && viewmodel.isProjectOpen
    readonly property bool hasDevices: viewmodel !== null && viewmodel.deviceCount > 0
    readonly property alias listView: list

    signal editDeviceRequested(string deviceId)
    signal deleteDeviceRequested(string deviceId)
    signal editTopicRequested(string deviceId, string topicId)
    signal deleteTopicRequested(string deviceId, string topicId)
    // The fault menu of a robot (by its instance) or of an edge node (by its
    // id), to be opened at `anchor`.
    signal robotFaultMenuRequested(string deviceId, int instance, Item anchor)
    signal sparkplugFaultMenuRequested(string deviceId, string edgeNodeId, Item anchor)

    // The grid: fixed columns and two that share what is left, 3 : 2.
    readonly property int sideMargin: 8
    readonly property var fixedWidths: [40, 0, 150, 110, 110, 96, 12, 0, 240]
    readonly property real share: Math.max(0, (width - 2 * sideMargin - 758) / 5)
    function columnWidth(column) {
        if (column === 1) return 3 * share
        if (column === 7) return 2 * share
        return fixedWidths[column]
    }
    readonly property color hintColor: CustomTheme.secondaryText
    readonly property color runningColor: "#2E7D32"
    function toneColor(tone) {
        switch (tone) {
        case "running": return root.runningColor
        case "error": return CustomTheme.errorText
        case "warning": return CustomTheme.custom.warning
        default: return CustomTheme.secondaryText
        }
    }
    readonly property string digitsFont: "DejaVu Sans Mono"

    component IconButton: ToolButton {
        id: button
        property int codePoint: 0
        property string tip: ""
        property color iconColor: CustomTheme.primaryText
        implicitWidth: 36
        implicitHeight: 36
        padding: 0
        focusPolicy: Qt.StrongFocus
        contentItem: VlmIcon {
            codePoint: button.codePoint
            size: 20
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: button.enabled ? button.iconColor : CustomTheme.shade(200)
        }
        ToolTip.visible: hovered && tip !== ""
        ToolTip.text: tip
        ToolTip.delay: 500
    }
    component Cell: Text {
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: CustomTheme.primaryText
        verticalAlignment: Text.AlignVCenter
    }

    // Without a project: only the watermark.
    Text {
        objectName: "noProjectWatermark"
        anchors.centerIn: parent
        width: parent.width - 64
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: !root.projectOpen
        text: VlmTr.t("simulator.noproject.watermark")
        textFormat: Text.PlainText
        font.pixelSize: 24
        color: CustomTheme.secondaryText
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: root.projectOpen

        // The column header.
        RowLayout {
            objectName: "columnHeader"
            Layout.fillWidth: true
            Layout.leftMargin: root.sideMargin
            Layout.rightMargin: root.sideMargin
            Layout.preferredHeight: 32
            spacing: 0
            Repeater {
                model: ["", "simulator.column.topic", "simulator.column.generator", "simulator.column.interval",
                        "simulator.column.qos", "simulator.column.sent", "", "simulator.column.payload", ""]
                Cell {
                    required property int index
                    required property string modelData
                    Layout.preferredWidth: root.columnWidth(index)
                    text: modelData === "" ? "" : VlmTr.t(modelData)
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: CustomTheme.secondaryText
                    horizontalAlignment: index === 5 ? Text.AlignRight : Text.AlignLeft
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: CustomTheme.shade(100) }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Text {
                objectName: "noDevicesWatermark"
                anchors.centerIn: parent
                width: parent.width - 64
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: !root.hasDevices
                text: VlmTr.t("simulator.nodevices.watermark")
                textFormat: Text.PlainText
                font.pixelSize: 24
                color: CustomTheme.secondaryText
            }

            ListView {
                id: list
                objectName: "simulationRows"
                anchors.fill: parent
                visible: root.hasDevices
                clip: true
                model: root.rows
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                reuseItems: true
                // The row's values as typed properties: a binding below
                // re-evaluates only when its own value changed.
                delegate: Loader {
                    id: rowLoader
                    required property string kind
                    required property string deviceId
                    required property string itemId
                    required property int instance
                    required property string name
                    required property string instances
                    required property string caption
                    required property bool expanded
                    required property bool selected
                    required property int kindIcon
                    required property string kindTooltip
                    required property bool viewerVisible
                    required property bool viewerEnabled
                    required property string viewerTooltip
                    required property bool startEnabled
                    required property string startTooltip
                    required property bool stopEnabled
                    required property int icon
                    required property string tone
                    required property string iconTooltip
                    required property string title
                    required property string hint
                    required property bool hasChip
                    required property color chipColor
                    required property string col3
                    required property string col4
                    required property string col5
                    required property bool charging
                    required property string sent
                    required property string detail
                    required property bool detailHint
                    required property bool detailError
                    required property string detailSuffix
                    required property int detailIcon
                    required property string detailIconTone
                    required property string detailIconTooltip
                    required property string detailCount
                    required property bool running
                    required property bool faultEnabled
                    width: ListView.view.width
                    sourceComponent: kind === "header" ? headerRow : kind === "empty" ? emptyRow : itemRow
                }
            }
        }
    }

    // A device's header: fold button, kind icon, name, instance chip,
    // caption and the device's actions.
    Component {
        id: headerRow
        Rectangle {
            id: header
            readonly property Item row: parent
            objectName: "deviceHeader"
            height: 48
            color: row.selected ? Qt.rgba(CustomTheme.primary.r, CustomTheme.primary.g, CustomTheme.primary.b, 0.12)
                                : "white"
            Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: CustomTheme.shade(50) }
            TapHandler { onTapped: if (root.viewmodel) root.viewmodel.selectDeviceId(header.row.deviceId) }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: root.sideMargin
                anchors.rightMargin: root.sideMargin
                spacing: 4

                IconButton {
                    objectName: "expandButton"
                    codePoint: header.row.expanded ? 0xE5CF : 0xE5CC
                    tip: VlmTr.t(header.row.expanded ? "simulator.collapse.tooltip" : "simulator.expand.tooltip")
                    onClicked: root.viewmodel.toggleExpandedId(header.row.deviceId)
                }
                VlmIcon {
                    objectName: "kindIcon"
                    visible: header.row.kindIcon > 0
                    codePoint: header.row.kindIcon || 0
                    size: 20
                    color: CustomTheme.secondaryText
                    HoverHandler { id: kindHover }
                    ToolTip.visible: kindHover.hovered
                    ToolTip.text: header.row.kindTooltip || ""
                }
                Text {
                    objectName: "deviceName"
                    Layout.preferredWidth: Math.min(implicitWidth, header.width * 0.35)
                    text: header.row.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: CustomTheme.primaryText
                }
                Rectangle {
                    objectName: "instanceChip"
                    Layout.preferredWidth: chipText.implicitWidth + 16
                    Layout.preferredHeight: 22
                    radius: 11
                    color: CustomTheme.shade(50)
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: header.row.instances || ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: CustomTheme.primaryText
                    }
                }
                Text {
                    objectName: "deviceCaption"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 40
                    text: header.row.caption || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    color: CustomTheme.secondaryText
                }
                IconButton {
                    objectName: "deviceViewerButton"
                    visible: header.row.viewerVisible === true
                    enabled: header.row.viewerEnabled === true
                    codePoint: 0xE8F4
                    tip: header.row.viewerTooltip || ""
                    onClicked: root.viewmodel.byId.subscribeDeviceInViewerId(header.row.deviceId)
                }
                IconButton {
                    objectName: "startDeviceButton"
                    enabled: header.row.startEnabled === true
                    codePoint: 0xE037
                    iconColor: root.runningColor
                    tip: header.row.startTooltip || ""
                    onClicked: root.viewmodel.byId.startDeviceId(header.row.deviceId)
                }
                IconButton {
                    objectName: "stopDeviceButton"
                    enabled: header.row.stopEnabled === true
                    codePoint: 0xE047
                    tip: VlmTr.t("simulator.stopdevice.tooltip")
                    onClicked: root.viewmodel.byId.stopDeviceId(header.row.deviceId)
                }
                IconButton {
                    objectName: "editDeviceButton"
                    codePoint: 0xE3C9
                    tip: VlmTr.t("simulator.editdevice.tooltip")
                    onClicked: root.editDeviceRequested(header.row.deviceId)
                }
                IconButton {
                    objectName: "duplicateDeviceButton"
                    codePoint: 0xE14D
                    tip: VlmTr.t("simulator.duplicatedevice.tooltip")
                    onClicked: root.viewmodel.byId.duplicateDeviceId(header.row.deviceId)
                }
                IconButton {
                    objectName: "deleteDeviceButton"
                    codePoint: 0xE872
                    tip: VlmTr.t("simulator.deletedevice.tooltip")
                    onClicked: root.deleteDeviceRequested(header.row.deviceId)
                }
            }
        }
    }

    // The line of an unfolded device without topics.
    Component {
        id: emptyRow
        Item {
            readonly property Item row: parent
            height: 32
            Text {
                objectName: "noTopicsLine"
                anchors.verticalCenter: parent.verticalCenter
                x: root.sideMargin + 40
                text: parent.row.detail || ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: root.hintColor
            }
        }
    }

    // A topic, recorded topic, robot or edge node on the grid.
    Component {
        id: itemRow
        Item {
            id: item
            readonly property Item row: parent
            readonly property string kind: row ? row.kind : ""
            objectName: kind + "Row"
            height: 36

            Row {
                x: root.sideMargin
                height: parent.height
                spacing: 0

                // 1: the state.
                Item {
                    width: root.columnWidth(0)
                    height: parent.height
                    VlmIcon {
                        objectName: "stateIcon"
                        anchors.centerIn: parent
                        codePoint: item.row.icon || 0
                        size: 18
                        color: root.toneColor(item.row.tone)
                        HoverHandler { id: stateHover }
                        ToolTip.visible: stateHover.hovered
                        ToolTip.text: item.row.iconTooltip || ""
                    }
                }
                // 2: what the row is, and its topic in the hint colour.
                Item {
                    width: root.columnWidth(1)
                    height: parent.height
                    clip: true
                    FastTopicChip {
                        objectName: "topicChip"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: item.row.hasChip === true
                        topic: visible ? item.row.title : ""
                        topicColor: visible ? item.row.chipColor : "transparent"
                        width: Math.min(implicitWidth, parent.width - 8)
                    }
                    Cell {
                        id: title
                        objectName: "rowTitle"
                        visible: item.row.hasChip !== true
                        height: parent.height
                        width: Math.min(implicitWidth, parent.width - 8)
                        text: item.row.title || ""
                        font.pixelSize: item.kind === "topic" ? 13 : 14
                        font.weight: item.kind === "topic" ? Font.Normal : Font.Medium
                    }
                    Cell {
                        objectName: "rowHint"
                        visible: item.row.hasChip !== true && text !== ""
                        x: title.width
                        height: parent.height
                        width: Math.max(0, parent.width - 8 - title.width)
                        text: item.row.hint || ""
                        color: root.hintColor
                    }
                }
                Cell {
                    objectName: "col3"
                    width: root.columnWidth(2) - 8
                    height: parent.height
                    text: item.row.col3 || ""
                }
                Item { width: 8; height: 1 }
                Cell {
                    objectName: "col4"
                    width: root.columnWidth(3) - 8
                    height: parent.height
                    text: item.row.col4 || ""
                    font.family: item.kind === "node" ? root.digitsFont : Qt.application.font.family
                }
                Item { width: 8; height: 1 }
                Item {
                    width: root.columnWidth(4)
                    height: parent.height
                    Cell {
                        id: col5
                        objectName: "col5"
                        height: parent.height
                        width: Math.min(implicitWidth, parent.width - 28)
                        text: item.row.col5 || ""
                        font.family: item.kind === "node" ? root.digitsFont : Qt.application.font.family
                    }
                    VlmIcon {
                        objectName: "chargingIcon"
                        x: col5.width + 2
                        anchors.verticalCenter: parent.verticalCenter
                        visible: item.row.charging === true
                        codePoint: 0xE3E7
                        size: 16
                        color: CustomTheme.custom.warning
                        HoverHandler { id: chargeHover }
                        ToolTip.visible: chargeHover.hovered
                        ToolTip.text: VlmTr.t("vda5050sim.charging.tooltip")
                    }
                }
                Cell {
                    objectName: "sentCell"
                    width: root.columnWidth(5)
                    height: parent.height
                    horizontalAlignment: Text.AlignRight
                    font.family: root.digitsFont
                    text: item.row.sent || ""
                }
                Item { width: root.columnWidth(6); height: 1 }
                // 8: the last payload, the error, the activity or the node's devices.
                Item {
                    width: root.columnWidth(7)
                    height: parent.height
                    Row {
                        height: parent.height
                        spacing: 4
                        VlmIcon {
                            id: detailIcon
                            objectName: "detailIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: (item.row.detailIcon || 0) > 0
                            codePoint: item.row.detailIcon || 0
                            size: 16
                            color: root.toneColor(item.row.detailIconTone)
                            HoverHandler { id: detailHover }
                            ToolTip.visible: detailHover.hovered
                            ToolTip.text: item.row.detailIconTooltip || ""
                        }
                        Cell {
                            id: errorCount
                            objectName: "errorCount"
                            height: parent.height
                            visible: (item.row.detailCount || "") !== ""
                            text: item.row.detailCount || ""
                        }
                        Cell {
                            objectName: "detailCell"
                            height: parent.height
                            width: Math.max(0, Math.min(implicitWidth, root.columnWidth(7) - 8
                                                        - (detailIcon.visible ? detailIcon.width + 4 : 0)
                                                        - (errorCount.visible ? errorCount.implicitWidth + 4 : 0)
                                                        - (suffix.visible ? suffix.implicitWidth + 4 : 0)))
                            text: item.row.detail || ""
                            font.weight: item.row.detailHint || item.row.detailError || item.kind === "robot"
                                         || item.kind === "node" ? Font.Normal : Font.Medium
                            color: item.row.detailError ? CustomTheme.errorText
                                   : item.row.detailHint ? root.hintColor : CustomTheme.primaryText
                        }
                        Cell {
                            id: suffix
                            objectName: "instanceSuffix"
                            height: parent.height
                            visible: (item.row.detailSuffix || "") !== ""
                            text: item.row.detailSuffix || ""
                            font.pixelSize: 11
                            color: root.hintColor
                        }
                    }
                }
                // 9: the row's actions, at the right.
                Item {
                    width: root.columnWidth(8)
                    height: parent.height
                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 0
                        IconButton {
                            objectName: "startTopicButton"
                            visible: item.kind === "topic" && item.row.running !== true
                            enabled: item.row.startEnabled === true
                            codePoint: 0xE037
                            iconColor: root.runningColor
                            tip: item.row.startTooltip || ""
                            onClicked: root.viewmodel.byId.startTopicId(item.row.deviceId, item.row.itemId)
                        }
                        IconButton {
                            objectName: "stopTopicButton"
                            visible: item.kind === "topic" && item.row.running === true
                            codePoint: 0xE047
                            tip: VlmTr.t("simulator.stoptopic.tooltip")
                            onClicked: root.viewmodel.byId.stopTopicId(item.row.itemId)
                        }
                        IconButton {
                            objectName: "editTopicButton"
                            visible: item.kind === "topic"
                            codePoint: 0xE3C9
                            tip: VlmTr.t("simulator.edittopic.tooltip")
                            onClicked: root.editTopicRequested(item.row.deviceId, item.row.itemId)
                        }
                        IconButton {
                            objectName: "duplicateTopicButton"
                            visible: item.kind === "topic"
                            codePoint: 0xE14D
                            tip: VlmTr.t("simulator.duplicatetopic.tooltip")
                            onClicked: root.viewmodel.byId.duplicateTopicId(item.row.deviceId, item.row.itemId)
                        }
                        IconButton {
                            objectName: "deleteTopicButton"
                            visible: item.kind === "topic"
                            codePoint: 0xE872
                            tip: VlmTr.t("simulator.deletetopic.tooltip")
                            onClicked: root.deleteTopicRequested(item.row.deviceId, item.row.itemId)
                        }
                        IconButton {
                            objectName: "viewerButton"
                            visible: item.kind === "topic" || item.kind === "recorded"
                            enabled: item.row.viewerEnabled === true
                            codePoint: 0xE8F4
                            tip: item.row.viewerTooltip || ""
                            onClicked: item.kind === "topic"
                                       ? root.viewmodel.byId.subscribeInViewerId(item.row.deviceId, item.row.itemId)
                                       : root.viewmodel.byId.subscribeRecordedInViewerId(item.row.deviceId, item.row.itemId)
                        }
                        IconButton {
                            id: faultButton
                            objectName: "faultMenuButton"
                            visible: item.kind === "robot" || item.kind === "node"
                            enabled: item.row.faultEnabled === true
                            codePoint: 0xE3E7
                            tip: VlmTr.t(item.kind === "robot" ? "vda5050sim.faults.tooltip" : "sparkplugsim.faults.tooltip")
                            onClicked: item.kind === "robot"
                                       ? root.robotFaultMenuRequested(item.row.deviceId, item.row.instance, faultButton)
                                       : root.sparkplugFaultMenuRequested(item.row.deviceId, item.row.itemId, faultButton)
                        }
                    }
                }
            }
        }
    }
}
