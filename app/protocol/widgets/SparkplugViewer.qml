import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The Sparkplug B view mode: the hosts, groups, edge nodes and devices on
// the left; the chosen node or device with its status, its rebirth and
// last-message buttons, the no-birth notice, the metric filter and the
// sortable metric table on the right. Every choice is a call on the Sparkplug
// live view; broker texts are shown as plain text.
Item {
    id: root

    property SparkplugLiveView sparkplugView: null
    readonly property alias presenter: presenter

    // A rebirth request of one edge node, to be confirmed and sent.
    signal rebirthRequested(string groupId, string edgeNodeId)

    SparkplugViewerPresenter {
        id: presenter
        sparkplugView: root.sparkplugView
    }

    // Grey 700 reads at 6:1 on white; the style's hint grey at 2.3:1 only.
    readonly property color hintColor: CustomTheme.shade(700)
    // Type and Updated take their texts in full at 1280 pixels; the properties, often none, give way.
    readonly property var columnWeights: [5, 4, 3, 3, 2, 2]
    readonly property var columnNames: ["name", "value", "type", "updated", "changes"]

    function tint(opacity) {
        const c = CustomTheme.primary
        return Qt.rgba(c.r, c.g, c.b, opacity)
    }

    function columnWidth(i, total) {
        return total * columnWeights[i] / 19
    }

    component StatusDot: Rectangle {
        property int status: 2
        width: 10
        height: 10
        radius: 5
        border.width: 1
        border.color: root.hintColor
        color: status === 0 ? CustomTheme.custom.success : status === 1 ? CustomTheme.custom.danger : CustomTheme.custom.inactive
        HoverHandler { id: dotHover }
        ToolTip.visible: dotHover.hovered
        ToolTip.text: VlmTr.t("sparkplugview.status." + ["online", "offline", "unknown"][status])
    }

    Label {
        objectName: "sparkplugEmpty"
        anchors.centerIn: parent
        visible: presenter.isEmpty
        text: VlmTr.t("sparkplugview.empty")
        color: root.hintColor
    }

    RowLayout {
        anchors.fill: parent
        visible: !presenter.isEmpty
        spacing: 0

        // The tree -----------------------------------------------------------
        ListView {
            id: tree
            objectName: "sparkplugTree"
            Layout.preferredWidth: 320
            Layout.fillHeight: true
            clip: true
            model: presenter.treeRows
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: treeRow
                required property var modelData
                readonly property bool heading: modelData.kind === "section"
                width: ListView.view.width
                height: 32
                Rectangle {
                    anchors.fill: parent
                    color: treeRow.modelData.selected ? root.tint(0.12) : "transparent"
                    Behavior on color { ColorAnimation { duration: 200 } }
                }
                VlmPlainText {
                    visible: treeRow.heading
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    text: treeRow.modelData.title
                    color: root.hintColor
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
                RowLayout {
                    visible: !treeRow.heading
                    anchors.fill: parent
                    anchors.leftMargin: 12 + (treeRow.modelData.kind === "device" ? 24 : 0)
                    anchors.rightMargin: 12
                    spacing: 8
                    StatusDot { status: treeRow.modelData.status }
                    VlmPlainText {
                        objectName: "treeTitle"
                        Layout.fillWidth: true
                        text: treeRow.modelData.title
                        elide: Text.ElideRight
                        color: Material.foreground
                    }
                    VlmIcon {
                        objectName: "seqGapWarning"
                        visible: treeRow.modelData.warning !== ""
                        codePoint: 0xE002  // warning
                        size: 16
                        color: CustomTheme.custom.warning
                        HoverHandler { id: warnHover }
                        ToolTip.visible: warnHover.hovered
                        ToolTip.text: treeRow.modelData.warning
                    }
                    VlmPlainText {
                        objectName: "treeDetail"
                        text: treeRow.modelData.detail
                        color: root.hintColor
                        font.pixelSize: 12
                    }
                }
                TapHandler {
                    enabled: treeRow.modelData.key !== ""
                    onTapped: presenter.selectEntry(treeRow.modelData.key)
                }
            }
        }

        Rectangle { Layout.fillHeight: true; width: 1; color: Material.dividerColor }

        // The chosen entry ---------------------------------------------------
        ColumnLayout {
            objectName: "sparkplugEntry"
            visible: presenter.hasEntry
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12
            spacing: 8

            RowLayout {
                objectName: "entryHeader"
                Layout.fillWidth: true
                spacing: 8
                StatusDot { status: presenter.entryStatus }
                VlmPlainText {
                    objectName: "entryTitle"
                    text: presenter.entryTitle
                    font.pixelSize: 22
                    color: Material.foreground
                }
                VlmPlainText {
                    objectName: "entryCaption"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    color: root.hintColor
                    text: (presenter.entryIsDevice
                           ? VlmTr.t("sparkplugview.device.caption", [presenter.entryEdgeNodeId, presenter.entryGroupId])
                           : VlmTr.t("sparkplugview.node.caption", [presenter.entryGroupId]))
                          + " · "
                          + (presenter.entryStatus === 2 ? VlmTr.t("sparkplugview.nobirth.label")
                             : presenter.entryStatus === 1 ? VlmTr.t("sparkplugview.offlinesince.label", [presenter.entrySince])
                             : VlmTr.t("sparkplugview.onlinesince.label", [presenter.entrySince]))
                }
                ToolButton {
                    objectName: "headerRebirthButton"
                    visible: root.sparkplugView && root.sparkplugView.isLive
                    enabled: root.sparkplugView && root.sparkplugView.canRequestRebirth
                    contentItem: VlmIcon { codePoint: 0xE863; size: 20; color: parent.enabled ? Material.foreground : root.hintColor }  // autorenew
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("sparkplug.rebirth.tooltip", [presenter.entryEdgeNodeId])
                    onClicked: root.rebirthRequested(presenter.entryGroupId, presenter.entryEdgeNodeId)
                }
                ToolButton {
                    objectName: "lastMessageButton"
                    enabled: presenter.entryHasLastMessage
                    contentItem: VlmIcon { codePoint: 0xE873; size: 20; color: parent.enabled ? Material.foreground : root.hintColor }  // description
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("sparkplugview.lastmessage.tooltip")
                    onClicked: presenter.showLastMessage()
                }
            }

            RowLayout {
                objectName: "noBirthNotice"
                visible: presenter.showNoBirth
                spacing: 8
                VlmIcon { codePoint: 0xE002; size: 16; color: CustomTheme.custom.warning }
                Label { text: VlmTr.t("sparkplugview.unknownmetrics.label") }
                Label {
                    objectName: "rebirthRequestedLabel"
                    visible: presenter.rebirthRequestedTime !== ""
                    text: VlmTr.t("sparkplug.rebirth.requested.label", [presenter.rebirthRequestedTime])
                    font.pixelSize: 12
                    color: root.hintColor
                }
                Button {
                    objectName: "noBirthRebirthButton"
                    flat: true
                    visible: presenter.rebirthRequestedTime === "" && root.sparkplugView && root.sparkplugView.isLive
                    enabled: root.sparkplugView && root.sparkplugView.canRequestRebirth
                    Layout.minimumHeight: 32
                    text: VlmTr.t("sparkplug.rebirth.button")
                    onClicked: root.rebirthRequested(presenter.entryGroupId, presenter.entryEdgeNodeId)
                }
            }

            RowLayout {
                objectName: "tooLargeBirthNotice"
                visible: presenter.entryTooLargeBirth !== ""
                spacing: 8
                VlmIcon { codePoint: 0xE002; size: 16; color: CustomTheme.custom.warning }
                Label {
                    objectName: "tooLargeBirthLabel"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: VlmTr.t("sparkplugview.toolargebirth.label", [presenter.entryTooLargeBirth])
                }
            }

            RowLayout {
                spacing: 12
                TextField {
                    id: filterField
                    objectName: "metricFilter"
                    Layout.preferredWidth: 320
                    placeholderText: VlmTr.t("sparkplugview.filter.hint")
                    placeholderTextColor: CustomTheme.secondaryText
                    leftPadding: 32
                    Component.onCompleted: text = root.sparkplugView ? root.sparkplugView.metricFilter : ""
                    onTextEdited: presenter.setFilter(text)
                    VlmIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 6
                        codePoint: 0xEF4F  // filter_list
                        size: 18
                        color: root.hintColor
                    }
                    ToolButton {
                        objectName: "clearFilter"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: filterField.text !== ""
                        contentItem: VlmIcon { codePoint: 0xE5CD; size: 16; color: root.hintColor }  // close
                        ToolTip.visible: hovered
                        ToolTip.text: VlmTr.t("sparkplugview.filter.clear.tooltip")
                        onClicked: {
                            filterField.text = ""
                            presenter.setFilter("")
                        }
                    }
                }
                Label {
                    objectName: "metricCount"
                    text: VlmTr.plural("sparkplugview.metrics.count", presenter.metricCount)
                    color: root.hintColor
                }
            }

            // Column headings
            Row {
                objectName: "metricColumns"
                Layout.fillWidth: true
                height: 32
                Repeater {
                    model: 6
                    delegate: Item {
                        id: heading
                        required property int index
                        width: root.columnWidth(index, metricList.width)
                        height: 32
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Label {
                                objectName: "columnHeading" + heading.index
                                text: VlmTr.t("sparkplugview.column." + (heading.index < 5 ? root.columnNames[heading.index] : "properties"))
                                width: Math.min(implicitWidth, heading.width - (presenter.sortColumn === heading.index ? 20 : 4))
                                elide: Text.ElideRight
                                color: root.hintColor
                                font.pixelSize: 12
                                font.weight: Font.Medium
                            }
                            VlmIcon {
                                objectName: "sortArrow" + heading.index
                                visible: heading.index === presenter.sortColumn
                                codePoint: presenter.sortAscending ? 0xE5D8 : 0xE5DB  // arrow_upward, arrow_downward
                                size: 14
                                color: root.hintColor
                            }
                        }
                        TapHandler {
                            enabled: heading.index < 5
                            onTapped: presenter.sortBy(heading.index)
                        }
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Material.dividerColor }

            ListView {
                id: metricList
                objectName: "metricList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                reuseItems: true
                model: presenter.metrics
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: Item {
                    id: metricRow
                    required property int index
                    required property string prefix
                    required property string leaf
                    required property bool isUndefined
                    required property string value
                    required property string typeLabel
                    required property string updated
                    required property string changes
                    required property string properties
                    required property bool hasMessage
                    required property bool selected
                    width: ListView.view.width
                    height: 32
                    Rectangle {
                        anchors.fill: parent
                        color: metricRow.selected ? root.tint(0.08) : "transparent"
                        Behavior on color { ColorAnimation { duration: 200 } }
                    }
                    Row {
                        anchors.fill: parent
                        Item {
                            width: root.columnWidth(0, metricRow.width)
                            height: parent.height
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 8
                                clip: true
                                VlmPlainText {
                                    objectName: "metricPrefix"
                                    text: metricRow.prefix
                                    color: root.hintColor
                                }
                                VlmPlainText {
                                    objectName: "metricLeaf"
                                    text: metricRow.leaf
                                    elide: Text.ElideRight
                                    width: Math.min(implicitWidth, parent.width - x)
                                    color: metricRow.isUndefined ? CustomTheme.warningText : Material.foreground
                                }
                            }
                        }
                        // Every cell keeps to its column: cut with an ellipsis, 8 clear of the next.
                        VlmPlainText {
                            objectName: "metricValue"
                            width: root.columnWidth(1, metricRow.width)
                            anchors.verticalCenter: parent.verticalCenter
                            rightPadding: 8
                            text: metricRow.value
                            elide: Text.ElideRight
                            color: Material.foreground
                        }
                        VlmPlainText {
                            objectName: "metricType"
                            width: root.columnWidth(2, metricRow.width)
                            anchors.verticalCenter: parent.verticalCenter
                            rightPadding: 8
                            text: metricRow.typeLabel
                            elide: Text.ElideRight
                            color: root.hintColor
                        }
                        VlmPlainText {
                            objectName: "metricUpdated"
                            width: root.columnWidth(3, metricRow.width)
                            anchors.verticalCenter: parent.verticalCenter
                            rightPadding: 8
                            text: metricRow.updated
                            elide: Text.ElideRight
                            color: root.hintColor
                        }
                        VlmPlainText {
                            objectName: "metricChanges"
                            width: root.columnWidth(4, metricRow.width)
                            anchors.verticalCenter: parent.verticalCenter
                            rightPadding: 8
                            text: metricRow.changes
                            elide: Text.ElideRight
                            color: Material.foreground
                        }
                        VlmPlainText {
                            objectName: "metricProperties"
                            width: root.columnWidth(5, metricRow.width)
                            anchors.verticalCenter: parent.verticalCenter
                            rightPadding: 8
                            text: metricRow.properties
                            elide: Text.ElideRight
                            color: root.hintColor
                        }
                    }
                    TapHandler {
                        enabled: metricRow.hasMessage
                        onTapped: presenter.selectMetricAt(metricRow.index)
                    }
                }
            }
        }
        Item {
            visible: !presenter.hasEntry
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
