import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The selected message in full, at the right of a topic viewer: the toolbar,
// the topic, QoS, retain flag, size and packet id, the arrival time and the
// topic's buffered count, the MQTT 5 properties, the payload and the chart
// of the topic's values. Empty while no message is selected. In a
// recording's viewer the live-only buttons are absent.
//
// The view keeps what outlives one message: the map's "last 1000" switch
// (`showLast1000`) and the message the map was last centred on
// (`takeMapRecentre()`); the payload section in `payloadArea` keeps the
// switch in step.
Item {
    id: root

    property MessageViewerViewmodel viewModel
    // Where the compare dialog opens; the application's dialog service when
    // not set.
    property var dialogService: null

    property alias showLast1000: presenter.showLast1000
    readonly property alias presenter: presenter
    // The area under the properties that the payload section fills.
    readonly property alias payloadArea: payloadArea

    // Edit and publish: the publish dialog opens with the shown message as
    // its prefill.
    signal editRequested()
    // A rebirth request for the edge node of `topic`, to be confirmed and sent.
    signal rebirthRequested(string topic)

    // Whether the map must move to the shown message (see the presenter).
    function takeMapRecentre() { return presenter.takeMapRecentre() }

    // Opens the dialog that compares the marked message with the shown one;
    // the future of the dialog, or null when there is nothing to compare.
    function openCompareDialog() {
        const model = presenter.createCompareModel()
        if (!model) return null
        const service = root.dialogService ? root.dialogService : AppProviders.dialogs
        return service.openSimple({ title: VlmTr.t("comparemessagesdialog.title"), content: compareDialog,
                                    contentProperties: { model: model }, width: 1100 }, root)
    }

    implicitWidth: 420
    visible: presenter.hasMessage

    MessageDetailPresenter {
        id: presenter
        viewModel: root.viewModel
    }

    Component { id: compareDialog; CompareMessagesDialog {} }

    // A toolbar button whose tooltip also shows while it is disabled.
    component ToolbarButton: Item {
        id: tb
        property int codePoint: 0
        property color iconColor: Material.foreground
        property bool outlined: false
        property string toolTipText
        property bool active: true
        readonly property alias button: btn
        signal clicked()

        implicitWidth: 40
        implicitHeight: btn.implicitHeight

        ToolButton {
            id: btn
            anchors.fill: parent
            enabled: tb.active
            onClicked: tb.clicked()
            contentItem: VlmIcon {
                codePoint: tb.codePoint
                size: 22
                // Outlined: the glyph's rim in the icon colour around a body
                // in the background colour.
                color: tb.outlined ? tb.Material.background : tb.iconColor
                style: tb.outlined ? Text.Outline : Text.Normal
                styleColor: tb.iconColor
                opacity: tb.active ? 1 : 0.38
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered && tb.toolTipText !== ""
        ToolTip.text: tb.toolTipText
        ToolTip.delay: 500
    }

    // A small label above a selectable value.
    component LabeledValue: ColumnLayout {
        id: lv
        property string label
        property string value
        property string toolTipText
        readonly property alias valueItem: valueText
        spacing: 2
        Label {
            objectName: "caption"
            Layout.fillWidth: true
            text: lv.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: CustomTheme.secondaryText
            elide: Text.ElideRight
        }
        TextEdit {
            id: valueText
            objectName: "value"
            Layout.fillWidth: true
            text: lv.value
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            font.pixelSize: 14
            color: Material.foreground
            selectionColor: Material.accentColor
            HoverHandler { id: valueHover }
            ToolTip.visible: valueHover.hovered && lv.toolTipText !== ""
            ToolTip.text: lv.toolTipText
            ToolTip.delay: 300
        }
    }

    // The pane's one scroll: the whole detail moves when it is higher than
    // the pane, as with a long interpretation, which takes the height its
    // rows need. Otherwise the content is exactly as high as the pane (no
    // scrolling, nothing a drag could move) and the payload fills the
    // height left.
    Flickable {
        id: detailScroll
        objectName: "detailScroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.height + 16
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            id: detailScrollBar
            objectName: "detailScrollBar"
            policy: detailScroll.contentHeight > detailScroll.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }
    }

    ColumnLayout {
        id: column
        parent: detailScroll.contentItem
        x: 8
        y: 8
        // The right margin keeps clear of the scroll bar, shown or not, so
        // that nothing reflows when the content outgrows the pane.
        width: detailScroll.width - 8 - Math.max(8, detailScrollBar.width)
        height: Math.max(detailScroll.height - 16, implicitHeight)
        spacing: 10
        visible: presenter.hasMessage

        // Toolbar ------------------------------------------------------------
        RowLayout {
            id: toolbar
            objectName: "detailToolbar"
            Layout.fillWidth: true
            spacing: 0

            ToolButton {
                id: autoSelectButton
                objectName: "autoSelectButton"
                visible: presenter.isLive
                checkable: true
                checked: presenter.autoSelect
                onClicked: {
                    presenter.toggleAutoSelect()
                    checked = Qt.binding(() => presenter.autoSelect)
                }
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: VlmTr.t("messagedetailview.autoselectbutton.tooltip")
                ToolTip.delay: 500
                contentItem: RowLayout {
                    spacing: 4
                    VlmIcon {
                        objectName: "autoSelectIcon"
                        codePoint: presenter.autoSelect ? 0xE034 : 0xE037  // pause, play
                        size: 22
                        color: presenter.autoSelect ? CustomTheme.primary : CustomTheme.custom.success
                    }
                    Label {
                        text: VlmTr.t("messagedetailview.autoselectbutton.label")
                        textFormat: Text.PlainText
                    }
                }
            }

            Item { Layout.fillWidth: true }

            ToolbarButton {
                objectName: "rePublishButton"
                visible: presenter.isLive
                codePoint: 0xE163  // send
                toolTipText: VlmTr.t("messagedetailview.republishbutton.tooltip")
                onClicked: presenter.rePublish()
            }
            ToolbarButton {
                objectName: "editButton"
                visible: presenter.isLive
                codePoint: 0xE3C9  // edit
                active: presenter.canEdit
                toolTipText: presenter.editTooltip
                onClicked: root.editRequested()
            }
            ToolbarButton {
                objectName: "rebirthButton"
                visible: presenter.showRebirth
                active: root.viewModel !== null && root.viewModel.canRequestRebirth
                codePoint: 0xE863  // autorenew
                toolTipText: presenter.rebirthTooltip
                onClicked: root.rebirthRequested(presenter.topic)
            }
            ToolbarButton {
                objectName: "clearRetainedButton"
                visible: presenter.showClearRetained
                codePoint: 0xE16C  // delete_sweep
                active: presenter.canClearRetained
                toolTipText: VlmTr.t("messagedetailview.clearretainedbutton.tooltip")
                onClicked: presenter.clearRetained()
            }
            ToolbarButton {
                objectName: "markButton"
                codePoint: 0xF10D  // push_pin
                outlined: !presenter.hasMark
                iconColor: presenter.isMarked ? CustomTheme.accent : Material.foreground
                toolTipText: presenter.markTooltip
                onClicked: presenter.toggleMark()
            }
            ToolbarButton {
                objectName: "compareButton"
                codePoint: 0xE915  // compare_arrows
                active: presenter.canCompare
                toolTipText: presenter.compareTooltip
                onClicked: root.openCompareDialog()
            }
            ToolbarButton {
                objectName: "closeButton"
                codePoint: 0xE5CD  // close
                toolTipText: VlmTr.t("messagedetailview.close.tooltip")
                onClicked: presenter.close()
            }
        }

        // Topic chip with its copy button over the right end -----------------
        Item {
            Layout.fillWidth: true
            implicitHeight: chip.implicitHeight

            TopicChip {
                id: chip
                objectName: "detailTopicChip"
                anchors.fill: parent
                topic: presenter.topic
                topicColor: presenter.topicColor
                expand: true
            }
            // The chip's colour under the button, so that a long topic ends
            // below it rather than through it.
            Rectangle {
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.rightMargin: 2
                anchors.topMargin: 2
                anchors.bottomMargin: 2
                width: copyButton.width + 4
                radius: 8
                color: chip.effectiveColor
            }
            ToolbarButton {
                id: copyButton
                objectName: "copyTopicButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: chip.height
                implicitWidth: chip.height
                codePoint: 0xE14D  // content_copy
                iconColor: chip.foregroundColor
                toolTipText: VlmTr.t("messagedetailview.copytopic.tooltip")
                onClicked: presenter.copyTopic()
            }
        }

        // Information row, and below it the arrival and count row, in one
        // grid so that their columns line up --------------------------------
        GridLayout {
            objectName: "informationGrid"
            Layout.fillWidth: true
            columns: 4
            columnSpacing: 12
            rowSpacing: 8
            LabeledValue {
                objectName: "qosValue"
                Layout.fillWidth: true
                Layout.preferredWidth: 2
                label: VlmTr.t("messagedetailview.qos.label")
                value: presenter.qosText
            }
            LabeledValue {
                objectName: "retainValue"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: VlmTr.t("messagedetailview.retain.label")
                value: presenter.retainText
            }
            LabeledValue {
                objectName: "payloadSizeValue"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: VlmTr.t("messagedetailview.payloadsize.label")
                value: presenter.payloadSizeText
            }
            LabeledValue {
                objectName: "packetIdValue"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: VlmTr.t("messagedetailview.id.label")
                value: presenter.packetIdText
            }

            LabeledValue {
                objectName: "receivedOnValue"
                Layout.fillWidth: true
                Layout.preferredWidth: 2
                label: VlmTr.t("messagedetailview.receivedon.label")
                value: presenter.receivedOnText
            }
            LabeledValue {
                objectName: "messageCountValue"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.columnSpan: 3
                label: VlmTr.t("messagedetailview.messagecount.label")
                value: presenter.messageCountText
                toolTipText: presenter.droppedTooltip
            }
        }

        // MQTT 5 properties --------------------------------------------------
        ColumnLayout {
            objectName: "propertiesBlock"
            Layout.fillWidth: true
            visible: presenter.propertyRows.length > 0
            spacing: 4
            Label {
                text: VlmTr.t("messagedetailview.mqtt5properties.label")
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 12
                rowSpacing: 2
                Repeater {
                    id: propertyRepeater
                    objectName: "propertyRows"
                    model: presenter.propertyRows
                    delegate: Label {
                        required property var modelData
                        objectName: "propertyLabel"
                        Layout.row: index
                        Layout.column: 0
                        Layout.alignment: Qt.AlignTop
                        Layout.maximumWidth: column.width / 3
                        required property int index
                        text: modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: CustomTheme.secondaryText
                        elide: Text.ElideRight
                    }
                }
                Repeater {
                    model: presenter.propertyRows
                    delegate: TextEdit {
                        required property var modelData
                        required property int index
                        objectName: "propertyValue"
                        Layout.row: index
                        Layout.column: 1
                        Layout.fillWidth: true
                        text: modelData.value
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        font.pixelSize: 13
                        color: Material.foreground
                        selectionColor: Material.accentColor
                    }
                }
            }
        }

        // The payload section fills the height left --------------------------
        Item {
            id: payloadArea
            objectName: "payloadArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // An interpretation shows all its rows (the pane scrolls);
            // other views fill the height left, at least 120.
            Layout.minimumHeight: Math.max(120, payloadSection.neededHeight)
            clip: true

            // Kept while other messages are selected, so that its scroll
            // offsets and the map's zoom stay; it moves the map to each new
            // position itself.
            PayloadSection {
                id: payloadSection
                objectName: "payloadSection"
                anchors.fill: parent
                viewModel: root.viewModel
                showLast1000: root.showLast1000
                onRebirthRequested: root.rebirthRequested(presenter.topic)
                onShowLast1000Changed: root.showLast1000 = showLast1000
            }
        }

        // Chart --------------------------------------------------------------
        ColumnLayout {
            objectName: "chartBlock"
            Layout.fillWidth: true
            visible: presenter.showChart
            spacing: 0
            MiddleElidedComboBox {
                id: seriesBox
                objectName: "chartSeriesBox"
                visible: presenter.chartSeries.length > 0
                Layout.preferredHeight: 36
                // As wide as its longest series name, up to the pane's width;
                // a longer one is elided in the middle, whole in the tooltip.
                fitWidest: true
                Layout.maximumWidth: parent ? parent.width : implicitWidth
                font.pixelSize: 13
                model: presenter.chartSeries
                currentIndex: presenter.chartSeries.indexOf(presenter.selectedChartSeries)
                onActivated: index => presenter.selectedChartSeries = presenter.chartSeries[index]
                hint: VlmTr.t("messagedetailview.chartseries.tooltip")
            }
            TopicChart {
                objectName: "detailChart"
                Layout.fillWidth: true
                // A third of the pane (160 to 300): in a 1280x800 window the
                // payload above keeps room for its rows and the chart's time
                // labels stay inside the pane.
                Layout.preferredHeight: Math.max(160, Math.min(300, root.height * 0.3))
                values: presenter.showChart ? presenter.chartValues : []
                topicColor: presenter.topicColor
            }
        }
    }
}
